; Mode 12h set through AH=00h with its default palette, drawn with write mode
; 2: 16 bands of 40 pixels in colours 0-15, the lower half in 15-0.
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"

start:
    BOOT_LOADER 2, main

main:
    mov ax, 0x0012
    int 0x10
    mov dx, 0x3CE
    mov ax, 0x0205              ; write mode 2: each byte a colour for 8 pixels
    out dx, ax
    mov ax, 0xFF08              ; all bits
    out dx, ax
    mov ax, 0xA000
    mov es, ax
    xor di, di
    xor dx, dx                  ; y
.line:
    xor bx, bx                  ; band
.band:
    mov al, bl
    cmp dx, 240
    jb .colour
    mov al, 15
    sub al, bl
.colour:
    mov cx, 5
.byte:
    mov ah, [es:di]             ; load the latches, as a guest would
    stosb
    loop .byte
    inc bx
    cmp bx, 16
    jb .band
    inc dx
    cmp dx, 480
    jb .line
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    times 1536 - ($ - $$) db 0
