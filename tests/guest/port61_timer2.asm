; Port 61h as delay-calibration loops read it: bit 5 is the output of interval
; timer counter 2 at the moment of the read, bit 4 the refresh request, which
; changes on every read. Counter 2's output follows the Intel 8254 data
; sheet's waveforms: mode 0 low from the count until it has run out, then high,
; and a low gate (port 61h bit 0) holds the count; mode 2 high but for the
; last clock of each period; mode 3 a square wave at the programmed period;
; modes 2 and 3 high while the gate is low. Emulated time is measured with
; counter 0 at 1 kHz. The boot sector loads the sectors after it.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"

TIMER2_DATA equ 0x42
TIMER_CONTROL equ 0x43
SYSTEM_PORT equ 0x61
GATE equ 0x01
OUTPUT2 equ 0x20
REFRESH equ 0x10
MS equ 1193                     ; counter clocks per millisecond

; Counter 2 in mode %1 (LSB then MSB, binary) with count %2.
%macro COUNTER2 2
    mov al, 0x80 | 0x30 | (%1 << 1)
    out TIMER_CONTROL, al
    mov ax, %2
    out TIMER2_DATA, al
    mov al, ah
    out TIMER2_DATA, al
%endmacro

; The gate of counter 2 on (1) or off (0); the speaker's data bit stays off.
%macro GATE2 1
    in al, SYSTEM_PORT
    and al, 0xFC
%if %1
    or al, GATE
%endif
    out SYSTEM_PORT, al
%endmacro

; Ends the run when port 61h bit 5 is not %1 now, naming the check %2.
%macro EXPECT_OUTPUT 2
    in al, SYSTEM_PORT
    and al, OUTPUT2
%if %1
    jnz %%good
%else
    jz %%good
%endif
    print "FAIL: ", %2, 10
    exit_with 1
%%good:
%endmacro

start:
    BOOT_LOADER 4, main

main:
    PIT_RATE MS

    mov cx, 16
    in al, SYSTEM_PORT
    mov bl, al
.refresh:
    in al, SYSTEM_PORT
    mov bh, al
    xor bh, bl
    test bh, REFRESH
    jnz .toggled
    print "FAIL: bit 4 did not change", 10
    exit_with 1
.toggled:
    mov bl, al
    loop .refresh
    print "bit 4 changes on every read", 10

    GATE2 1
    COUNTER2 0, 50 * MS
    EXPECT_OUTPUT 0, "mode 0: high right after the count"
    mov cx, 45
    call wait_periods
    EXPECT_OUTPUT 0, "mode 0: high after 45 ms of a 50 ms count"
    mov cx, 10
    call wait_periods
    EXPECT_OUTPUT 1, "mode 0: still low 55 ms after a 50 ms count"
    print "mode 0: low for the count, then high", 10

    GATE2 0
    COUNTER2 0, 5 * MS
    mov cx, 20
    call wait_periods
    EXPECT_OUTPUT 0, "mode 0: the count ran with the gate low"
    GATE2 1
    mov cx, 3
    call wait_periods
    EXPECT_OUTPUT 0, "mode 0: high 3 ms after the gate rose on a 5 ms count"
    mov cx, 4
    call wait_periods
    EXPECT_OUTPUT 1, "mode 0: still low 7 ms after the gate rose on a 5 ms count"
    GATE2 0
    mov cx, 2
    call wait_periods
    EXPECT_OUTPUT 1, "mode 0: the gate falling after the count took the output down"
    print "mode 0: a low gate holds the count", 10

    GATE2 1
    COUNTER2 2, 10 * MS
    call count_high_reads
    cmp dx, 990
    jae .mode2_gate
    print "FAIL: mode 2: high on "
    print_hex16 dx
    print " of 03E8 reads", 10
    exit_with 1
.mode2_gate:
    GATE2 0
    call count_high_reads
    cmp dx, 1000
    je .mode2_done
    print "FAIL: mode 2: not always high with the gate low", 10
    exit_with 1
.mode2_done:
    print "mode 2: high but for a clock a period, high with the gate low", 10

    GATE2 1
    COUNTER2 3, 10 * MS
    mov cx, 100
    call count_rising_edges
    cmp dx, 9
    jb .mode3_wrong
    cmp dx, 11
    jbe .mode3_gate
.mode3_wrong:
    print "FAIL: mode 3: "
    print_hex16 dx
    print " rising edges in 100 ms of a 10 ms period", 10
    exit_with 1
.mode3_gate:
    GATE2 0
    mov cx, 30
    call count_rising_edges
    test dx, dx
    jnz .mode3_wrong
    EXPECT_OUTPUT 1, "mode 3: low with the gate low"
    print "mode 3: a square wave at the period, high with the gate low", 10

    print "PASS", 10
    exit_with 0

; DX = how many of 1000 reads of port 61h found bit 5 high.
count_high_reads:
    push cx
    xor dx, dx
    mov cx, 1000
.read:
    in al, SYSTEM_PORT
    test al, OUTPUT2
    jz .low
    inc dx
.low:
    loop .read
    pop cx
    ret

; DX = rising edges of port 61h bit 5 while counter 0 reloads CX times.
count_rising_edges:
    push bx
    push si
    xor dx, dx
    in al, SYSTEM_PORT
    and al, OUTPUT2
    mov ah, al
    call read_count
.poll:
    mov si, bx
    in al, SYSTEM_PORT
    and al, OUTPUT2
    cmp al, ah
    je .same
    mov ah, al
    test al, al
    jz .same
    inc dx
.same:
    call read_count
    cmp bx, si
    jbe .poll
    loop .poll
    pop si
    pop bx
    ret

    PIT_WAIT_ROUTINES

    times 5 * 512 - ($ - $$) db 0
