; PEEKICA.COM: prints the byte at 0000:04F0h (the BIOS inter-application
; communication area) as one character and CR LF, through int 21h AH=02h.
bits 16
org 0x100
    xor ax, ax
    mov es, ax
    mov dl, [es:0x4F0]
    mov ah, 0x02
    int 0x21
    mov dl, 13
    int 0x21
    mov dl, 10
    int 0x21
    mov ax, 0x4C00
    int 0x21
