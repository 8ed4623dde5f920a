; The printer-port DACs from a guest program on the bare machine. First a
; Disney Sound Source: six strobes on control bit 3, then a 500 Hz sine
; (14 bytes a period at 7000 Hz) written and strobed whenever status bit 6
; shows room in the FIFO, for 1000 ms. Then 200 ms without a write, so that
; playback ends, and a Covox-style stream: a 1 kHz sine of 8 bytes a period
; written to the data port by the timer interrupt, counter 0 at 149 clocks
; (8008 Hz), for 8000 interrupts. The test that runs it measures both tones
; in the wave capture.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"

DATA equ 0x378
STATUS equ 0x379
CONTROL equ 0x37A

start:
    BOOT_LOADER 2, main

main:
    cli
    PIT_RATE 1193
    mov cx, 1
    call wait_periods

    mov dx, DATA
    mov al, 0x80
    out dx, al
    mov cx, 6
.strobes:
    call strobe
    loop .strobes

    xor si, si                  ; position in the sine
    mov bp, 1000                ; ms to go
    call read_count
.feed:
    mov dx, STATUS
    in al, dx
    test al, 0x40               ; FIFO full
    jnz .time
    mov al, [sine500 + si]
    mov dx, DATA
    out dx, al
    call strobe
    inc si
    cmp si, 14
    jb .time
    xor si, si
.time:
    mov di, bx
    call read_count
    cmp bx, di                  ; the count went up: a reload, 1 ms
    jbe .feed
    dec bp
    jnz .feed

    mov cx, 200
    call wait_periods

    PIC_INIT 0xFE               ; only IRQ 0
    mov word [0x08 * 4], irq0
    mov word [0x08 * 4 + 2], 0
    PIT_RATE 149                ; 8008 Hz
    sti
.wait:
    hlt
    cmp word [irq_count], 8000
    jb .wait
    cli
    print "disney: done", 10
    exit_with 0

; A falling edge of control bit 3.
strobe:
    push ax
    push dx
    mov dx, CONTROL
    mov al, 0x08
    out dx, al
    xor al, al
    out dx, al
    pop dx
    pop ax
    ret

irq0:
    push ax
    push bx
    push dx
    mov bx, [irq_count]
    and bx, 7
    mov al, [sine1000 + bx]
    mov dx, DATA
    out dx, al
    inc word [irq_count]
    mov al, 0x20
    out 0x20, al
    pop dx
    pop bx
    pop ax
    iret

irq_count: dw 0
sine500: db 128, 171, 206, 225, 225, 206, 171, 128, 85, 50, 31, 31, 50, 85
sine1000: db 128, 199, 228, 199, 128, 57, 28, 57

PIT_WAIT_ROUTINES

    times 3 * 512 - ($ - $$) db 0
