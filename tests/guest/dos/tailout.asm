; TAILOUT.COM: appends its command tail, in brackets, as one line to
; C:\TAIL.TXT (made when missing), so that a test sees what the shell passed.
bits 16
org 0x100
    mov dx, path
    mov ax, 0x3D02
    int 0x21
    jnc .opened
    mov dx, path
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc .failed
.opened:
    mov bx, ax
    xor cx, cx
    xor dx, dx
    mov ax, 0x4202
    int 0x21
    mov dx, open_bracket
    mov cx, 1
    mov ah, 0x40
    int 0x21
    mov dx, 0x81
    xor cx, cx
    mov cl, [0x80]
    mov ah, 0x40
    int 0x21
    mov dx, close_bracket
    mov cx, 3
    mov ah, 0x40
    int 0x21
    mov ah, 0x3E
    int 0x21
    mov ax, 0x4C00
    int 0x21
.failed:
    mov ax, 0x4C01
    int 0x21
path: db "C:\TAIL.TXT", 0
open_bracket: db "["
close_bracket: db "]", 13, 10
