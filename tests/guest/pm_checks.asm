; Protected-mode rules a real 386 enforces (Intel SDM vol. 2, POP, INT n, JMP,
; CALL): POP SS with a 32-bit operand on a 16-bit stack, 16-bit (286) gates
; whose offset has a non-zero high word, a far JMP from ring 3 into a DPL 0
; segment, INT to a handler less privileged than the caller, and INT out of
; virtual-8086 mode. Each check prints PASS or FAIL with the values it saw.
; A #GP ends up in gp_handler, which records the error code and resumes the
; program at [resume] on the ring-0 stack.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

%define CODE0 0x08
%define DATA0 0x10
%define CODE16 0x18
%define DATA16 0x20            ; 16-bit data at 20000h: a 16-bit stack
%define CODE3 0x2B
%define DATA3 0x33
%define TSS_SEL 0x38
%define GATE16 0x40            ; 16-bit call gate
%define CONFORM0 0x48          ; conforming code, DPL 0
%define TSS_BASE 0x22000
%define IDT_BASE 0x24000
%define STACK0 0x9F000
%define HIGH_WORD 0xABCD0000   ; the high half of every 16-bit gate's offset

start:
    BOOT_LOADER 5, real_mode

real_mode:
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0

    ; Every vector leads to a handler that reports an unexpected exception;
    ; #GP and the test vectors get their own.
    mov ebx, 0
.gates:
    mov eax, unexpected
    mov edx, 0x8E00
    call set_gate
    inc ebx
    cmp ebx, 0x50
    jne .gates
    mov eax, gp_handler
    mov ebx, 13
    call set_gate
    mov eax, HIGH_WORD + int41_handler16
    mov ebx, 0x41
    mov ecx, CODE16
    mov edx, 0x8600             ; 16-bit interrupt gate, DPL 0
    call set_gate_cs
    mov eax, 0x5000
    mov ebx, 0x42
    mov ecx, CODE3              ; a handler of DPL 3
    mov edx, 0xEE00
    call set_gate_cs
    mov eax, int43_handler
    mov ebx, 0x43
    mov edx, 0xEE00             ; callable from V86 (DPL 3), to DPL 0 code
    call set_gate
    mov eax, 0x5000
    mov ebx, 0x44
    mov ecx, CONFORM0           ; conforming code: refused from V86
    mov edx, 0xEE00
    call set_gate_cs
    lidt [idt_pointer]

    ; The TSS names the ring-0 stack for entries from ring 3 and V86.
    mov edi, TSS_BASE
    mov ecx, 0x68 / 4
    xor eax, eax
    rep stosd
    mov dword [TSS_BASE + 4], STACK0
    mov dword [TSS_BASE + 8], DATA0
    mov word [TSS_BASE + 0x66], 0x68
    mov ax, TSS_SEL
    ltr ax

    ; POP SS with a 32-bit operand on a 16-bit stack at SP = FFFCh: SP wraps
    ; to 0000h, the upper half of ESP stays.
    mov dword [0x2FFFC], DATA0
    mov ax, DATA16
    mov ss, ax
    mov esp, 0x1234FFFC
    pop ss
    mov ebx, esp
    mov esp, STACK0
    mov esi, .pop_ss_text
    mov eax, 0x12340000
    call check_ebx
    jmp .gate16
.pop_ss_text: db "pop ss on a 16-bit stack: ESP=", 0

.gate16:
    ; A 16-bit interrupt gate: only the low word of its offset is the target.
    mov dword [seen], 0
    int 0x41
    mov ebx, [seen]
    mov esi, .int16_text
    mov eax, int41_handler16
    call check_ebx
    ; A 16-bit call gate the same way.
    mov dword [seen], 0
    call GATE16:0
    mov ebx, [seen]
    mov esi, .call16_text
    mov eax, call_gate_handler16
    call check_ebx
    jmp .ring3_jump
.int16_text: db "int through a 286 gate: IP=", 0
.call16_text: db "call through a 286 gate: IP=", 0

.ring3_jump:
    ; Ring 3 may not jump into the DPL 0 code segment: #GP(0008h).
    mov dword [resume], .after_ring3
    mov dword [gp_error], 0xFFFFFFFF
    IRET_TO_RING3 0x7F000, ring3_code
.after_ring3:
    mov ebx, [gp_error]
    mov esi, .ring3_text
    mov eax, CODE0
    call check_ebx

    ; INT to a handler less privileged than the caller: #GP(0028h).
    mov dword [resume], .after_int42
    mov dword [gp_error], 0xFFFFFFFF
    int 0x42
.after_int42:
    mov ebx, [gp_error]
    mov esi, .int42_text
    mov eax, CODE3 & 0xFFFC
    call check_ebx
    jmp .v86
