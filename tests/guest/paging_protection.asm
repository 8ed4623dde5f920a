; Page protection, error codes and the accessed and dirty bits, walked over
; every combination the protection table of the Intel SDM (vol. 3, 4.6 and
; 4.7) distinguishes: directory and table entry each not present (00) or
; present with R/W and U/S clear or set (01, 03, 05, 07), times a read, a
; write, or a read then a write, times CPL 0 and CPL 3. Each case starts with
; A and D clear in both entries and a fresh TLB (CR3 reloaded).
;
; The page-fault handler logs the error code, CR2 and both entries as it finds
; them, then repairs one level: a directory entry that is not present gets P,
; R/W and U/S; otherwise both entries get them. It reloads CR3 and returns, so
; the access is retried (and may fault again on the table entry). A line:
;
;   pde PP pte TT <access> cpl N: [#PF EE at CR2 (PP TT)]... then PP TT
;
; with the entries' low bytes (P 01, R/W 02, U/S 04, A 20, D 40) as each fault
; found them and after the access has completed. Then the same for the system
; instructions with a memory operand (SGDT ... INVLPG) at CPL 0 on a page whose
; table entry is not present.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

RING3_LAYOUT
%define TEST_TABLE 0x25000
%define TEST_FRAME 0x26000
%define STACK0 0x9F000
%define STACK3 0x7F000
%define TEST_LINEAR 0x800120      ; directory entry 2, table entry 0
%define PDE_SLOT (PAGE_DIR + 2 * 4)
%define PTE_SLOT TEST_TABLE
%define LOG_LIMIT 4

start:
    BOOT_LOADER 6, real_mode

real_mode:
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    cld

    ; The first 4 MB identity-mapped, user and writable.
    IDENTITY_MAP PAGE_DIR, PAGE_TABLE0
    mov edi, TEST_TABLE
    mov ecx, 1024
    xor eax, eax
    rep stosd

    ; Every vector reports itself as unexpected, but #PF and INT 30h (the way
    ; back from ring 3).
    xor ebx, ebx
.gates:
    mov eax, unexpected
    mov edx, 0x8E00
    call set_gate
    inc ebx
    cmp ebx, 0x31
    jne .gates
    mov eax, page_fault
    mov ebx, 14
    call set_gate
    mov eax, back_to_ring0
    mov ebx, 0x30
    mov edx, 0xEE00
    call set_gate
    lidt [idt_pointer]

    ; ESP0 is set each time ring 3 is entered (run_ring3).
    RING0_TSS TSS_BASE, 0, DATA0, TSS_SEL

    PAGING_ON PAGE_DIR

    ; for pde, pte in the five kinds; for access in read, write, read+write;
    ; for cpl in 0, 3
    mov dword [pde_index], 0
.next_pde:
    mov dword [pte_index], 0
.next_pte:
    mov dword [access], 1
.next_access:
    mov dword [cpl], 0
.next_cpl:
    call run_case
    add dword [cpl], 3
    cmp dword [cpl], 6
    jne .next_cpl
    inc dword [access]
    cmp dword [access], 4
    jne .next_access
    inc dword [pte_index]
    cmp dword [pte_index], 5
    jne .next_pte
    inc dword [pde_index]
    cmp dword [pde_index], 5
    jne .next_pde

    ; The system instructions with a memory operand, at CPL 0, on the test
    ; page with its table entry not present: which of them read it, which
    ; write it, and INVLPG, which touches no memory.
    mov dword [system_index], 0
.next_system:
    mov dword [PDE_SLOT], TEST_TABLE | 7
    mov dword [PTE_SLOT], TEST_FRAME
    mov eax, cr3
    mov cr3, eax
    mov dword [fault_count], 0
    ; What the loads find there: the current GDTR or IDTR, or MSW.
    mov ebx, [system_index]
    mov eax, [system_steps + ebx * 8]
    mov esi, [system_steps + ebx * 8 + 4]
    call puts32
    print32 ":"
    sgdt [TEST_FRAME + 0x120]
    sidt [TEST_FRAME + 0x130]
    smsw [TEST_FRAME + 0x140]
    call eax
    call report
    inc dword [system_index]
    cmp dword [system_index], SYSTEM_STEPS
    jne .next_system

    print32 "done", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

run_case:
    mov ebx, [pde_index]
    movzx eax, byte [entry_kinds + ebx]
    or eax, TEST_TABLE
    mov [PDE_SLOT], eax
    mov ebx, [pte_index]
    movzx eax, byte [entry_kinds + ebx]
    or eax, TEST_FRAME
    mov [PTE_SLOT], eax
    mov eax, cr3
    mov cr3, eax
    mov dword [fault_count], 0

    print32 "pde "
    mov ebx, [pde_index]
    mov al, [entry_kinds + ebx]
    call hex8
    print32 " pte "
    mov ebx, [pte_index]
    mov al, [entry_kinds + ebx]
    call hex8
    mov ebx, [access]
    mov esi, [access_names + ebx * 4]
    call puts32
    print32 " cpl "
    mov eax, [cpl]
    add al, '0'
    out DEBUG_PORT, al
    print32 ":"

    mov ecx, [access]
    cmp dword [cpl], 0
    jne .ring3
    call do_access
    jmp report
.ring3:
    call run_ring3
    ; fall through

