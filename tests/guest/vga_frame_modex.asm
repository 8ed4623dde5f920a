; Mode X picture with a page flip: 320 x 240 unchained, page 0 at address 0
; filled with index 0Fh, page 1 at 4B00h with pixel (x, y) = (x / 2 + y) AND
; FFh written plane by plane, and a frame of index FFh around its edge. After
; 4 retraces showing page 0 the start address moves to page 1; the probe ends
; 6 retraces later.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"
%include "vga.inc"
%include "vga_frame.inc"

PAGE1 equ 0x4B00

start:
    BOOT_LOADER 2, main

main:
    call settle
    mov si, mode_x
    call program_mode
    call load_ramp
    mov ax, 0xA000
    mov es, ax
    mov ax, 0x0F02              ; all planes: page 0
    call set_seq
    xor di, di
    mov cx, PAGE1
    mov al, 0x0F
    rep stosb

    xor bp, bp                  ; plane
.plane:
    mov cx, bp
    mov ah, 1
    shl ah, cl
    mov al, 0x02
    call set_seq
    mov di, PAGE1
    xor dx, dx                  ; y
.row:
    xor bx, bx                  ; column
.column:
    mov ax, bx                  ; x = 4 * column + plane
    shl ax, 2
    add ax, bp
    cmp ax, 0
    je .edge
    cmp ax, 319
    je .edge
    test dx, dx
    jz .edge
    cmp dx, 239
    je .edge
    shr ax, 1
    add ax, dx
    jmp .store
.edge:
    mov al, 0xFF
.store:
    stosb
    inc bx
    cmp bx, 80
    jb .column
    inc dx
    cmp dx, 240
    jb .row
    inc bp
    cmp bp, 4
    jb .plane

    mov cx, 4
    call wait_retraces
    mov ax, (PAGE1 & 0xFF00) | 0x0C
    call set_crtc
    mov ax, ((PAGE1 & 0xFF) << 8) | 0x0D
    call set_crtc
    mov cx, 6
    call wait_retraces
    jmp finish

    VGA_ROUTINES
    PIT_WAIT_ROUTINES
    VGA_FRAME_ROUTINES
