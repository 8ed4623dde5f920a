; Tandy sound from a guest program on the bare machine (started with
; speaker.tandy=on, so that the tone generator answers at C0h and the DAC at
; C4h-C7h): the BIOS data byte 0040:00D4 the module sets, then tone 0 with
; N = 254 at attenuation 0 for 1000 ms (3579545 / (32 x 254) = 440.4 Hz), then
; 100 ms of silence, then, when the DAC answers at C4h-C7h (it does not
; beside a Sound Blaster), the DAC playing 8192 bytes through DMA channel 1
; at divider 223 (3579545 / 223 = 16051 Hz) while counting IRQ 7. The test
; that runs it appends the samples to the image from sector 19 on (head 1,
; sector 1) and measures the sound in the wave capture. Time is counted in
; periods of counter 0 (pit_wait.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"

start:
    BOOT_LOADER 2, main

main:
    cli
    mov ax, 0x1000              ; the samples to 1000:0000, page 1 of DMA
    mov es, ax
    xor bx, bx
    mov ax, 0x0210              ; read 16 sectors
    mov cx, 0x0001              ; cylinder 0, sector 1
    mov dx, 0x0100              ; head 1, drive 0
    int 0x13
    cli
    jc .no_samples
    xor ax, ax
    mov es, ax

    PIC_INIT 0x7F               ; only IRQ 7
    mov word [0x0F * 4], irq7
    mov word [0x0F * 4 + 2], 0

    PIT_RATE 1193
    mov cx, 1
    call wait_periods

    print "tandy: 4d4 "
    print_hex8 [0x4D4]
    print 10

    mov al, 0x8E                ; tone 0, low bits Eh
    out 0xC0, al
    mov al, 0x0F                ; bits 4-9: N = 0FEh
    out 0xC0, al
    mov al, 0x90                ; attenuation 0
    out 0xC0, al
    mov cx, 1000
    call wait_periods
    mov al, 0x9F
    out 0xC0, al
    mov cx, 100
    call wait_periods

    mov al, 0x5A                ; the DAC's divider low byte reads back
    out 0xC6, al
    in al, 0xC6
    print "tandy: dac "
    print_hex8 al
    print 10
    cmp al, 0x5A
    jne .done

    mov al, 0x05                ; DMA channel 1: mask, then 1000:0000, 8192 bytes
    out 0x0A, al
    out 0x0C, al
    xor al, al
    out 0x02, al
    out 0x02, al
    mov ax, 8191
    out 0x03, al
    mov al, ah
    out 0x03, al
    mov al, 0x01
    out 0x83, al
    mov al, 0x49                ; single, read from memory, channel 1
    out 0x0B, al
    mov al, 0x01
    out 0x0A, al
    mov al, 223                 ; divider 223, volume 7
    out 0xC6, al
    mov al, 0xE0
    out 0xC7, al
    sti
    mov al, 0x0F                ; play, DMA on
    out 0xC4, al
    mov cx, 600
    call wait_periods
    cli
    xor al, al
    out 0xC4, al
    print "tandy: irq7 "
    print_hex8 [irq_count]
    print 10
.done:
    print "tandy: done", 10
    exit_with 0

.no_samples:
    print "tandy: no samples", 10
    exit_with 1

irq7:
    push ax
    inc byte [cs:irq_count]
    mov al, 0x20
    out 0x20, al
    pop ax
    iret

irq_count: db 0

PIT_WAIT_ROUTINES

    times 18 * 512 - ($ - $$) db 0
