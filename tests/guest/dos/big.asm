; BIG.EXE: an image of more than 32 KB (EXEC reads it in 32 KB pieces); it
; prints the words at the start of each piece and at its very end.
bits 16
%include "mz.inc"
%include "dosout.inc"

MZ_HEADER 0x10, 0xFFFF, start, stack_paragraph, 0x0100
MZ_IMAGE

start:
    say "piece 1 "
    say_hex16 [cs:marker1]
    mov ax, cs
    add ax, 0x0800                ; 32 KB further
    mov es, ax
    say " piece 2 "
    say_hex16 [es:marker2 - 0x8000]
    add ax, 0x0800
    mov es, ax
    say " end "
    say_hex16 [es:marker3 - 0x10000]
    crlf
    terminate 0

    DOSOUT_ROUTINES

marker1: dw 0x1111
    times 0x8000 - ($ - $$) db 0
marker2: dw 0x2222
    times 0x10000 + 0x20 - ($ - $$) db 0
marker3: dw 0x3333
    align 16
stack_paragraph equ ($ - $$) / 16
    times 0x100 db 0
MZ_END
