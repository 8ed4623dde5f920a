; 16-bit real-mode mix: LODSW, ROL, read-modify-write and plain loads through
; segment overrides, masking, and LOOP; nine instructions per inner pass.
bits 16
org 0x7C00

%include "bench.inc"

; -DSMALL: a few passes, few enough to count one by one (run-guest.sh
; --verify-counts).
%ifdef SMALL
%define INNER 50
%define OUTER 10
%endif
%ifndef INNER
%define INNER 50000
%endif
%ifndef OUTER
%define OUTER 400
%endif

start:
    cli                         ; setup: 9 instructions
    mov ax, 0x1000
    mov ds, ax                  ; LODSW source
    mov ax, 0x2000
    mov es, ax                  ; read-modify-write target
    xor si, si
    xor di, di
    cld
    mov bp, OUTER
outer:
    mov cx, INNER               ; outer pass: 3 instructions around the inner loop
inner:
    lodsw
    rol ax, 3
    add [es:di], ax
    mov bx, ax
    and bx, 0x0FFE
    mov dx, [ss:bx + 0x1000]
    xor [es:di + 2], dx
    and si, 0x0FFE
    loop inner
    dec bp
    jnz outer
    test cx, cx                 ; check: 2 instructions
    jnz fail
    finish

    image_end 9 + OUTER * (3 + 9 * INNER) + 2 + 2
