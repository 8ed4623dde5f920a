; Prints a line and then spins, so only a time limit ends the run (run by the
; bare-machine tests).
bits 16
org 0x7C00

%include "common.inc"

    xor ax, ax
    mov ss, ax
    mov sp, 0x7C00
    print "spinning", 10
.spin:
    jmp .spin

    COMMON_ROUTINES

    times 510 - ($ - $$) db 0
    dw 0xAA55
