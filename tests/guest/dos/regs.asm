; REGS.COM: the registers DOS hands a .COM program, relative to its PSP where
; they hold segments, and the word on top of its stack.
bits 16
org 0x100
%include "dosout.inc"

    mov [saved_ax], ax
    mov [saved_sp], sp
    pushf
    pop word [saved_flags]
    push bx
    mov bx, sp
    mov bx, [ss:bx + 2]
    mov [stack_word], bx
    pop bx
    mov ax, cs
    say "AX="
    say_hex16 [saved_ax]
    say " CX="
    say_hex16 cx
    say " DX-CS="
    sub dx, ax
    say_hex16 dx
    say " SI="
    say_hex16 si
    say " DI="
    say_hex16 di
    say " BP="
    say_hex16 bp
    crlf
    say "SP="
    say_hex16 [saved_sp]
    say " [SS:SP]="
    say_hex16 [stack_word]
    say " DS-CS="
    mov bx, ds
    sub bx, ax
    say_hex16 bx
    say " ES-CS="
    mov bx, es
    sub bx, ax
    say_hex16 bx
    say " SS-CS="
    mov bx, ss
    sub bx, ax
    say_hex16 bx
    say " FLAGS&0AD5="
    mov bx, [saved_flags]
    and bx, 0x0AD5            ; OF IF SF ZF AF PF CF
    say_hex16 bx
    crlf
    terminate 0

    DOSOUT_ROUTINES

saved_ax: dw 0
saved_sp: dw 0
saved_flags: dw 0
stack_word: dw 0
