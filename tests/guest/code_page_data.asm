; Data and a stack on the page of the running code, as a COM program or a boot
; sector has them: a loop keeps byte, word and dword counters between its own
; instructions and pushes and pops with the stack just below them. Each store
; beside the instructions must be kept (none lost, none taken for a change of
; code), and the one store onto an instruction that has run before, half-way
; through, must still change what runs: from there on each pass adds 2 to DX
; instead of 1. A jump between the store and that instruction lets a core with
; an instruction queue see the new byte as well.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 1, main

main:
    xor dx, dx
    mov cx, 1000
pass:
    inc byte [count8]
    add word [count16], 3
    add dword [count32], 0x10001
    push cx
    push word [count16]
    pop ax
    pop cx
    mov [last], ax
    jmp over_data
count8:  db 0
count16: dw 0
count32: dd 0
last:    dw 0
over_data:
    cmp cx, 500
    jne same_code
    mov byte [patched + 2], 2   ; the imm8 of the ADD below
same_code:
    jmp patched
patched:
    add dx, 1
    loop pass

    print "count8 "
    print_hex8 [count8]
    print " count16 "
    print_hex16 [count16]
    print " count32 "
    print_hex16 [count32 + 2]
    print_hex16 [count32]
    print " last "
    print_hex16 [last]
    print " dx "
    print_hex16 dx
    print 10
    exit_with 0

    times 1024 - ($ - $$) db 0
