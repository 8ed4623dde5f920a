; FREE.COM: int 21h AH=36h for the current drive (AX sectors per cluster,
; BX free clusters, CX bytes per sector, DX total clusters).
bits 16
org 0x100
%include "dosout.inc"

    mov ah, 0x36
    mov dl, 0
    int 0x21
    say "AX="
    say_hex16 ax
    say " BX="
    say_hex16 bx
    say " CX="
    say_hex16 cx
    say " DX="
    say_hex16 dx
    crlf
    terminate 0

    DOSOUT_ROUTINES
