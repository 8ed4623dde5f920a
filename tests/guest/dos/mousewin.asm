; For a run in the real window: resets the mouse driver, shows its cursor and
; prints "B=hhhh X=hhhh Y=hhhh" (int 33h AX=03h) to standard output whenever
; the buttons or the position change, until the left button's press counter
; (AX=05h) shows a press, which it prints as "press X=hhhh Y=hhhh" (where it
; happened), or about 30 seconds passed.
%include "dos.inc"
%include "dosout.inc"

    xor ax, ax
    int 0x33
    mov ax, 0x0001
    int 0x33
    push es
    mov ax, 0x40
    mov es, ax
    mov ax, [es:0x6C]
    pop es
    mov [start], ax
    mov word [last_b], 0xFFFF
.poll:
    mov ax, 0x0003
    int 0x33
    cmp bx, [last_b]
    jne .changed
    cmp cx, [last_x]
    jne .changed
    cmp dx, [last_y]
    je .presses
.changed:
    mov [last_b], bx
    mov [last_x], cx
    mov [last_y], dx
    say "B="
    say_hex16 bx
    say " X="
    say_hex16 cx
    say " Y="
    say_hex16 dx
    crlf
.presses:
    mov ax, 0x0005
    xor bx, bx
    int 0x33
    test bx, bx
    jz .same
    say "press X="
    say_hex16 cx
    say " Y="
    say_hex16 dx
    crlf
    jmp .end
.same:
    push es
    mov ax, 0x40
    mov es, ax
    mov ax, [es:0x6C]
    pop es
    sub ax, [start]
    cmp ax, 546                 ; 30 s of 18.2 ticks
    jae .end
    sti
    hlt
    jmp .poll
.end:
    terminate 0

DOSOUT_ROUTINES
start: dw 0
last_b: dw 0
last_x: dw 0
last_y: dw 0
