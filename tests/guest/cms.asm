; The Game Blaster from a guest program on the bare machine (started with
; sblaster.sbtype=gb, base 220h): the detection its drivers do (a byte
; written to base+6 reads back at base+Ah, base+4 reads 7Fh), then chip 0's
; channel 0 at N = 255, octave 3, amplitude FFh for 1000 ms without an
; envelope (15625 x 8 / 256 = 488.28 Hz), 100 ms of silence, and the same
; note for 400 ms through envelope generator 0 in mode 2 (single decay),
; clocked by the flips of channel 1 (N = 0, octave 0: 61 a second). The test
; that runs it measures both notes in the wave capture.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"

BASE equ 0x220

%macro cms_write 2              ; register, value of chip 0
    mov dx, BASE + 1
    mov al, %1
    out dx, al
    dec dx
    mov al, %2
    out dx, al
%endmacro

start:
    BOOT_LOADER 2, main

main:
    cli
    PIT_RATE 1193

    mov dx, BASE + 4
    in al, dx
    cmp al, 0x7F
    jne .not_found
    mov bl, 0x55
.probe:
    mov dx, BASE + 6
    mov al, bl
    out dx, al
    mov dx, BASE + 0x0A
    in al, dx
    cmp al, bl
    jne .not_found
    cmp bl, 0xAA
    je .found
    mov bl, 0xAA
    jmp .probe
.found:
    print "cms: detected", 10

    cms_write 0x1C, 0x02        ; reset the channels, chip off
    cms_write 0x18, 0x00        ; envelope generator 0 off: full level
    cms_write 0x08, 255         ; channel 0: N = 255
    cms_write 0x09, 0           ; channel 1: N = 0
    cms_write 0x10, 0x03        ; octaves: channel 0 at 3, channel 1 at 0
    cms_write 0x00, 0xFF        ; channel 0 amplitude F on both sides
    cms_write 0x15, 0x00        ; no noise
    cms_write 0x14, 0x01        ; channel 0's tone
    cms_write 0x1C, 0x01        ; chip on
    mov cx, 1000
    call wait_periods
    cms_write 0x1C, 0x00
    mov cx, 100
    call wait_periods

    cms_write 0x18, 0x84        ; envelope generator 0: on, mode 2, internal clock
    cms_write 0x1C, 0x02
    cms_write 0x1C, 0x01
    mov cx, 400
    call wait_periods
    cms_write 0x1C, 0x00
    mov cx, 50
    call wait_periods
    print "cms: done", 10
    exit_with 0

.not_found:
    print "cms: not found", 10
    exit_with 1

PIT_WAIT_ROUTINES

    times 3 * 512 - ($ - $$) db 0
