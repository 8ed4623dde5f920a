; A 64 KiB ROM for the bare machine: what a guest may tell the 8259A that the
; controller does not model (Intel 8259A datasheet: ICW1 with ADI or LTIM,
; ICW4 in 8080/8085 mode, OCW2 rotation and set-priority) ends nothing; the
; controller goes on, and the poll command (OCW3 0Ch) answers as the chip
; does: the next read of the command port acknowledges the highest request
; and gives 80h plus its line.
bits 16
org 0

%include "common.inc"

%define TICKS 0x0500            ; timer interrupts counted by the handler

start:
    cli
    mov ax, 0x9000
    mov ss, ax
    mov sp, 0xFFFE
    xor ax, ax
    mov ds, ax

    mov si, unmodelled
.command:
    cs lodsw                    ; AL: value, AH: port (20h or 21h)
    test ax, ax
    jz .commands_done
    movzx dx, ah
    out dx, al
    jmp .command
.commands_done:
    print "pic: unmodelled commands taken, the run goes on", 10

    PIC_INIT 0xFE               ; only IRQ 0
    mov al, 0x34                ; counter 0, mode 2, a short period
    out 0x43, al
    xor al, al
    out 0x40, al
    mov al, 0x10
    out 0x40, al

    mov al, 0x0A                ; OCW3: read IRR
    out 0x20, al
.wait:
    in al, 0x20
    test al, 0x01
    jz .wait
    mov al, 0x0C                ; OCW3: poll
    out 0x20, al
    in al, 0x20
    print "pic: poll with IRQ 0 requested="
    print_hex8 al
    mov al, 0x0B                ; OCW3: read ISR
    out 0x20, al
    in al, 0x20
    print " ISR="
    print_hex8 al
    mov al, 0x0C
    out 0x20, al
    in al, 0x20
    print " poll with line 0 in service="
    print_hex8 al
    print 10
    mov al, 0x20                ; non-specific EOI
    out 0x20, al

    mov word [TICKS], 0
    mov word [8 * 4], timer_handler
    mov word [8 * 4 + 2], cs
    sti
.ticks:
    cmp word [TICKS], 3
    jb .ticks
    cli
    print "pic: timer interrupts delivered", 10
    exit_with 0

timer_handler:
    inc word [TICKS]
    push ax
    mov al, 0x20
    out 0x20, al
    pop ax
    iret

; Port and value pairs, each a full initialisation where ICW1 starts one.
unmodelled:
    db 0x15, 0x20, 0x08, 0x21, 0x04, 0x21, 0x01, 0x21 ; ICW1 ADI
    db 0x19, 0x20, 0x08, 0x21, 0x04, 0x21, 0x01, 0x21 ; ICW1 LTIM
    db 0x11, 0x20, 0x08, 0x21, 0x04, 0x21, 0x00, 0x21 ; ICW4 8080/8085
    db 0xA0, 0x20                                     ; rotate on EOI
    db 0xC7, 0x20                                     ; set priority
    db 0x80, 0x20                                     ; rotate in automatic EOI
    dw 0

    COMMON_ROUTINES

    times 0xFFF0 - ($ - $$) db 0xFF
reset:
    jmp 0xF000:start
    times 0x10000 - ($ - $$) db 0xFF
