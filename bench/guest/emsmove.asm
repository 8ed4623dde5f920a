; EMS moves of 1 MB: int 67h AX=5700h copying the first megabyte into a
; 64-page handle, 100 times (the host time per move is the time over 100).
; Six instructions per pass (MOV, INT, the callback instruction, IRET, DEC,
; JNZ).
bits 16
org 0x7C00

%include "bench.inc"

%ifdef SMALL
%define PASSES 2
%endif
%ifndef PASSES
%define PASSES 100
%endif

start:
    cli                         ; setup: 13 instructions
    mov al, 0xFF
    out 0x21, al
    xor ax, ax
    mov ds, ax
    mov bx, 64
    mov ah, 0x43                ; 64 pages: 1 MB
    int 0x67
    mov [region + 0x0C], dx
    mov si, region
    mov ebp, PASSES
pass:
    mov ax, 0x5700
    int 0x67
    dec ebp
    jnz pass
    test ah, ah                 ; check: 2 instructions
    jnz fail
    finish

region:
    dd 0x100000                 ; length
    db 0                        ; source: conventional
    dw 0, 0, 0                  ; handle, offset, segment 0000h
    db 1                        ; destination: expanded
    dw 0, 0, 0                  ; handle, offset, logical page 0

    image_end 13 + 6 * PASSES + 2 + 2
