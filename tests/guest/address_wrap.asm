; Addresses that wrap: a 32-bit effective address is computed modulo 2^32
; (Intel SDM vol. 1, 3.7.5: the sum of base, scaled index and displacement is
; truncated to the address size), and so is the instruction pointer that runs
; past FFFFFFFFh.
;
; Paging is on with every linear address mapped: the first 4 MB identity, every
; other directory entry one shared table onto the frames from 1 MB up (linear L
; is physical 100000h + (L AND 3FFFFFh)). Each memory form runs in a loop of 99
; passes, so that the first pass (a translator's slow way) and the later ones
; (its inline way) are both checked; each line prints what the passes left,
; read back through a plain [disp32] at the wrapped address.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

%define CODE0 0x08
%define DATA0 0x10
%define PAGE_DIR 0x20000
%define PAGE_TABLE0 0x21000
%define PAGE_TABLE_HIGH 0x22000
%define STACK0 0x9F000
%define FRAMES 0x100000
%define PASSES 99

start:
    BOOT_LOADER 4, real_mode

real_mode:
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    cld

    ; Directory: entry 0 the identity table, every other entry the shared one.
    mov edi, PAGE_DIR
    mov eax, PAGE_TABLE_HIGH | 3
    mov ecx, 1024
    rep stosd
    mov dword [PAGE_DIR], PAGE_TABLE0 | 3
    mov edi, PAGE_TABLE0
    mov eax, 3
    mov ecx, 1024
.map0:
    stosd
    add eax, 0x1000
    loop .map0
    mov edi, PAGE_TABLE_HIGH
    mov eax, FRAMES | 3
    mov ecx, 1024
.map_high:
    stosd
    add eax, 0x1000
    loop .map_high
    mov eax, PAGE_DIR
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000000
    mov cr0, eax
    jmp .paged
.paged:

    ; [index*4 + F8002000h]: a load, ECX = 4.
    mov dword [0xF8002010], 0x12345678
    xor esi, esi
    mov ecx, 4
    mov ebp, PASSES
.load_high:
    mov edx, [ecx * 4 + 0xF8002000]
    add esi, edx
    dec ebp
    jnz .load_high
    print32 "load [ecx*4+F8002000h]: "
    mov eax, esi
    call hex32
    print32 10

    ; The same form as a store of the pass count.
    mov dword [0xF8002014], 0
    mov ebp, PASSES
.store_high:
    mov [ecx * 4 + 0xF8002000], ebp
    add dword [0xF8002014], 1
    dec ebp
    jnz .store_high
    print32 "store [ecx*4+F8002000h]: "
    mov eax, [0xF8002010]
    call hex32
    print32 " "
    mov eax, [0xF8002014]
    call hex32
    print32 10

    ; Index * scale carrying past 32 bits with a small displacement:
    ; 40000400h * 4 + 1000h = 2000h.
    mov dword [0x2000], 0xCAFEF00D
    xor esi, esi
    mov ecx, 0x40000400
    mov ebp, PASSES
.load_carry:
    mov edx, [ecx * 4 + 0x1000]
    xor esi, edx
    dec ebp
    jnz .load_carry
    print32 "load [ecx*4+1000h], ECX=40000400h: "
    mov eax, esi
    call hex32
    print32 10

    ; Read-modify-write forms: FFFFF000h * 4 + 40404040h = 40400040h,
    ; 7FFFF001h * 8 + 40404040h = 403FC048h.
    mov byte [0x40400040], 0x01
    mov byte [0x403FC048], 0x00
    mov esi, 0xFFFFF000
    mov ebx, 0x7FFFF001
    mov ebp, PASSES
.modify:
    xor byte [esi * 4 + 0x40404040], 0x40
    add [ebx * 8 + 0x40404040], bl
    dec ebp
    jnz .modify
    print32 "xor [esi*4+40404040h], add [ebx*8+40404040h]: "
    movzx eax, byte [0x40400040]
    call hex32
    print32 " "
    movzx eax, byte [0x403FC048]
    call hex32
    print32 10

    ; Code at FFFFFFF8h: five INC EAX, then MOV ECX,imm32 whose immediate
    ; runs from FFFFFFFEh over the wrap to 00000001h, then JMP EBX at 2.
    mov dword [0xFFFFFFF8], 0x40404040
    mov dword [0xFFFFFFFC], 0xCAFEB940 ; inc eax, mov ecx, imm bytes 0 and 1
    mov word [0x00000000], 0xADDE      ; imm bytes 2 and 3
    mov word [0x00000002], 0xE3FF      ; jmp ebx
    xor eax, eax
    xor ecx, ecx
    mov ebx, .back32
    mov ebp, PASSES
.loop32:
    mov edx, 0xFFFFFFF8
    jmp edx
.back32:
    dec ebp
    jnz .loop32
    push ecx
    print32 "32-bit fetch past FFFFFFFFh: EAX="
    call hex32
    print32 " ECX="
    pop eax
    call hex32
    print32 10

    print32 "PASS", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

PM32_ROUTINES

FLAT_GDT

    times 5 * 512 - ($ - $$) db 0
