; The single-step trap in the interrupt shadow (Intel SDM vol. 3, 6.8.3; vol.
; 2, STI, MOV and POP): under the trap flag, STI, MOV SS and POP SS step
; together with the instruction after them, so the first trap after each comes
; one instruction later. Each case prints PASS or FAIL with the address the
; trap handler saw. (The full core never acts on the trap flag: it runs only
; on the cores that single-step.)
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 2, main

main:
    mov word [1 * 4], trap_handler
    mov word [1 * 4 + 2], 0
    cli
    mov al, 0xFF                ; no interrupt but the traps
    out 0x21, al

.mov_ss:
    ; The trap flag set by POPF: the first trap follows the instruction after
    ; POPF, here MOV SS together with the load of SP after it.
    mov ax, ss
    mov dx, sp
    call trap_flags
    popf
    mov ss, ax
    mov sp, dx
after_mov_ss:
    nop
    mov ax, after_mov_ss
    mov bx, [trap_ip]
    mov si, .mov_ss_text
    call report
    jmp .pop_ss
.mov_ss_text: db "mov ss, mov sp under the trap flag: trap at ", 0

.pop_ss:
    mov dx, sp
    push ss
    call trap_flags
    popf
    pop ss
    mov sp, dx
after_pop_ss:
    nop
    mov ax, after_pop_ss
    mov bx, [trap_ip]
    mov si, .pop_ss_text
    call report
    jmp .sti_trap
.pop_ss_text: db "pop ss, mov sp under the trap flag: trap at ", 0

.sti_trap:
    cli
    call trap_flags
    popf
    sti
    nop
after_sti_trap:
    cli
    mov ax, after_sti_trap
    mov bx, [trap_ip]
    mov si, .sti_trap_text
    call report
    exit_with 0
.sti_trap_text: db "sti, nop under the trap flag: trap at ", 0

; Pushes the flags with TF set, for the POPF that follows (keeps AX and DX).
trap_flags:
    pop bx                      ; the return address
    pushf
    push bp
    mov bp, sp
    or word [bp + 2], 0x0100
    pop bp
    jmp bx

; CS:SI the case's name, AX the address wanted, BX the address seen.
report:
    cmp ax, bx
    jne .fail
    print "PASS "
    call common_puts
    print_hex16 bx
    print 10
    ret
.fail:
    print "FAIL "
    call common_puts
    print_hex16 bx
    print ", wanted "
    print_hex16 ax
    print 10
    exit_with 1

; The first trap records where it struck and clears TF in the flags it returns
; with.
trap_handler:
    push bp
    mov bp, sp
    push ax
    mov ax, [bp + 2]
    mov [trap_ip], ax
    and word [bp + 6], 0xFEFF
    pop ax
    pop bp
    iret

trap_ip: dw 0

    times 3 * 512 - ($ - $$) db 0
