; The interrupt shadow with a timer interrupt already waiting (Intel SDM vol. 2,
; STI; vol. 3, 6.8.3): with IF clear the program waits until the interrupt
; controller holds a timer request, then sets IF. The interrupt must arrive
; only after the instruction that follows STI, and after MOV SS or POP SS only
; after the instruction after them as well. The handler records where it
; interrupted.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 2, main

main:
    mov word [8 * 4], timer_handler
    mov word [8 * 4 + 2], 0
    mov al, 0xFE                ; only the timer
    out 0x21, al

    ; STI, then one instruction.
    call wait_for_request
    sti
    mov bx, 1
after_sti:
    nop
    cli
    mov ax, after_sti
    mov si, .sti_text
    call report
    jmp .mov_ss
.sti_text: db "sti: ", 0

.mov_ss:
    ; STI, MOV SS and the load of SP after it: the interrupt comes after both.
    call wait_for_request
    mov ax, ss
    mov dx, sp
    sti
    mov ss, ax
    mov sp, dx
after_mov_ss:
    nop
    cli
    mov ax, after_mov_ss
    mov si, .mov_ss_text
    call report
    jmp .pop_ss
.mov_ss_text: db "sti, mov ss: ", 0

.pop_ss:
    call wait_for_request
    mov dx, sp
    push ss
    sti
    pop ss
    mov sp, dx
after_pop_ss:
    nop
    cli
    mov ax, after_pop_ss
    mov si, .pop_ss_text
    call report
    exit_with 0
.pop_ss_text: db "sti, pop ss: ", 0

; Waits with IF clear until the controller's request register holds IRQ 0.
wait_for_request:
    mov byte [interrupted], 0
    cli
    mov al, 0x0A                ; OCW3: read the IRR
    out 0x20, al
.poll:
    in al, 0x20
    test al, 1
    jz .poll
    ret

; CS:SI the case's name, AX where the interrupt should have come: prints PASS
; or FAIL with the address the handler saw.
report:
    push si
    call common_puts
    pop si
    cmp byte [interrupted], 1
    jne .fail
    cmp ax, [return_ip]
    jne .fail
    print "PASS interrupted at "
    print_hex16 [return_ip]
    print 10
    ret
.fail:
    print "FAIL interrupted at "
    print_hex16 [return_ip]
    print ", wanted "
    print_hex16 ax
    print 10
    exit_with 1

timer_handler:
    push bp
    mov bp, sp
    push ax
    mov ax, [bp + 2]
    mov [return_ip], ax
    inc byte [interrupted]
    mov al, 0x20
    out 0x20, al
    pop ax
    pop bp
    iret

interrupted: db 0
return_ip: dw 0

    times 3 * 512 - ($ - $$) db 0
