; TSR27.COM: stays resident through int 27h with its first 200h bytes.
bits 16
org 0x100
    mov dx, 0x0200
    int 0x27
