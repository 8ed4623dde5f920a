; Exceptions and interrupts from ring 3 with the IDT, the GDT, the TSS and the
; ring-0 stack on supervisor pages. The processor's own accesses while it
; delivers them (the gate, the descriptors, the ring-0 stack in the TSS, the
; frame) are supervisor accesses whatever the CPL (Intel SDM vol. 3, 4.6), so
; each event reaches its handler once: two #PF from REP MOVSD into an absent
; page, one from a load, a #GP from HLT and an INT 30h.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

RING3_LAYOUT
%define GDT_BASE 0x25000
%define STACK0 0x9F000          ; its page, 9E000h, is a supervisor page
%define STACK3 0x7F000
%define VICTIM 0x300000
%define VICTIM2 0x301000
%define PTE_OF(x) (PAGE_TABLE0 + ((x) >> 12) * 4)

start:
    BOOT_LOADER 4, real_mode

real_mode:
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    cld

    ; The first 4 MB identity-mapped, user and writable, but the system tables
    ; and the ring-0 stack (supervisor) and the two test pages (absent).
    IDENTITY_MAP PAGE_DIR, PAGE_TABLE0
    and dword [PTE_OF(TSS_BASE)], ~4
    and dword [PTE_OF(IDT_BASE)], ~4
    and dword [PTE_OF(GDT_BASE)], ~4
    and dword [PTE_OF(STACK0 - 0x1000)], ~4
    mov dword [PTE_OF(VICTIM)], 0
    mov dword [PTE_OF(VICTIM2)], 0

    ; The GDT moves to its supervisor page.
    mov esi, gdt
    mov edi, GDT_BASE
    mov ecx, gdt_end - gdt
    rep movsb
    lgdt [gdt_pointer_moved]

    mov edi, IDT_BASE
    mov ecx, 0x32 * 2
    xor eax, eax
    rep stosd
    mov eax, page_fault
    mov ebx, 14
    mov edx, 0x8E00
    call set_gate
    mov eax, general_protection
    mov ebx, 13
    call set_gate
    mov eax, int30_handler
    mov ebx, 0x30
    mov edx, 0xEE00
    call set_gate
    mov eax, int31_handler
    mov ebx, 0x31
    call set_gate
    lidt [idt_pointer]

    RING0_TSS TSS_BASE, STACK0, DATA0, TSS_SEL

    PAGING_ON PAGE_DIR
    IRET_TO_RING3 STACK3, ring3_code

ring3_code:
    mov ax, DATA3
    mov ds, ax
    mov es, ax
    mov esi, pattern
    mov edi, VICTIM + 0x20
    mov ecx, 4
    rep movsd
    int 0x30                    ; the handler makes VICTIM absent again
    mov esi, pattern
    mov edi, VICTIM + 0x40
    mov ecx, 4
    rep movsd
    hlt                         ; privileged: #GP, skipped by the handler
    mov eax, [VICTIM2]
    mov eax, [VICTIM + 0x4C]
    int 0x31

finish:
    mov ax, DATA0
    mov ds, ax
    mov esp, STACK0
    print32 "#PF "
    mov eax, [pf_count]
    call hex32
    print32 ", #GP "
    mov eax, [gp_count]
    call hex32
    print32 ", INT 30h "
    mov eax, [int30_count]
    call hex32
    print32 ", last copied dword "
    mov eax, [VICTIM + 0x4C]
    call hex32
    print32 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

SET_GATE_ROUTINE IDT_BASE, CODE0

page_fault:
    push eax
    push ds
    mov ax, DATA0
    mov ds, ax
    inc dword [pf_count]
    print32 "#PF error "
    mov eax, [esp + 8]
    call hex32
    print32 " at "
    mov eax, cr2
    call hex32
    print32 10
    push ebx
    mov ebx, eax
    shr ebx, 12
    and eax, 0xFFFFF000
    or eax, 7
    mov [PAGE_TABLE0 + ebx * 4], eax
    pop ebx
    pop ds
    pop eax
    add esp, 4
    iretd

general_protection:
    push ds
    push eax
    mov ax, DATA0
    mov ds, ax
    inc dword [gp_count]
    pop eax
    pop ds
    add esp, 4
    inc dword [esp]             ; past the HLT
    iretd

int30_handler:
    push ds
    push eax
    mov ax, DATA0
    mov ds, ax
    inc dword [int30_count]
    mov dword [PTE_OF(VICTIM)], 0
    mov eax, cr3
    mov cr3, eax
    pop eax
    pop ds
    iretd

int31_handler:
    jmp finish

PM32_ROUTINES

pattern: dd 0x11111111, 0x22222222, 0x33333333, 0x44444444

align 4
pf_count: dd 0
gp_count: dd 0
int30_count: dd 0

    RING3_GDT TSS_BASE
gdt_pointer_moved:
    dw gdt_end - gdt - 1
    dd GDT_BASE
idt_pointer:
    dw 0x32 * 8 - 1
    dd IDT_BASE

    times 5 * 512 - ($ - $$) db 0
