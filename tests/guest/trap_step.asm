; Single-stepping a loop (Intel SDM vol. 3, 17.3.1.4): the trap flag, set by
; POPF, raises the debug exception after every instruction from the one after
; POPF on, until the POPF that clears it, which is still followed by a trap.
; The handler counts the traps and sums the addresses they return to; then
; the same loop runs again without the trap flag. Prints the count, the sum
; and the loop's result for both runs.
bits 16
org 0x7C00

%include "common.inc"

%define PASSES 5

start:
    BOOT_LOADER 2, main

main:
    mov word [1 * 4], trap_handler
    mov word [1 * 4 + 2], 0
    cli
    mov al, 0xFF                ; no interrupt but the traps
    out 0x21, al

    ; Under the trap flag: 4 instructions per pass, the setup and the POPF
    ; that ends it.
    call trap_flags
    popf
    call body
    pushf
    pop ax
    and ax, 0xFEFF
    push ax
    popf
after_step:
    print "traps "
    print_hex16 [trap_count]
    print ", return addresses sum to "
    print_hex16 [trap_sum]
    print ", loop gave "
    print_hex16 dx
    print 10

    ; Again without the trap flag, translated as any code.
    mov word [trap_count], 0
    call body
    print "without the trap flag: traps "
    print_hex16 [trap_count]
    print ", loop gave "
    print_hex16 dx
    print 10
    exit_with 0

; DX = the sum of CX over the passes, with two NOPs per pass.
body:
    mov cx, PASSES
    xor dx, dx
.pass:
    nop
    add dx, cx
    nop
    loop .pass
    ret

; Pushes the flags with TF set, for the POPF that follows.
trap_flags:
    pop bx                      ; the return address
    pushf
    push bp
    mov bp, sp
    or word [bp + 2], 0x0100
    pop bp
    jmp bx

trap_handler:
    push bp
    mov bp, sp
    push ax
    inc word [trap_count]
    mov ax, [bp + 2]
    add [trap_sum], ax
    pop ax
    pop bp
    iret

trap_count: dw 0
trap_sum: dw 0

    times 3 * 512 - ($ - $$) db 0
