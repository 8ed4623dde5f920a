; A triple fault: protected mode with an empty interrupt descriptor table, then
; INT 3. Delivering it faults (#GP: the gate lies past the table's limit), so
; does delivering that fault (#DF), and a fault while delivering the double
; fault shuts the processor down; the board resets it and the BIOS's reset
; path takes over (its reboot ends the program after three seconds of
; emulated time), unless bare-machine's time limit ends the run first.
bits 16
org 0x7C00

%include "common.inc"

    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    print "triple fault", 10
    lidt [empty_idt]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    int 3
    print "FAIL: INT 3 returned", 10
    exit_with 1

empty_idt:
    dw 0
    dd 0

    COMMON_ROUTINES

    times 510 - ($ - $$) db 0
    dw 0xAA55
