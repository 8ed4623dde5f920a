; One Tandy DAC BIOS call: int 1Ah with AX, BX, CX, DX as the test gives
; them and ES = SI (ES:BX the sample buffer of AH=82h/83h). Prints
;   "AX=hhhh BX=hhhh CX=hhhh DX=hhhh CF=c"
%include "dos.inc"

    mov es, si
    int 0x1A
    print_regs
    print_cf
    newline
    PROGRAM_END
