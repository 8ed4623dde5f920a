; HELLO.COM: one line through int 21h AH=09h, one through AH=40h on handle 1.
bits 16
org 0x100
    mov dx, greeting
    mov ah, 0x09
    int 0x21
    mov dx, again
    mov cx, again_end - again
    mov bx, 1
    mov ah, 0x40
    int 0x21
    mov ax, 0x4C00
    int 0x21
greeting: db "Hello from AH=09h", 13, 10, "$"
again: db "Hello from AH=40h", 13, 10
again_end:
