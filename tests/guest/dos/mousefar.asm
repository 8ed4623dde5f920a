; The mouse driver's far-call entry at S:0002, where int 33h's vector is
; (S-1):0010h: the caller pushes near pointers to its AX, BX, CX and DX
; variables and calls it far. AX, BX, CX, DX come from the test; prints the
; four variables afterwards and SP's change:
;   "AX=hhhh BX=hhhh CX=hhhh DX=hhhh SP+hhhh"
%include "dos.inc"

    mov [var_ax], ax
    mov [var_bx], bx
    mov [var_cx], cx
    mov [var_dx], dx
    push es
    xor ax, ax
    mov es, ax
    mov ax, [es:0x33 * 4 + 2]
    inc ax
    mov [entry + 2], ax
    mov word [entry], 0x0002
    pop es
    mov bp, sp
    push word var_ax
    push word var_bx
    push word var_cx
    push word var_dx
    call far [entry]
    sub bp, sp
    print "AX="
    print_hex16 [var_ax]
    print " BX="
    print_hex16 [var_bx]
    print " CX="
    print_hex16 [var_cx]
    print " DX="
    print_hex16 [var_dx]
    print " SP+"
    print_hex16 bp
    newline
    PROGRAM_END

entry: dd 0
var_ax: dw 0
var_bx: dw 0
var_cx: dw 0
var_dx: dw 0
