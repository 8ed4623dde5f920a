; COMFILE.COM: the device COM1 as a file: opens it, writes 3072 bytes
; (0, 1, ... 255 over and over) and one more, "!", through int 21h AH=04h;
; then reads one byte with nothing arriving; prints the count written, the
; count read and the BIOS ticks the read took.
bits 16
org 0x100
%include "dosout.inc"

    mov di, data
    xor ax, ax
    mov cx, 3072
.fill:
    stosb
    inc al
    loop .fill

    mov dx, name
    mov ax, 0x3D02
    int 0x21
    jnc .opened
    say "open failed "
    say_hex16 ax
    crlf
    terminate 1
.opened:
    mov bx, ax
    mov dx, data
    mov cx, 3072
    mov ah, 0x40
    int 0x21
    say "written "
    say_hex16 ax
    crlf
    mov dl, '!'
    mov ah, 0x04
    int 0x21

    push bx
    xor ah, ah
    int 0x1A
    mov [start], dx
    pop bx
    mov dx, data
    mov cx, 1
    mov ah, 0x3F
    int 0x21
    say "read "
    say_hex16 ax
    crlf
    xor ah, ah
    int 0x1A
    sub dx, [start]
    say "ticks "
    say_hex16 dx
    crlf
    terminate 0

    DOSOUT_ROUTINES

name: db "COM1", 0
start: dw 0
data:
