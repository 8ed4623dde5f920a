; An MPU-401 configured for UART mode only: a reset (FFh) is not answered
; and raises no IRQ 9, and data bytes go straight to MIDI output.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 1, main

main:
    cli
    mov dx, 0x331
    mov al, 0xFF
    out dx, al
    in al, dx
    cmp al, 0xBF                ; nothing to read
    jne fail
    mov al, 0x0A                ; OCW3: read the request register
    out 0xA0, al
    in al, 0xA0
    test al, 0x02               ; IRQ 9 = slave line 1
    jnz fail
    print "PASS FFh queues nothing", 10
    mov dx, 0x330
    mov al, 0xC0
    out dx, al
    mov al, 0x05
    out dx, al
    exit_with 0

fail:
    print "FAIL", 10
    exit_with 1

    times 512 - ($ - main) db 0
