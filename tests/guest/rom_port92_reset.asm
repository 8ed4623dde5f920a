; A 64 KiB ROM for the bare machine: the fast reset of port 92h (bit 0, IBM
; PS/2 system control port A). A change of bit 0 from 0 to 1 resets the
; processor, which starts again at F000:FFF0 in real mode with interrupts off,
; memory kept; the bit reads back as written and must be cleared before the
; next reset. Two resets are taken, counted in RAM; the program must not end.
bits 16
org 0

%include "common.inc"

%define RESETS 0x0500           ; resets taken so far (RAM starts zeroed)

start:
    mov ax, 0x9000
    mov ss, ax
    mov sp, 0xFFFE
    xor ax, ax
    mov ds, ax
    pushf
    pop bx
    cmp word [RESETS], 0
    je .first
    print "rom92: started again after reset "
    print_hex16 [RESETS]
    print ", IF="
    shr bx, 9
    and bl, 1
    print_hex8 bl
    print ", port 92h="
    in al, 0x92
    print_hex8 al
    print 10
    cmp word [RESETS], 2
    je .done
    ; Bit 0 still set: writing it again is no new reset.
    out 0x92, al
    call spin
    print "rom92: bit 0 written again without a reset", 10
    and al, 0xFE
    out 0x92, al
.first:
    inc word [RESETS]
    print "rom92: reset through port 92h", 10
    in al, 0x92
    or al, 0x01
    out 0x92, al
    call spin
    print "rom92: FAIL no reset", 10
    exit_with 1
.done:
    exit_with 0

; Far longer than the reset takes to arrive (it comes between two slices).
spin:
    push ecx
    mov ecx, 0x00100000
.again:
    dec ecx
    jnz .again
    pop ecx
    ret

    COMMON_ROUTINES

    times 0xFFF0 - ($ - $$) db 0xFF
reset:
    jmp 0xF000:start
    times 0x10000 - ($ - $$) db 0xFF
