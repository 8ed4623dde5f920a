; Loops of one block each, ending in a conditional jump back to their first
; instruction, whose flags at the jump are set again before they are read on
; the way round. The flags after the loop (OF, SF, ZF, AF, PF, CF of the
; last pass) must be those of the loop's last flag-writing instructions: the
; INC or DEC that ends it, with the CF of the shift or ADC before it, or the
; CMP or SUB. One loop starts with an ADC that reads the CF kept across the
; DEC of the pass before.
bits 16
org 0x7C00

%include "common.inc"

%macro print_flags 1
    pushf
    pop ax
    and ax, 0x08D5
    print %1, " flags "
    print_hex16 ax
%endmacro

%macro print_hex32 1
    mov eax, %1
    ror eax, 16
    print_hex16 ax
    ror eax, 16
    print_hex16 ax
%endmacro

start:
    BOOT_LOADER 2, main

main:
    ; A: a load, ALU, a shift whose CF the INC and DEC keep, a store, DEC
    mov bx, words
    xor ecx, ecx
    mov edx, 0x456789AC
    mov ebp, 6
    jmp a_top
a_top:
    mov eax, [bx]
    add eax, ecx
    xor edx, eax
    shl edx, 3
    mov [bx + 4], edx
    inc ecx
    dec ebp
    jnz a_top
    print_flags "A"
    print " edx "
    print_hex32 edx
    print 10

    ; B: INC and CMP of 16-bit registers
    xor cx, cx
    xor dx, dx
    jmp b_top
b_top:
    add dx, cx
    inc cx
    cmp cx, 7
    jne b_top
    print_flags "B"
    print " dx "
    print_hex16 dx
    print 10

    ; C: the last shift's CF under the INC that ends the loop
    mov ecx, -4
    mov eax, 0x10000000
    jmp c_top
c_top:
    shl eax, 1
    inc ecx
    jnz c_top
    print_flags "C"
    print 10

    ; D: the CF of ADC under the DEC
    mov ecx, 4
    mov edx, 1
    mov eax, 0xC0000000
    mov ebx, 0x50000000
    jmp d_top
d_top:
    add eax, ebx
    adc edx, -1
    dec ecx
    jnz d_top
    print_flags "D"
    print " edx "
    print_hex32 edx
    print 10

    ; E: an ADC first in the loop reads the CF its own pass before left
    mov ecx, 4
    xor eax, eax
    stc
    jmp e_top
e_top:
    adc eax, 0xFFFFFFFF
    dec ecx
    jnz e_top
    mov ebx, eax
    print_flags "E"
    print " eax "
    print_hex32 ebx
    print 10

    ; F: SUB of a 16-bit register and JNS
    mov si, 10
    jmp f_top
f_top:
    sub si, 3
    jns f_top
    print_flags "F"
    print " si "
    print_hex16 si
    print 10

    ; H: the CF of the shift on the way out, under an INC after the loop,
    ; which sets all the others again
    mov ecx, 3
    mov eax, 0x20000000
    xor edi, edi                ; CF clear, in a record of its own
    jmp h_top
h_top:
    shl eax, 1
    dec ecx
    jnz h_top
    inc edx
    print_flags "H"
    print 10
    exit_with 0

    align 4
words:
    dd 0x9ABCDEF1, 0
