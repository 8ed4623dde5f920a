; A fatal error raised deep inside nested runs: int 19h's reboot path calls the
; video BIOS through int 10h, which this sector hooks with a handler that
; calls int 19h again, so every level runs the guest's handler in a run loop
; nested in the one before, until the machine refuses to nest deeper. The run
; must end as every fatal error ends it (logged, an exit status), never abort.
bits 16
org 0x7C00

%include "common.inc"

    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    mov word [0x10 * 4], video_hook
    mov word [0x10 * 4 + 2], 0
    print "reboot", 10
    int 0x19
    print "FAIL: int 19h returned", 10
    exit_with 1

video_hook:
    int 0x19
    iret

    COMMON_ROUTINES

    times 510 - ($ - $$) db 0
    dw 0xAA55
