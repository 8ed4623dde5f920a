; Counts its own instructions per emulated millisecond, so a test can see the
; "cycles" setting arrive: counter 0 of the interval timer at 1 kHz (mode 2,
; count 1193) drives IRQ 0 into a handler that counts periods, and the main
; loop (INC, CMP, JB: three instructions a turn, no port access, whose delay
; the machine would charge as cycles) runs for ten periods. Prints
; "instructions per ms: " and the count as eight hex digits.
bits 16
org 0x7C00

%include "common.inc"

PIT_COUNT equ 1193              ; 1193182 Hz / 1193 = 1000.15 Hz
PERIODS equ 10
LOOP_INSTRUCTIONS equ 3

    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    mov word [8 * 4], irq0_handler
    mov word [8 * 4 + 2], 0
    mov al, 0xFE                ; OCW1: only IRQ 0
    out 0x21, al
    mov al, 0x34                ; counter 0, LSB then MSB, mode 2, binary
    out 0x43, al
    mov ax, PIT_COUNT
    out 0x40, al
    mov al, ah
    out 0x40, al
    sti

    mov di, [ticks]             ; start at a period's beginning
    inc di
.sync:
    cmp [ticks], di
    jb .sync
    add di, PERIODS
    xor esi, esi
.count:
    inc esi
    cmp [ticks], di
    jb .count
    cli

    mov eax, esi
    mov ecx, LOOP_INSTRUCTIONS
    mul ecx
    mov ecx, PERIODS
    div ecx
    print "instructions per ms: "
    mov ecx, eax
    shr ecx, 16
    print_hex16 cx
    print_hex16 ax
    print 10
    exit_with 0

irq0_handler:
    push ax
    inc word [cs:ticks]
    mov al, 0x20                ; non-specific EOI
    out 0x20, al
    pop ax
    iret

ticks: dw 0

    COMMON_ROUTINES

    times 510 - ($ - $$) db 0
    dw 0xAA55
