; Mode 13h picture: 320 x 200 chained, pixel (x, y) = (x XOR y) AND FFh, with
; a frame of index FFh around the edge. Ends after 10 vertical retraces.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"
%include "vga.inc"
%include "vga_frame.inc"

start:
    BOOT_LOADER 2, main

main:
    call settle
    mov si, mode_13h
    call program_mode
    call load_ramp
    mov ax, 0xA000
    mov es, ax
    xor di, di
    xor dx, dx                  ; y
.row:
    xor bx, bx                  ; x
.pixel:
    mov al, bl
    xor al, dl
    test dx, dx
    jz .edge
    cmp dx, 199
    je .edge
    test bx, bx
    jz .edge
    cmp bx, 319
    jne .store
.edge:
    mov al, 0xFF
.store:
    stosb
    inc bx
    cmp bx, 320
    jb .pixel
    inc dx
    cmp dx, 200
    jb .row
    mov cx, 10
    call wait_retraces
    jmp finish

    VGA_ROUTINES
    PIT_WAIT_ROUTINES
    VGA_FRAME_ROUTINES
