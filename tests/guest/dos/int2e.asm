; INT2E.COM: hands a command line to the first shell through int 2Eh and
; reports that it came back with its own stack.
bits 16
org 0x100
%include "dosout.inc"

    mov sp, stack_top             ; give the memory above back for the line's program
    mov bx, (stack_top - $$ + 0x100 + 15) / 16
    mov ah, 0x4A
    int 0x21
    mov [saved_sp], sp
    mov si, line
    int 0x2E
    push cs                       ; int 2Eh keeps only CS:IP and SS:SP
    pop ds
    cmp sp, [saved_sp]
    jne .moved
    say "back from int 2Eh, AX="
    say_hex16 ax
    crlf
    terminate 0
.moved:
    say "int 2Eh moved the stack", 13, 10
    terminate 1

    DOSOUT_ROUTINES

saved_sp: dw 0
line: db line_end - line - 2, "HELLO > FROM2E.TXT", 13
line_end:

    align 16
    times 256 db 0
stack_top:
