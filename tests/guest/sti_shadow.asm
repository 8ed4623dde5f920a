; The interrupt shadow of STI with a timer interrupt already waiting (Intel
; SDM vol. 2, STI): with IF clear the program waits until the interrupt
; controller holds a timer request, then executes STI. The interrupt must
; arrive only after the instruction that follows STI. Prints PASS or FAIL with
; the address the handler saw.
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

    ; STI with a timer request waiting: one more instruction first.
    call wait_for_request
    sti
    mov bx, 1
after_sti:
    cli
    mov ax, after_sti
    mov bx, [return_ip]
    mov si, .sti_text
    call report
    exit_with 0
.sti_text: db "sti with a timer request waiting: interrupted at ", 0

; Waits with IF clear until the controller's request register holds IRQ 0.
wait_for_request:
    cli
    mov al, 0x0A                ; OCW3: read the IRR
    out 0x20, al
.poll:
    in al, 0x20
    test al, 1
    jz .poll
    ret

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

timer_handler:
    push bp
    mov bp, sp
    push ax
    mov ax, [bp + 2]
    mov [return_ip], ax
    mov al, 0x20
    out 0x20, al
    pop ax
    pop bp
    iret

return_ip: dw 0

    times 3 * 512 - ($ - $$) db 0
