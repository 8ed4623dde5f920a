; 32-bit integer loop in flat protected mode: a load, register ALU, a shift, a
; store, a counter and a conditional jump; eight instructions per pass.
bits 16
org 0x7C00

%include "bench.inc"

; -DSMALL: a few passes, few enough to count one by one (run-guest.sh
; --verify-counts).
%ifdef SMALL
%define PASSES 1000
%endif
%ifndef PASSES
%define PASSES 25000000
%endif

start:
    cli                         ; setup: 16 instructions
    xor ax, ax
    mov ds, ax
    lgdt [gdt_pointer]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp 0x08:flat

bits 32
flat:
    mov ax, 0x10
    mov ds, ax
    mov es, ax
    mov ebx, 0x10000            ; the words the loop reads and writes
    xor ecx, ecx
    xor edx, edx
    xor edi, edi
    mov ebp, PASSES
pass:
    mov eax, [ebx]
    add eax, ecx
    xor edx, eax
    shl edx, 3
    mov [ebx + 4], edx
    inc ecx
    dec ebp
    jnz pass
    cmp ecx, PASSES             ; check: 2 instructions
    jne fail
    finish

    align 8
gdt:
    dq 0
    dq 0x00CF9A000000FFFF       ; 08h: flat 32-bit code
    dq 0x00CF92000000FFFF       ; 10h: flat data
gdt_pointer:
    dw gdt_pointer - gdt - 1
    dd gdt

    image_end 16 + 8 * PASSES + 2 + 2