; The faults the handler logged, then both entries as they are now.
report:
    mov ecx, [fault_count]
    cmp ecx, LOG_LIMIT
    jbe .log
    mov ecx, LOG_LIMIT
.log:
    mov ebx, fault_log
    jecxz .after
.fault:
    print32 " #PF "
    mov al, [ebx]
    call hex8
    print32 " at "
    mov eax, [ebx + 4]
    call hex32
    print32 " ("
    mov al, [ebx + 8]
    call hex8
    print32 " "
    mov al, [ebx + 12]
    call hex8
    print32 ")"
    add ebx, 16
    loop .fault
.after:
    print32 " then "
    mov al, [PDE_SLOT]
    call hex8
    print32 " "
    mov al, [PTE_SLOT]
    call hex8
    print32 10
    ret

; The system instructions on the test page; each puts back what it changed.
%define PAGE_OFFSET(x) (TEST_LINEAR - 0x120 + x)
sys_sgdt:
    sgdt [PAGE_OFFSET(0x120)]
    ret
sys_sidt:
    sidt [PAGE_OFFSET(0x120)]
    ret
sys_smsw:
    smsw [PAGE_OFFSET(0x120)]
    ret
sys_sldt:
    sldt [PAGE_OFFSET(0x120)]
    ret
sys_str:
    str [PAGE_OFFSET(0x120)]
    ret
sys_lgdt:
    lgdt [PAGE_OFFSET(0x120)]
    ret
sys_lidt:
    lidt [PAGE_OFFSET(0x130)]
    ret
sys_lmsw:
    lmsw [PAGE_OFFSET(0x140)]
    ret
sys_invlpg:
    invlpg [PAGE_OFFSET(0x120)]
    ret

; ECX bit 0: read the test dword; bit 1: then write it.
do_access:
    test cl, 1
    jz .write
    mov eax, [TEST_LINEAR]
.write:
    test cl, 2
    jz .done
    mov [TEST_LINEAR], eax
.done:
    ret

; do_access at CPL 3: the ring-0 stack of the TSS is this one, so INT 30h from
; ring 3 returns here.
run_ring3:
    mov [TSS_BASE + 4], esp
    IRET_TO_RING3 STACK3, ring3_code
ring3_code:
    mov ax, DATA3
    mov ds, ax
    mov es, ax
    call do_access
    int 0x30

back_to_ring0:
    mov ax, DATA0
    mov ds, ax
    mov es, ax
    add esp, 20                 ; the ring-3 frame: EIP, CS, EFLAGS, ESP, SS
    ret

page_fault:
    push eax
    push ebx
    push ds
    mov ax, DATA0
    mov ds, ax
    mov ebx, [fault_count]
    inc dword [fault_count]
    cmp ebx, LOG_LIMIT
    jae .repair
    shl ebx, 4
    add ebx, fault_log
    mov eax, [esp + 12]
    mov [ebx], eax
    mov eax, cr2
    mov [ebx + 4], eax
    mov eax, [PDE_SLOT]
    mov [ebx + 8], eax
    mov eax, [PTE_SLOT]
    mov [ebx + 12], eax
.repair:
    test byte [PDE_SLOT], 1
    jz .directory
    or byte [PTE_SLOT], 7
.directory:
    or byte [PDE_SLOT], 7
    mov eax, cr3
    mov cr3, eax
    pop ds
    pop ebx
    pop eax
    add esp, 4                  ; the error code
    iretd

unexpected:
    mov ax, DATA0
    mov ds, ax
    print32 10, "unexpected exception", 10
    mov al, 1
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

SET_GATE_ROUTINE IDT_BASE, CODE0

; AL as two hex digits.
hex8:
    push eax
    shl eax, 24
    push ecx
    mov ecx, 2
.digit:
    rol eax, 4
    push eax
    and al, 0x0F
    add al, '0'
    cmp al, '9'
    jbe .out
    add al, 'A' - '0' - 10
.out:
    out DEBUG_PORT, al
    pop eax
    loop .digit
    pop ecx
    pop eax
    ret

PM32_ROUTINES

entry_kinds: db 0x00, 0x01, 0x03, 0x05, 0x07
align 4
access_names: dd 0, read_name, write_name, both_name
read_name: db " read", 0
write_name: db " write", 0
both_name: db " read+write", 0

align 4
system_steps:
    dd sys_sgdt, sgdt_name, sys_sidt, sidt_name, sys_smsw, smsw_name
    dd sys_sldt, sldt_name, sys_str, str_name
    dd sys_lgdt, lgdt_name, sys_lidt, lidt_name, sys_lmsw, lmsw_name
    dd sys_invlpg, invlpg_name
SYSTEM_STEPS equ ($ - system_steps) / 8
sgdt_name: db "sgdt m", 0
sidt_name: db "sidt m", 0
smsw_name: db "smsw m16", 0
sldt_name: db "sldt m16", 0
str_name: db "str m16", 0
lgdt_name: db "lgdt m", 0
lidt_name: db "lidt m", 0
lmsw_name: db "lmsw m16", 0
invlpg_name: db "invlpg m", 0

align 4
system_index: dd 0
pde_index: dd 0
pte_index: dd 0
access: dd 0
cpl: dd 0
fault_count: dd 0
fault_log: times LOG_LIMIT * 4 dd 0

    RING3_GDT TSS_BASE
idt_pointer:
    dw 0x31 * 8 - 1
    dd IDT_BASE

    times 7 * 512 - ($ - $$) db 0
