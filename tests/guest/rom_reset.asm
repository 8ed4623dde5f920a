; A 64 KiB ROM for the bare machine: execution starts at F000:FFF0 as after a
; reset, with no BIOS of ours. The machine must look as a PC does then: RAM
; holds nothing of a start-up (the vector table is zero), F0000h-FFFFFh holds
; the ROM alone, every interrupt line is masked at both controllers, and the
; timer raises no interrupt until the ROM has programmed both the controller
; and counter 0.
bits 16
org 0

%include "common.inc"

%define TICKS 0x0500            ; timer interrupts counted by the handler

start:
    cli
    mov ax, 0x9000
    mov ss, ax
    mov sp, 0xFFFE
    print "rom: running at CS="
    mov ax, cs
    print_hex16 ax
    print 10

    print "rom: masks 21h="
    in al, 0x21
    print_hex8 al
    print " A1h="
    in al, 0xA1
    print_hex8 al
    print 10

    ; Nothing of a start-up in RAM: the vector table reads zero.
    xor ax, ax
    mov ds, ax
    xor si, si
    mov cx, 0x200
    xor bx, bx
.ivt:
    lodsw
    or bx, ax
    loop .ivt
    print "rom: vector table OR="
    print_hex16 bx
    print 10

    ; The ROM's own padding where a start-up would place its stubs
    ; (F000:1000-F000:2FFF) is still all FFh.
    mov ax, cs
    mov ds, ax
    mov si, 0x1000
    mov cx, 0x1000
    mov bl, 0xFF
.rom:
    lodsw
    and bl, al
    and bl, ah
    loop .rom
    print "rom: F000:1000-2FFF AND="
    print_hex8 bl
    print 10

    ; The controller programmed with IRQ 0 unmasked and interrupts on: still
    ; no timer interrupt, since counter 0 has no count.
    xor ax, ax
    mov ds, ax
    mov word [TICKS], 0
    mov word [8 * 4], timer_handler
    mov word [8 * 4 + 2], cs
    PIC_INIT 0xFE               ; only IRQ 0
    sti
    call spin
    print "rom: unprogrammed timer, ticks="
    print_hex16 [TICKS]
    print 10

    ; Counter 0 in mode 2 with the full count of 65536: 18.2 interrupts a second.
    mov al, 0x34
    out 0x43, al
    xor al, al
    out 0x40, al
    out 0x40, al
    call spin
    cli
    cmp word [TICKS], 0
    je .none
    print "rom: programmed timer interrupts", 10
    exit_with 0
.none:
    print "rom: FAIL no timer interrupt after programming counter 0", 10
    exit_with 1

; About a million instructions: several timer periods of emulated time.
spin:
    mov dx, 16
.outer:
    xor cx, cx
.inner:
    loop .inner
    dec dx
    jnz .outer
    ret

timer_handler:
    inc word [TICKS]
    push ax
    mov al, 0x20                ; non-specific end of interrupt
    out 0x20, al
    pop ax
    iret

    COMMON_ROUTINES

    times 0xFFF0 - ($ - $$) db 0xFF
reset:
    jmp 0xF000:start
    times 0x10000 - ($ - $$) db 0xFF
