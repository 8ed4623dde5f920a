; TSR.COM: stays resident (int 21h AH=31h) with 20h paragraphs, code 05h.
bits 16
org 0x100
    mov dx, 0x20
    mov ax, 0x3105
    int 0x21
