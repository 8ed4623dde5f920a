; Mode 13h set through AH=00h with its default palette: 256 blocks of 10x25
; pixels, colour (y / 25) * 32 + x / 10.
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"

start:
    BOOT_LOADER 2, main

main:
    mov ax, 0x0013
    int 0x10
    mov ax, 0xA000
    mov es, ax
    xor di, di
    xor dx, dx                  ; y
.line:
    mov ax, dx
    mov bl, 25
    div bl
    mov bl, al
    mov cl, 5
    shl bl, cl                  ; (y / 25) * 32
    xor si, si                  ; x
.pixel:
    mov ax, si
    mov cl, 10
    div cl
    add al, bl
    stosb
    inc si
    cmp si, 320
    jb .pixel
    inc dx
    cmp dx, 200
    jb .line
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    times 1536 - ($ - $$) db 0
