; Real-mode software interrupt round trip: INT 60h to a guest handler that
; counts and returns with IRET; five instructions per pass.
bits 16
org 0x7C00

%include "bench.inc"

; -DSMALL: a few passes, few enough to count one by one (run-guest.sh
; --verify-counts).
%ifdef SMALL
%define PASSES 1000
%endif
%ifndef PASSES
%define PASSES 20000000
%endif

start:
    cli                         ; setup: 7 instructions
    xor ax, ax
    mov ds, ax
    mov word [0x60 * 4], handler
    mov word [0x60 * 4 + 2], 0
    mov ebp, PASSES
    xor bx, bx
pass:
    int 0x60
    dec ebp
    jnz pass
    cmp bx, PASSES & 0xFFFF     ; check: 2 instructions
    jne fail
    finish

handler:
    inc bx
    iret

    image_end 7 + 5 * PASSES + 2 + 2
