; The CPU's modes end to end: real mode, protected mode with paging, ring-3
; code, a virtual-8086 task, and INT/IRET round trips between them. Ring 3 and
; virtual-8086 code cannot use the debug port (no I/O permission), so they ask
; the ring-0 handler of INT 30h to report for them.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"


RING3_LAYOUT
%define PAGE_TABLE1 0x23000
%define STACK0 0x9F000

start:
    BOOT_LOADER 7, real_mode

int60_real:
    mov bx, 0x1234
    iret

real_mode:
    mov word [0x60 * 4], int60_real
    mov word [0x60 * 4 + 2], 0
    xor bx, bx
    int 0x60
    print "real mode: INT 60h returned BX="
    print_hex16 bx
    print 10

    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    print32 "protected mode: CR0="
    mov eax, cr0
    call hex32
    print32 10

    ; Paging: the first 4 MB identity-mapped (user, writable); linear 400000h is
    ; an alias of physical 30000h.
    mov edi, PAGE_DIR
    mov ecx, 1024
    xor eax, eax
    rep stosd
    mov dword [PAGE_DIR], PAGE_TABLE0 | 7
    mov dword [PAGE_DIR + 4], PAGE_TABLE1 | 7
    mov edi, PAGE_TABLE0
    mov eax, 7
    mov ecx, 1024
.map:
    stosd
    add eax, 0x1000
    loop .map
    mov edi, PAGE_TABLE1
    mov ecx, 1024
    xor eax, eax
    rep stosd
    mov dword [PAGE_TABLE1], 0x30000 | 7
    mov eax, PAGE_DIR
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000000
    mov cr0, eax
    jmp .paged
.paged:
    mov dword [0x30000], 0x12345678
    print32 "paging: CR0="
    mov eax, cr0
    call hex32
    print32 ", alias reads "
    mov eax, [0x400000]
    call hex32
    print32 10

    ; The IDT: #GP, and INT 30h/31h callable from ring 3 (DPL 3 gates).
    mov edi, IDT_BASE
    mov ecx, 0x32 * 2
    xor eax, eax
    rep stosd
    mov eax, gp_handler
    mov ebx, 13
    mov edx, 0x8E00
    call set_gate
    mov eax, int30_handler
    mov ebx, 0x30
    mov edx, 0xEE00
    call set_gate
    mov eax, int31_handler
    mov ebx, 0x31
    call set_gate
    lidt [idt_pointer]

    mov eax, 2
    int 0x30
    print32 "ring 0: back from INT 30h, EAX="
    call hex32
    print32 10

    ; A TSS for the ring-0 stack; no I/O bitmap (its offset lies past the limit).
    RING0_TSS TSS_BASE, STACK0, DATA0, TSS_SEL

    ; To ring 3 through IRETD.
    IRET_TO_RING3 0x7F000, ring3_code

ring3_code:
    mov ax, DATA3
    mov ds, ax
    mov eax, 1
    int 0x30                    ; reported by the handler
    hlt                         ; privileged: #GP

v86_setup:
    mov esp, STACK0
    mov byte [gp_phase], 1
    ; IRETD with VM set: EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
    push dword 0                ; GS
    push dword 0                ; FS
    push dword 0                ; DS
    push dword 0                ; ES
    push dword 0                ; SS
    push dword 0x7000           ; SP
    push dword 0x00023002       ; VM, IOPL 3, IF clear
    push dword 0                ; CS
    push dword v86_code
    iretd

finish:
    mov esp, STACK0
    mov ax, DATA0
    mov ds, ax
    print32 "done", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

SET_GATE_ROUTINE IDT_BASE, CODE0

; INT 30h: EAX names the caller (1 ring 3, 2 ring 0, 3 virtual-8086).
int30_handler:
    push ds
    push eax
    mov ax, DATA0
    mov ds, ax
    pop eax
    cmp eax, 2
    je .ring0
    cmp eax, 1
    je .ring3
    print32 "v86: INT 30h, VM in the pushed EFLAGS="
    mov eax, [esp + 4 + 8]
    shr eax, 17
    and eax, 1
    call hex32
    print32 ", CS="
    mov eax, [esp + 4 + 4]
    call hex32
    print32 10
    pop ds
    iretd
.ring3:
    print32 "ring 3: INT 30h from CPL "
    mov eax, [esp + 4 + 4]
    and eax, 3
    call hex32
    print32 ", ESP0 stack at "
    mov eax, esp
    call hex32
    print32 10
    pop ds
    iretd
.ring0:
    print32 "ring 0: INT 30h, same-level frame CS="
    mov eax, [esp + 4 + 4]
    call hex32
    print32 10
    pop ds
    mov eax, 0xC0DE
    iretd

gp_handler:
    mov ax, DATA0
    mov ds, ax
    cmp byte [gp_phase], 0
    je .from_ring3
    ; From virtual-8086 mode: the denied IN, one byte (EC); skip it.
    print32 "v86: IN AL,DX denied by the I/O bitmap: #GP, error "
    mov eax, [esp]
    call hex32
    print32 ", VM="
    mov eax, [esp + 12]
    shr eax, 17
    and eax, 1
    call hex32
    print32 10
    add esp, 4
    inc dword [esp]
    iretd
.from_ring3:
    print32 "ring 3: HLT raised #GP, error "
    mov eax, [esp]
    call hex32
    print32 " from CS="
    mov eax, [esp + 8]
    call hex32
    print32 10
    jmp v86_setup

int31_handler:
    mov ax, DATA0
    mov ds, ax
    print32 "v86: INT 31h back to ring 0, pushed GS="
    mov eax, [esp + 32]
    call hex32
    print32 10
    jmp finish

PM32_ROUTINES

bits 16
v86_code:
    mov ax, 3
    int 0x30
    mov dx, DEBUG_PORT
    in al, dx                   ; no I/O bitmap: #GP, skipped by the handler
    mov ax, 4
    int 0x31

gp_phase: db 0

    RING3_GDT TSS_BASE
idt_pointer:
    dw 0x32 * 8 - 1
    dd IDT_BASE

    times 8 * 512 - ($ - $$) db 0
