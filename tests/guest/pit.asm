; Interval timer and interrupt controller on the bare machine: counter 0 at
; 1 kHz (mode 2, count 1193) drives IRQ 0 into our own handler. The guest
; measures emulated time by watching counter 0's count reload (read through
; the counter latch command) and checks that one IRQ 0 arrives per period.
; Then it masks IRQ 0 at the controller, sees no interrupt but the request
; bit in IRR, and unmasks it again: the held request is taken at once.
; The boot sector loads the two sectors after it, which hold the rest.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"

PIT_COUNT equ 1193              ; 1193182 Hz / 1193 = 1000.15 Hz

start:
    BOOT_LOADER 2, main

main:
    cli
    mov word [8 * 4], irq0_handler
    mov word [8 * 4 + 2], 0
    mov al, 0xFE                ; OCW1: only IRQ 0
    out 0x21, al
    PIT_RATE PIT_COUNT
    sti

    mov cx, 1                   ; start counting at a reload
    call wait_periods
    call take_ticks
    mov cx, 1000
    call wait_periods
    call take_ticks
    print "irq0 in 1000 periods: "
    cmp ax, 999
    jb fail_count
    cmp ax, 1001
    ja fail_count
    print "1000 +-1", 10

    mov al, 0xFF                ; mask IRQ 0
    out 0x21, al
    call take_ticks
    mov cx, 100
    call wait_periods
    call take_ticks
    print "masked: "
    print_hex16 ax
    print 10
    test ax, ax
    jnz fail
    mov al, 0x0A                ; OCW3: read IRR
    out 0x20, al
    in al, 0x20
    print "irr while masked: "
    print_hex8 al
    print 10

    mov al, 0xFE                ; unmask: the held request comes in now
    out 0x21, al
    nop
    call take_ticks
    print "taken after unmask: "
    print_hex16 ax
    print 10
    cmp ax, 1
    jne fail
    mov cx, 100
    call wait_periods
    call take_ticks
    print "irq0 in 100 more periods: "
    cmp ax, 99
    jb fail_count
    cmp ax, 101
    ja fail_count
    print "100 +-1", 10
    exit_with 0

fail:
    mov al, 'F'
    out 0xE9, al
    mov al, 10
    out 0xE9, al
    exit_with 1

fail_count:
    print_hex16 ax
    print 10
    print "FAIL", 10
    exit_with 1

; AX = IRQ 0 count since the last call.
take_ticks:
    cli
    mov ax, [ticks]
    mov word [ticks], 0
    sti
    ret

PIT_WAIT_ROUTINES

irq0_handler:
    push ax
    inc word [cs:ticks]
    mov al, 0x20                ; non-specific EOI
    out 0x20, al
    pop ax
    iret

ticks: dw 0


    times 1536 - ($ - $$) db 0
