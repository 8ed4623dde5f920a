; A clock handler that asks DOS for the time again: every AH=2Ch calls int
; 1Ah, whose handler calls AH=2Ch, and so on. The kernel nests a run loop for
; each int 1Ah call; the nesting limit ends the run in order.
%include "dos.inc"

start:
    push ds
    xor ax, ax
    mov ds, ax
    mov word [0x1A * 4], clock_handler
    mov [0x1A * 4 + 2], cs
    pop ds
    mov ah, 0x2C
    int 0x21
    print "returned"
    newline
    PROGRAM_END

clock_handler:
    mov ah, 0x2C
    int 0x21
    iret
