; One drive of MSCDEX as a program sees it: CX holds the drive letter (0 =
; A). Shows AX=1500h, the volume identifier from sector 16 read with
; AX=1508h, and (while a drive is attached) the device header's entries,
; first letter and unit count.
%include "dos.inc"

%define BUF 0x4000

start:
    mov [letter], cx
    mov ax, 0x1500
    xor bx, bx
    int 0x2F
    print "1500 BX="
    print_hex16 bx
    print " CX="
    print_hex16 cx
    mov [drives], bx
    mov ax, 0x1508
    mov cx, [letter]
    xor si, si
    mov di, 16
    mov dx, 1
    mov bx, BUF
    clc
    int 0x2F
    print " 1508 AX="
    print_hex16 ax
    print_cf
    print " "
    mov byte [BUF + 40 + 16], 0
    mov si, BUF + 40
.next:
    lodsb
    test al, al
    jz .done
    out DEBUG_PORT, al
    jmp .next
.done:
    cmp word [drives], 0
    je .end ; no drive: nothing in the list
    mov ax, 0x1501
    mov bx, BUF
    int 0x2F
    les bx, [BUF + 1]
    print " header "
    print_hex16 [es:bx + 6]
    print " "
    print_hex16 [es:bx + 8]
    print " "
    print_hex8 [es:bx + 0x14]
    print " "
    print_hex8 [es:bx + 0x15]
.end:
    newline
    PROGRAM_END

letter: dw 0
drives: dw 0
