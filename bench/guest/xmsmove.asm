; XMS moves of 1 MB: the driver entry's function 0Bh copying the first
; megabyte into a 1024 KB block, 100 times (the host time per move is the
; time over 100). Seven instructions per pass (MOV, CALL FAR, the entry's
; JMP over its NOPs, the callback instruction, RETF, DEC, JNZ).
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
    cli                         ; setup: 20 instructions
    mov al, 0xFF
    out 0x21, al
    xor ax, ax
    mov ds, ax
    mov ax, 0x4310              ; the driver entry
    int 0x2F
    mov [entry], bx
    mov [entry + 2], es
    mov dx, 1024
    mov ah, 0x09                ; a 1 MB block
    call far [entry]
    mov [record + 10], dx
    mov si, record
    mov ebp, PASSES
pass:
    mov ah, 0x0B
    call far [entry]
    dec ebp
    jnz pass
    cmp ax, 1                   ; check: 2 instructions
    jne fail
    finish

entry: dd 0
record:
    dd 0x100000                 ; length
    dw 0                        ; source: conventional memory
    dd 0                        ; 0000:0000
    dw 0                        ; destination handle
    dd 0                        ; offset 0

    image_end 20 + 7 * PASSES + 2 + 2
