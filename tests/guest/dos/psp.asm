; PSP.COM: the PSPs of int 21h AH=26h (a copy of the current one) and AH=55h
; (a child PSP that becomes current).
bits 16
org 0x100
%include "dosout.inc"

    mov sp, stack_top
    mov bx, (stack_top - $$ + 0x100 + 15) / 16
    mov ah, 0x4A
    int 0x21
    mov bx, 0x10
    mov ah, 0x48
    int 0x21
    mov [copy], ax
    mov bx, 0x10
    mov ah, 0x48
    int 0x21
    mov [child], ax

    mov dx, [copy]
    mov ah, 0x26
    int 0x21
    say "26h AL="
    say_hex8 al
    mov es, [copy]
    say " INT="
    say_hex16 [es:0]
    say " top-same="
    mov ax, [es:2]
    cmp ax, [2]
    call dosout_yes_no
    say " tail="
    say_hex8 [es:0x80]
    say_hex8 [es:0x81]
    crlf

    mov dx, [child]
    mov si, 0x1234
    mov ah, 0x55
    int 0x21
    say "55h AL="
    say_hex8 al
    mov ah, 0x62
    int 0x21
    say " current="
    cmp bx, [child]
    call dosout_yes_no
    mov es, [child]
    say " parent="
    mov ax, cs
    cmp ax, [es:0x16]
    call dosout_yes_no
    say " environment="
    mov ax, [es:0x2C]
    cmp ax, [0x2C]
    call dosout_yes_no
    say " top="
    say_hex16 [es:2]
    say " tail="
    say_hex8 [es:0x80]
    say_hex8 [es:0x81]
    crlf
    mov bx, cs
    mov ah, 0x50
    int 0x21
    terminate 0

    DOSOUT_YES_NO
    DOSOUT_ROUTINES

copy: dw 0
child: dw 0
    align 16
    times 256 db 0
stack_top:
