; What a boot loader finds of extended memory on the bare machine: int 15h
; AH=88h answers the size the CMOS setup keeps in registers 30h/31h (KB above
; 1 MB), since nothing has claimed any of it before the boot.
bits 16
org 0x7C00

%include "common.inc"

    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    mov al, 0x31
    out 0x70, al
    in al, 0x71
    mov bh, al
    mov al, 0x30
    out 0x70, al
    in al, 0x71
    mov bl, al
    print "CMOS 30h/31h: "
    print_hex16 bx
    print 10
    mov ah, 0x88
    clc
    int 0x15
    jnc .answered
    print "FAIL: int 15h AH=88h set CF", 10
    exit_with 1
.answered:
    print "int 15h AH=88h: "
    print_hex16 ax
    print 10
    cmp ax, bx
    jne .fail
    test ax, ax
    jz .fail
    print "PASS", 10
    exit_with 0
.fail:
    print "FAIL", 10
    exit_with 1

    COMMON_ROUTINES

    times 510 - ($ - $$) db 0
    dw 0xAA55
