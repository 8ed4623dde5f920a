; A 64 KiB ROM for the bare machine: execution starts at F000:FFF0 as after a
; reset, with no BIOS of ours.
bits 16
org 0

%include "common.inc"

start:
    cli
    mov ax, 0x9000
    mov ss, ax
    mov sp, 0xFFFE
    print "rom: running at CS="
    mov ax, cs
    print_hex16 ax
    print 10
    exit_with 0

    COMMON_ROUTINES

    times 0xFFF0 - ($ - $$) db 0xFF
reset:
    jmp 0xF000:start
    times 0x10000 - ($ - $$) db 0xFF
