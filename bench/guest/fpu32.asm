; x87 loop in flat protected mode: a 64-bit load, a multiply, an add between
; registers, a 64-bit store, an integer load and store, a compare with
; memory whose status word goes to the flags through AX (FNSTSW AX, SAHF)
; and a conditional jump, then the counter; twelve instructions per pass.
bits 16
org 0x7C00

%include "bench.inc"

; -DSMALL: a few passes, few enough to count one by one (run-guest.sh
; --verify-counts).
%ifdef SMALL
%define PASSES 1000
%endif
%ifndef PASSES
%define PASSES 5000000
%endif

DATA equ 0x10000

start:
    cli                         ; setup: 18 instructions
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
    mov ebx, DATA
    mov dword [ebx], 0          ; the double 0.5 at +0
    mov dword [ebx + 4], 0x3FE00000
    mov dword [ebx + 16], 12345 ; the integer at +16
    mov ebp, PASSES
    fninit
    fld1
pass:
    fld qword [ebx]             ; 0.5, over 1.0
    fmul st0, st0               ; 0.25
    fadd st0, st1               ; 1.25
    fstp qword [ebx + 8]
    fild dword [ebx + 16]
    fistp dword [ebx + 20]
    fcom qword [ebx + 8]        ; 1.0 against 1.25: below, CF after SAHF
    fnstsw ax
    sahf
    jae fail
    dec ebp
    jnz pass
    cmp dword [ebx + 20], 12345 ; check: 4 instructions
    jne fail
    cmp dword [ebx + 12], 0x3FF40000 ; the high half of 1.25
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

    image_end 18 + 12 * PASSES + 4 + 2
