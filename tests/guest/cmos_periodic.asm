; Periodic interrupt of the real-time clock on the bare machine: register B
; bit 6 turns it on at register A's rate (6: 1024 Hz). The clock raises IRQ 8
; again only after register C was read (MC146818A: the IRQ line stays low
; until then), so a handler that never reads it sees one interrupt, and one
; more per read of register C. With a handler that reads it, 100 ms give about
; 102 interrupts. Emulated time is measured with counter 0 of the interval
; timer at 1 kHz (mode 2, count 1193), read through the counter latch.
; The boot sector loads the two sectors after it, which hold the rest.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"

PIT_COUNT equ 1193              ; 1193182 Hz / 1193 = 1000.15 Hz
RTC_INDEX equ 0x70
RTC_DATA equ 0x71

start:
    BOOT_LOADER 2, main

main:
    cli
    mov word [0x70 * 4], irq8_handler
    mov word [0x70 * 4 + 2], 0
    mov al, 0xFB                ; master: only the cascade line (IRQ 2)
    out 0x21, al
    mov al, 0xFE                ; slave: only IRQ 8
    out 0xA1, al
    mov al, 0x34                ; counter 0, LSB then MSB, mode 2, binary
    out 0x43, al
    mov ax, PIT_COUNT
    out 0x40, al
    mov al, ah
    out 0x40, al

    mov ah, 0x0A
    call read_rtc
    and al, 0x7F                ; without the update-in-progress bit
    print "register A: "
    print_hex8 al
    print 10

    mov byte [acknowledge], 0
    mov ah, 0x0B
    mov al, 0x42                ; periodic interrupt on, 24-hour, BCD
    call write_rtc
    sti

    mov cx, 50
    call wait_periods
    call take_count
    print "never read C: "
    print_hex16 ax
    print 10
    cmp ax, 1
    jne fail

    mov ah, 0x0C
    call read_rtc
    print "register C: "
    print_hex8 al
    print 10
    mov cx, 50
    call wait_periods
    call take_count
    print "after one read: "
    print_hex16 ax
    print 10
    cmp ax, 1
    jne fail

    mov byte [acknowledge], 1   ; from now on the handler reads register C
    mov ah, 0x0C
    call read_rtc
    mov cx, 1
    call wait_periods           ; start at a timer reload
    call take_count
    mov cx, 100
    call wait_periods
    call take_count
    print "acknowledged, 100 ms: "
    cmp ax, 101
    jb fail_count
    cmp ax, 104
    ja fail_count
    print "1024 Hz", 10
    print "handler saw C: "
    print_hex8 [seen_c]
    print 10

    mov ah, 0x0B
    mov al, 0x02                ; periodic interrupt off
    call write_rtc
    call take_count
    mov cx, 20
    call wait_periods
    call take_count
    print "switched off: "
    print_hex16 ax
    print 10
    test ax, ax
    jnz fail
    print "PASS", 10
    exit_with 0

fail:
    print "FAIL", 10
    exit_with 1

fail_count:
    print_hex16 ax
    print 10
    jmp fail

; AL = RTC register AH, with interrupts held off between the index and the
; data port: the IRQ 8 handler selects register C itself.
read_rtc:
    pushf
    cli
    mov al, ah
    out RTC_INDEX, al
    in al, RTC_DATA
    popf
    ret

; RTC register AH = AL, likewise.
write_rtc:
    pushf
    cli
    xchg al, ah
    out RTC_INDEX, al
    xchg al, ah
    out RTC_DATA, al
    popf
    ret

; AX = IRQ 8 count since the last call.
take_count:
    cli
    mov ax, [count]
    mov word [count], 0
    sti
    ret

PIT_WAIT_ROUTINES

irq8_handler:
    push ax
    inc word [cs:count]
    cmp byte [cs:acknowledge], 0
    je .eoi
    mov al, 0x0C
    out RTC_INDEX, al
    in al, RTC_DATA
    mov [cs:seen_c], al
.eoi:
    mov al, 0x20                ; non-specific EOI to the slave, then the master
    out 0xA0, al
    out 0x20, al
    pop ax
    iret

count: dw 0
acknowledge: db 0
seen_c: db 0


    times 1536 - ($ - $$) db 0
