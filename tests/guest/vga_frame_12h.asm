; Mode 12h picture drawn with write mode 2: 640 x 480 in 16 colours, every
; byte of a line in colour ((x / 8) + (y / 16)) AND 0Fh, then on every eighth
; line colour 0Fh through bit mask 55h over the latched pixels, so that half
; of its pixels keep their colour. Ends after 10 vertical retraces.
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
    mov si, mode_12h
    call program_mode
    call load_ramp
    mov ax, 0x0205              ; write mode 2
    call set_gfx
    mov ax, 0xFF08              ; bit mask: every pixel
    call set_gfx
    mov ax, 0xA000
    mov es, ax
    xor di, di
    xor dx, dx                  ; y
.row:
    mov bl, dl
    shr bl, 4
    mov cx, 80
.byte:
    mov al, bl
    and al, 0x0F
    stosb
    inc bl
    loop .byte
    inc dx
    cmp dx, 480
    jb .row

    mov ax, 0x5508              ; bit mask 55h
    call set_gfx
    xor di, di
    xor dx, dx
.stripe:
    mov cx, 80
    push di
.masked:
    mov al, [es:di]             ; load the latches
    mov byte [es:di], 0x0F
    inc di
    loop .masked
    pop di
    add di, 8 * 80
    add dx, 8
    cmp dx, 480
    jb .stripe

    mov cx, 10
    call wait_retraces
    jmp finish

    VGA_ROUTINES
    PIT_WAIT_ROUTINES
    VGA_FRAME_ROUTINES
