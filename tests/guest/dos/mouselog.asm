; A mouse event routine that logs its calls. CX is the event mask given to
; int 33h AX=0Ch, DX the number of timer periods (counter 0 reloads, 55 ms
; each) to wait with interrupts on while the host moves and clicks; then the
; routine is removed and every call it got is printed, oldest first:
;   "AX=hhhh BX=hhhh CX=hhhh DX=hhhh SI=hhhh DI=hhhh"
%include "dos.inc"
%include "pit_wait.inc"

MAX_CALLS equ 16

    push dx
    mov ax, 0x000C
    mov dx, routine
    push cs
    pop es
    int 0x33
    pop cx
    sti
    call wait_periods
    mov ax, 0x000C
    xor cx, cx
    xor dx, dx
    int 0x33
    mov cx, [calls]
    mov si, log
.print:
    test cx, cx
    jz .done
    print "AX="
    print_hex16 [si]
    print " BX="
    print_hex16 [si + 2]
    print " CX="
    print_hex16 [si + 4]
    print " DX="
    print_hex16 [si + 6]
    print " SI="
    print_hex16 [si + 8]
    print " DI="
    print_hex16 [si + 10]
    newline
    add si, 12
    dec cx
    jmp near .print
.done:
    retf

; Called far by the driver's IRQ 12 handler, which keeps every register.
routine:
    mov bp, [cs:calls]
    cmp bp, MAX_CALLS
    jae .full
    inc word [cs:calls]
    imul bp, bp, 12
    mov [cs:log + bp], ax
    mov [cs:log + bp + 2], bx
    mov [cs:log + bp + 4], cx
    mov [cs:log + bp + 6], dx
    mov [cs:log + bp + 8], si
    mov [cs:log + bp + 10], di
.full:
    retf

PIT_WAIT_ROUTINES
COMMON_ROUTINES

calls: dw 0
log: times MAX_CALLS * 12 db 0