.ring3_text: db "far jmp from ring 3 to DPL 0 code: #GP error=", 0
.int42_text: db "int to a DPL 3 handler from ring 0: #GP error=", 0

.v86:
    ; Out of virtual-8086 mode: INT 43h reaches DPL 0 code with a stack
    ; switch (it reports for itself); INT 44h to conforming code is refused
    ; with #GP(0048h).
    mov dword [resume], .after_v86
    mov dword [gp_error], 0xFFFFFFFF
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
.after_v86:
    mov ebx, [gp_error]
    mov esi, .v86_text
    mov eax, CONFORM0
    call check_ebx
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt
.v86_text: db "int from V86 to conforming code: #GP error=", 0

; EAX = handler, EBX = vector, EDX = gate type and DPL bits; set_gate_cs takes
; the code selector in ECX.
set_gate:
    mov ecx, CODE0
set_gate_cs:
    push eax
    lea edi, [IDT_BASE + ebx * 8]
    mov word [edi], ax
    mov word [edi + 2], cx
    shr eax, 16
    mov word [edi + 4], dx
    mov word [edi + 6], ax
    pop eax
    ret

; DS:ESI the check's text, EAX the value wanted, EBX the value seen.
check_ebx:
    cmp eax, ebx
    jne .fail
    print32 "PASS "
    call puts32
    mov eax, ebx
    call hex32
    print32 10
    ret
.fail:
    print32 "FAIL "
    call puts32
    xchg eax, ebx
    call hex32
    print32 ", wanted "
    mov eax, ebx
    call hex32
    print32 10
    mov al, 1
    out EXIT_PORT, al

; #GP: the error code is recorded; the program goes on at [resume], at ring 0.
gp_handler:
    mov ax, DATA0
    mov ds, ax
    mov es, ax
    mov eax, [esp]
    mov [gp_error], eax
    mov esp, STACK0
    jmp dword [resume]

unexpected:
    mov ax, DATA0
    mov ds, ax
    mov esp, STACK0
    print32 "FAIL an unexpected exception", 10
    mov al, 1
    out EXIT_PORT, al

; INT 43h out of virtual-8086 mode: a ring-0 frame of nine dwords with VM set
; in the pushed EFLAGS; back to V86 with IRETD.
int43_handler:
    push ds
    push eax
    mov ax, DATA0
    mov ds, ax
    mov eax, [esp + 8 + 8]      ; EFLAGS
    shr eax, 17
    and eax, 1
    mov ebx, eax
    mov eax, 1
    mov esi, .text
    call check_ebx
    lea ebx, [esp + 8 + 36]
    mov eax, STACK0
    mov esi, .stack_text
    call check_ebx
    pop eax
    pop ds
    iretd
.text: db "int from V86 to DPL 0 code: VM in the pushed EFLAGS=", 0
.stack_text: db "int from V86 to DPL 0 code: the frame ends at ", 0

PM32_ROUTINES

ring3_code:
    jmp CODE0:0                 ; refused: #GP(0008h)

bits 16
; 16-bit code at CS = 18h, base 0: the two 286 gates lead here.
int41_handler16:
    mov dword [seen], int41_handler16
    iret
call_gate_handler16:
    mov dword [seen], call_gate_handler16
    retf

v86_code:
    int 0x43
    int 0x44                    ; refused: #GP(0048h)

bits 32
seen: dd 0
gp_error: dd 0
resume: dd 0

align 8
gdt:
    dq 0
    dq 0x00CF9A000000FFFF       ; 08h ring-0 code
    dq 0x00CF92000000FFFF       ; 10h ring-0 data
    dq 0x00009A000000FFFF       ; 18h 16-bit code, base 0
    dq 0x000092020000FFFF       ; 20h 16-bit data at 20000h
    dq 0x00CFFA000000FFFF       ; 28h ring-3 code
    dq 0x00CFF2000000FFFF       ; 30h ring-3 data
    dw 0x67, TSS_BASE & 0xFFFF  ; 38h 32-bit TSS
    db (TSS_BASE >> 16) & 0xFF, 0x89, 0, (TSS_BASE >> 24) & 0xFF
    dw call_gate_handler16, CODE16 ; 40h 16-bit call gate, DPL 0, high word set
    dw 0x8400, HIGH_WORD >> 16
    dq 0x00CF9E000000FFFF       ; 48h conforming code, DPL 0
gdt_end:
gdt_pointer:
    dw gdt_end - gdt - 1
    dd gdt
idt_pointer:
    dw 0x50 * 8 - 1
    dd IDT_BASE

    times 6 * 512 - ($ - $$) db 0
