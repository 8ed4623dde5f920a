; 32-bit integer work in flat protected mode, unrolled: a body of 1024 moves,
; ALU operations, shifts and memory operands (64 copies of 16 instructions)
; runs between two jumps, so the jumps cost next to nothing. The boot sector
; has no room for the body: it builds it at 20000h from one copy with
; REP MOVSB, then runs it PASSES times.
bits 16
org 0x7C00

%include "bench.inc"

; -DSMALL: a few passes, few enough to count one by one (run-guest.sh
; --verify-counts).
%ifdef SMALL
%define PASSES 20
%endif
%ifndef PASSES
%define PASSES 200000
%endif

BODY equ 0x20000
COPIES equ 64
PIECE_INSTRUCTIONS equ 16

start:
    cli                         ; setup: 8 instructions
    xor ax, ax
    mov ds, ax
    lgdt [gdt_pointer]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp 0x08:flat

bits 32
flat:
    mov ax, 0x10                ; 8 instructions
    mov ds, ax
    mov es, ax
    mov ebx, 0x10000            ; the words the body reads and writes
    mov dword [ebx + 12], 0     ; passes done
    mov edi, BODY
    mov edx, COPIES
    cld
copy:                           ; per copy: 4 + PIECE_LENGTH
    mov esi, piece
    mov ecx, PIECE_LENGTH
    rep movsb
    dec edx
    jnz copy
    mov esi, tail               ; 2 + TAIL_LENGTH
    mov ecx, TAIL_LENGTH
    rep movsb
    mov ebp, PASSES             ; 2
    jmp BODY

done:
    cmp dword [ebx + 12], PASSES ; check: 2 instructions
    jne fail
    finish

; One sixteenth of the body. EBX and EBP stay as they are.
piece:
    mov eax, [ebx]
    add eax, ecx
    xor edx, eax
    shl edx, 3
    mov [ebx + 4], edx
    sub esi, eax
    and eax, 0x0F0F0F0F
    or edi, eax
    add [ebx + 8], eax
    ror edi, 5
    lea ecx, [ecx + eax * 2 + 1]
    cmp eax, edx
    mov edx, [ebx + 8]
    sar edx, 1
    xor esi, edx
    inc ecx
piece_end:
PIECE_LENGTH equ piece_end - piece

; After the body: count the pass, go round again, or leave (3 instructions
; per pass, then 1).
tail:
    inc dword [ebx + 12]
    dec ebp
    db 0x0F, 0x85               ; jnz BODY
    dd -(COPIES * PIECE_LENGTH + 10)
    db 0xE9                     ; jmp done
    dd done - (BODY + COPIES * PIECE_LENGTH + 15)
tail_end:
TAIL_LENGTH equ tail_end - tail

    align 8
gdt:
    dq 0
    dq 0x00CF9A000000FFFF       ; 08h: flat 32-bit code
    dq 0x00CF92000000FFFF       ; 10h: flat data
gdt_pointer:
    dw gdt_pointer - gdt - 1
    dd gdt

    image_end 16 + COPIES * (4 + PIECE_LENGTH) + 2 + TAIL_LENGTH + 2 + PASSES * (COPIES * PIECE_INSTRUCTIONS + 3) + 1 + 2 + 2
