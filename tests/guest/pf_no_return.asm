; Page-fault handlers that never return to the faulting instruction, as DOS
; extenders and DPMI hosts have them when they end a faulting client: each
; round makes a page not present and touches it, and the handler maps the page
; again and goes on somewhere else. A thousand rounds each:
;   - a REP MOVSD into the page at CPL 0; the handler drops its frame (ESP
;     back to the top) and jumps to the next round;
;   - a load at CPL 0; the handler leaves its frame on the stack and jumps back
;     to the start of the round, which makes the page absent again first;
;   - a load at CPL 3; the handler's IRET returns to ring 3, to the next round
;     instead of the load.
; The CPU only runs the handler; the program goes on as the handler decides.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

RING3_LAYOUT
%define STACK0 0x9F000
%define STACK3 0x7F000
%define VICTIM 0x300000         ; the page made absent in every round
%define VICTIM_PTE (PAGE_TABLE0 + (VICTIM >> 12) * 4)
%define ROUNDS 1000

start:
    BOOT_LOADER 4, real_mode

real_mode:
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    cld

    ; The first 4 MB identity-mapped, user and writable.
    IDENTITY_MAP PAGE_DIR, PAGE_TABLE0

    IDT_ONE_GATE IDT_BASE, 14, page_fault, CODE0
    lidt [idt_pointer]
    RING0_TSS TSS_BASE, STACK0, DATA0, TSS_SEL

    PAGING_ON PAGE_DIR

    mov dword [resume], copy_round
copy_round:
    mov esp, STACK0
    cmp dword [faults], ROUNDS
    je copy_done
    call make_absent
    mov esi, pattern
    mov edi, VICTIM + 0x10
    mov ecx, 8
    rep movsd
    print32 "the copy completed", 10
    jmp fail
copy_done:
    print32 "rep movsd, frame dropped: "
    call report

    mov dword [faults], 0
    mov dword [resume], load_round
    mov dword [keep_frame], 1
load_round:
    cmp dword [faults], ROUNDS
    je load_done
    call make_absent
    mov eax, [VICTIM]
    print32 "the load completed", 10
    jmp fail
load_done:
    print32 "load, frame left on the stack: "
    call report
    mov esp, STACK0
    mov dword [keep_frame], 0

    mov dword [faults], 0
    mov dword [resume], 0
    call make_absent
    IRET_TO_RING3 STACK3, ring3_round

; Ring 3 cannot reload CR3, so it relies on the handler having made the page
; absent again before it returned.
ring3_round:
    mov ax, DATA3
    mov ds, ax
    mov es, ax
    cmp dword [faults], ROUNDS
    je .done
    mov eax, [VICTIM]
    hlt                         ; not reached (and privileged: no #GP gate)
.done:
    ; Back to ring 0 through a fault the handler recognises.
    mov dword [ring3_finished], 1
    mov eax, [VICTIM]

ring3_done:
    mov ax, DATA0
    mov ds, ax
    mov es, ax
    mov esp, STACK0
    print32 "load at CPL 3, resumed elsewhere: "
    call report
    print32 "PASS", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

fail:
    mov al, 1
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

make_absent:
    mov dword [VICTIM_PTE], 0
    mov eax, cr3
    mov cr3, eax
    ret

report:
    mov eax, [faults]
    call hex32
    print32 " faults", 10
    ret

page_fault:
    push eax
    mov ax, DATA0
    mov ds, ax
    mov es, ax
    pop eax
    cmp dword [ring3_finished], 0
    jne ring3_done
    inc dword [faults]
    mov dword [VICTIM_PTE], VICTIM | 7
    cmp dword [resume], 0
    je .ring3
    cmp dword [keep_frame], 0
    jne .keep
    mov esp, STACK0
.keep:
    jmp [resume]
.ring3:
    ; The frame: error code, EIP, CS, EFLAGS, ESP, SS. Return to the next round,
    ; with the page absent again for it.
    mov dword [VICTIM_PTE], 0
    mov eax, cr3
    mov cr3, eax
    add esp, 4
    mov dword [esp], ring3_round
    iretd

PM32_ROUTINES

pattern: dd 1, 2, 3, 4, 5, 6, 7, 8

align 4
faults: dd 0
resume: dd 0
keep_frame: dd 0
ring3_finished: dd 0

    RING3_GDT TSS_BASE
idt_pointer:
    dw 256 * 8 - 1
    dd IDT_BASE

    times 5 * 512 - ($ - $$) db 0
