; REP STOSD fills 16 KB and REP MOVSD copies it to the next 16 KB, in 16-bit
; real mode with 32-bit operands. Each pass moves 2 x DWORDS dwords.
bits 16
org 0x7C00

%include "bench.inc"

; -DSMALL: a few passes, few enough to count one by one (run-guest.sh
; --verify-counts).
%ifdef SMALL
%define PASSES 2
%define DWORDS 1024
%endif
%ifndef PASSES
%define PASSES 20000
%endif
%ifndef DWORDS
%define DWORDS 4096
%endif

start:
    cli                         ; setup: 8 instructions
    mov ax, 0x2000
    mov ds, ax
    mov es, ax
    cld
    mov bp, PASSES
    mov eax, 0x12345678
    xor ebx, ebx
pass:
    xor di, di                  ; pass: 7 instructions plus the elements
    mov cx, DWORDS
    rep stosd
    xor si, si
    mov cx, DWORDS
    rep movsd
    inc eax
    dec bp
    jnz pass
    dec eax                     ; check: 3 instructions
    cmp [es:2 * DWORDS * 4 - 4], eax
    jne fail
    finish

    image_end 8 + PASSES * (7 + 2 * DWORDS) + 3 + 2
