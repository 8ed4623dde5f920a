; EMS mapping calls: int 67h AH=44h (map logical page 0 of a 4-page handle
; into frame page 0), 100,000 times: the road through the int 67h stub, the
; function table, the four low-page remaps and the one TLB flush per call.
; Six instructions per pass (MOV, INT, the callback instruction, IRET, DEC,
; JNZ).
bits 16
org 0x7C00

%include "bench.inc"

%ifdef SMALL
%define PASSES 1000
%endif
%ifndef PASSES
%define PASSES 100000
%endif

start:
    cli                         ; setup: 10 instructions
    mov al, 0xFF
    out 0x21, al
    mov bx, 4
    mov ah, 0x43                ; a handle of 4 pages
    int 0x67
    xor bx, bx
    mov ebp, PASSES
pass:
    mov ax, 0x4400
    int 0x67
    dec ebp
    jnz pass
    test ah, ah                 ; check: 2 instructions
    jnz fail
    finish

    image_end 10 + 6 * PASSES + 2 + 2
