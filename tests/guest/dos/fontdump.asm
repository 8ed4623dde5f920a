; FONTDUMP.COM: writes the 8x16 and then the 8x14 font of the video BIOS, as
; int 10h AX=1130h (BH=6 and BH=2) points at them, to standard output.
bits 16
org 0x100
    mov bh, 6
    mov cx, 256 * 16
    call dump
    mov bh, 2
    mov cx, 256 * 14
    call dump
    mov ax, 0x4C00
    int 0x21

; BH: the font; CX: its size in bytes.
dump:
    push cx
    push ds
    mov ax, 0x1130
    int 0x10                  ; ES:BP = the font
    pop ds
    pop cx
    push ds
    push es
    pop ds
    mov dx, bp
    mov bx, 1
    mov ah, 0x40
    int 0x21
    pop ds
    ret
