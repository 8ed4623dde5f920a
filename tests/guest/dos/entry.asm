; The int 21h entry: which functions keep the caller's stack in the PSP (at
; 2Eh, as SS:SP less the 6-byte interrupt frame less 18), and the "DOS
; default int" on vectors 1-4.
%include "dos.inc"

; kept ax: marks PSP:2Eh, calls int 21h with AX, prints what 2Eh holds.
%macro kept 1
    mov word [0x2E], 0x1111
    mov word [0x30], 0x2222
    mov bx, cs ; AH=50h sets this PSP again
    mov ax, %1
    int 0x21
    print_hex16 %1
    print " "
    print_word_at cs, 0x30
    print ":"
    print_word_at cs, 0x2E
    newline
%endmacro

start:
    mov ax, sp
    sub ax, 6 + 18
    print "SS:SP-24 "
    print_pair ss, ax
    newline
    kept 0x3000
    kept 0x5100
    kept 0x6200
    kept 0x5000 ; BX = this PSP
    kept 0x6400
    kept 0x6B00
    kept 0x6D00
    kept 0x7100
    kept 0x7200
    kept 0x0D00

    ; Vectors 1-4 lead to an IRET.
    int 1
    int 2
    int 3
    int 4
    print "default int 1-4 returned"
    newline
    PROGRAM_END
