; The FM chip from a guest program on the bare machine. First the detection
; of the AdLib programmer's guide: reset both timers (60h, then 80h to
; register 4), the status AND E0h must read 00h; timer 1 at FFh (80 us) is
; started (FFh to register 2, 21h to register 4), 100 status reads pass,
; and the status AND E0h must read C0h; then 60h and 80h again. It prints
; both status values and PASS or FAIL. Then, timed by counter 0 in periods
; of 0.99985 ms:
;   1000 ms  channel 0 additive, its modulator silent, the carrier at
;            F-number 244h, block 4, multiplier 1 (439.99 Hz), full level;
;   500 ms   OPL3 mode, the same channel with C0h bit 4 only (left side);
;   500 ms   rhythm mode: bass drum and hi-hat;
; then every key off, "opl: done" and status 0.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"

%define ADDRESS 0x388
%define DATA 0x389
%define ADDRESS_HIGH 0x38A

; Register %1 = %2 through 388h/389h.
%macro opl_write 2
    mov ax, (%1 << 8) | %2
    call opl_write_ax
%endmacro

start:
    BOOT_LOADER 2, main

main:
    cli
    mov al, 0x34                ; counter 0, LSB then MSB, mode 2, binary
    out 0x43, al
    mov ax, 1193
    out 0x40, al
    mov al, ah
    out 0x40, al

    ; The detection.
    opl_write 0x04, 0x60
    opl_write 0x04, 0x80
    mov dx, ADDRESS
    in al, dx
    and al, 0xE0
    mov bl, al
    opl_write 0x02, 0xFF
    opl_write 0x04, 0x21
    mov cx, 100
    mov dx, ADDRESS
.delay:
    in al, dx
    loop .delay
    in al, dx
    and al, 0xE0
    mov bh, al
    opl_write 0x04, 0x60
    opl_write 0x04, 0x80
    print "opl: status "
    print_hex8 bl
    print " "
    print_hex8 bh
    print 10
    cmp bx, 0xC000
    jne .fail
    print "PASS", 10
    jmp .tone
.fail:
    print "FAIL", 10

.tone:
    mov cx, 1                   ; start at a reload
    call wait_periods
    opl_write 0x20, 0x01        ; modulator: multiplier 1, silent
    opl_write 0x40, 0x3F
    opl_write 0x60, 0x00
    opl_write 0x23, 0x21        ; carrier: sustained, multiplier 1
    opl_write 0x43, 0x00
    opl_write 0x63, 0xF0
    opl_write 0x83, 0x00
    opl_write 0xC0, 0x01        ; additive
    opl_write 0xA0, 0x44
    opl_write 0xB0, 0x32        ; key on, block 4, F-number bits 8-9 = 2
    mov cx, 1000
    call wait_periods

    mov dx, ADDRESS_HIGH        ; register 105h: OPL3 mode
    mov al, 0x05
    call opl_select
    mov dx, DATA + 2
    mov al, 0x01
    call opl_data
    opl_write 0xC0, 0x11        ; left only, additive
    mov cx, 500
    call wait_periods

    opl_write 0xB0, 0x12        ; key off
    opl_write 0xC0, 0x31
    opl_write 0x30, 0x01        ; bass drum (channel 6): full-level carrier
    opl_write 0x33, 0x21
    opl_write 0x53, 0x00
    opl_write 0x73, 0xF4
    opl_write 0x93, 0x04
    opl_write 0x31, 0x21        ; hi-hat: channel 7's modulator
    opl_write 0x51, 0x00
    opl_write 0x71, 0xF4
    opl_write 0x91, 0x04
    opl_write 0xA6, 0x44
    opl_write 0xB6, 0x0A
    opl_write 0xA7, 0x44
    opl_write 0xB7, 0x12
    opl_write 0xBD, 0x31        ; rhythm mode, bass drum and hi-hat
    mov cx, 500
    call wait_periods

    opl_write 0xBD, 0x00
    mov cx, 20
    call wait_periods
    print "opl: done", 10
    exit_with 0

; Register AH = AL through 388h/389h.
opl_write_ax:
    push dx
    push ax
    mov dx, ADDRESS
    mov al, ah
    call opl_select
    pop ax
    mov dx, DATA
    call opl_data
    pop dx
    ret

; Register AL through the address port DX, with the wait the guide asks for
; after an address write (6 status reads).
opl_select:
    push cx
    out dx, al
    mov cx, 6
.wait:
    in al, dx
    loop .wait
    pop cx
    ret

; AL to the data port DX, then 35 status reads from the address port below.
opl_data:
    push cx
    out dx, al
    dec dx
    mov cx, 35
.wait:
    in al, dx
    loop .wait
    pop cx
    ret

PIT_WAIT_ROUTINES

    times 1536 - ($ - $$) db 0
