; Near CALL and RET with PUSH and POP around them, in 16-bit real mode; eleven
; instructions per pass, four of them in the called routine.
bits 16
org 0x7C00

%include "bench.inc"

; -DSMALL: a few passes, few enough to count one by one (run-guest.sh
; --verify-counts).
%ifdef SMALL
%define PASSES 1000
%endif
%ifndef PASSES
%define PASSES 15000000
%endif

start:
    cli                         ; setup: 5 instructions
    xor ax, ax
    xor dx, dx
    mov di, sp                  ; the stack must end where it began
    mov ebp, PASSES
pass:
    push ax
    push si
    call worker
    pop si
    pop ax
    dec ebp
    jnz pass
    cmp dx, PASSES & 0xFFFF     ; check: 4 instructions
    jne fail
    cmp sp, di
    jne fail
    finish

worker:
    push bx
    inc dx
    pop bx
    ret

    image_end 5 + 11 * PASSES + 4 + 2
