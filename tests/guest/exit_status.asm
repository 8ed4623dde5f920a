; Prints a line and ends the run with status 7 (run by the bare-machine tests).
bits 16
org 0x7C00

%include "common.inc"

    xor ax, ax
    mov ss, ax
    mov sp, 0x7C00
    print "exit 7", 10
    exit_with 7

    COMMON_ROUTINES

    times 510 - ($ - $$) db 0
    dw 0xAA55
