; The keyboard guest of the window tests (tests/frontend/window_test.cpp): its
; own IRQ 1 handler reads each byte of the keyboard controller at port 60h and
; writes it to port E9h, where the test's start function logs it. Loaded as a
; boot sector; the run never ends by itself.
bits 16
org 0x7C00

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    mov word [9 * 4], irq1      ; int 9: IRQ 1 of the master PIC
    mov word [9 * 4 + 2], 0
    in al, 0x21
    and al, 0xFD                ; IRQ 1 unmasked
    out 0x21, al
    sti
.idle:
    hlt
    jmp .idle

irq1:
    push ax
    in al, 0x60
    out 0xE9, al
    mov al, 0x20                ; non-specific end of interrupt
    out 0x20, al
    pop ax
    iret

    times 510 - ($ - $$) db 0
    dw 0xAA55
