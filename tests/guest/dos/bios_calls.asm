; One BIOS call with the registers the test gives: BP holds the interrupt
; number (14h, 15h, 11h, 19h), AX, BX, CX, DX go in as given. Prints what the
; call left and how many timer ticks it took:
;   "AX=hhhh BX=hhhh CX=hhhh DX=hhhh CF=c ticks hhhh"
; With SI non-zero, the word at 40h:00h (COM1's base) is set to SI first.
%include "dos.inc"

    push ax
    push es
    mov ax, 0x40
    mov es, ax
    test si, si
    jz .no_port
    mov [es:0x00], si
.no_port:
    mov di, [es:0x6C]
    pop es
    pop ax
    xchg ax, bp
    mov [cs:.int + 1], al       ; the INT instruction's operand
    xchg ax, bp
    jmp .int                    ; (a jump, so the patched byte is fetched anew)
.int:
    int 0x00
    pushf
    push es
    push ax
    mov ax, 0x40
    mov es, ax
    mov bp, [es:0x6C]
    sub bp, di
    pop ax
    pop es
    popf
    print_regs
    print_cf
    print " ticks "
    print_hex16 bp
    newline
    PROGRAM_END
