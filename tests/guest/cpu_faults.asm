; Divide errors and BOUND through the program's own handlers, in real mode. Each
; handler counts, repairs the operand that caused the fault and returns to the
; faulting instruction, which then completes: the faults must be restartable,
; with the return address on the instruction itself.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 3, main

main:
    mov word [0 * 4], divide_handler
    mov word [0 * 4 + 2], 0
    mov word [5 * 4], bound_handler
    mov word [5 * 4 + 2], 0

    ; DIV CL with AX = 400h and CL = 2: the quotient 200h does not fit AL.
    mov ax, 0x0400
    mov cl, 2
    div cl                      ; the handler sets CL to 8
    print "div: AX="
    print_hex16 ax
    print 10

    ; IDIV CX with DX:AX = -32768 and CX = -1: +32768 does not fit AX.
    mov dx, 0xFFFF
    mov ax, 0x8000
    mov cx, 0xFFFF
    idiv cx                     ; the handler sets CX to 2
    print "idiv: AX="
    print_hex16 ax
    print " DX="
    print_hex16 dx
    print 10

    ; DIV by zero and AAM 0 (the handler cannot repair an immediate: it skips it).
    mov ax, 7
    xor bl, bl
    div bl                      ; the handler sets BL to 1
    print "div by 0: AX="
    print_hex16 ax
    print 10
    mov byte [skip_aam], 1
    mov al, 0x25
    aam 0                       ; skipped by the handler
    print "aam 0 skipped: AX="
    print_hex16 ax
    print 10

    ; BOUND AX,[limits] with AX = -1 against 0..10: vector 5.
    mov ax, 0xFFFF
    bound ax, [limits]          ; the handler sets AX to 10
    print "bound: AX="
    print_hex16 ax
    print 10
    bound ax, [limits]          ; inside the limits: no fault
    print "divide faults="
    print_hex8 [divide_count]
    print " bound faults="
    print_hex8 [bound_count]
    print 10
    exit_with 0

divide_handler:
    inc byte [divide_count]
    cmp byte [skip_aam], 0
    jne .skip
    mov cl, 8                   ; first DIV
    cmp byte [divide_count], 2
    jne .done
    mov cx, 2                   ; IDIV
.done:
    cmp byte [divide_count], 3
    jne .ret
    mov bl, 1
.ret:
    iret
.skip:
    mov byte [skip_aam], 0
    push bp
    mov bp, sp
    add word [bp + 2], 2        ; past D4 00
    pop bp
    iret

bound_handler:
    inc byte [bound_count]
    mov ax, 10
    iret

limits: dw 0, 10
divide_count: db 0
bound_count: db 0
skip_aam: db 0

    times 4 * 512 - ($ - $$) db 0
