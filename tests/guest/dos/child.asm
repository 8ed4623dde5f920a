; CHILD.EXE: what a started program receives: its command tail, its
; environment strings and its own path behind them. Ends with return code 2Ah.
bits 16
%include "mz.inc"
%include "dosout.inc"

MZ_HEADER 0x10, 0xFFFF, start, stack_paragraph, 0x0200
MZ_IMAGE

start:
    say "tail=["
    xor cx, cx
    mov cl, [0x80]
    mov si, 0x81
.tail:
    jcxz .tail_done
    lodsb
    call dosout_char
    dec cx
    jmp .tail
.tail_done:
    say "]", 13, 10
    mov ax, [0x2C]
    mov ds, ax
    xor si, si
.entry:
    cmp byte [si], 0
    je .entries_done
    say "env="
    call dosout_asciz       ; leaves SI past the terminator
    crlf
    jmp .entry
.entries_done:
    say "count="
    say_hex16 [si + 1]
    add si, 3
    say " path="
    call dosout_asciz
    crlf
    terminate 0x2A

    DOSOUT_ROUTINES

    align 16
stack_paragraph equ ($ - $$) / 16
    times 0x200 db 0
MZ_END
