; SHOWPSP.COM: its own PSP segment (int 21h AH=62h) and its command tail
; between brackets, as the PSP holds it at 80h.
bits 16
org 0x100
%include "dosout.inc"

    mov ah, 0x62
    int 0x21
    say "PSP="
    say_hex16 bx
    say " tail=["
    xor bx, bx
    mov bl, [0x80]
    mov byte [0x81 + bx], 0
    say_asciz cs, 0x81
    say "]", 13, 10
    terminate 0

    DOSOUT_ROUTINES
