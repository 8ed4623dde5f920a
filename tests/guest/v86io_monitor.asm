; A virtual-8086 monitor for port accesses: the V86 task writes text to the
; debug port, which its TSS I/O permission bitmap denies. Every OUT and IN to
; that port raises #GP; the ring-0 monitor decodes the instruction at the
; task's CS:IP, makes the access itself, steps IP past it and resumes the task.
; A port the bitmap allows is reached directly. The task ends with HLT, which
; is privileged in V86 mode and brings the monitor back for the report.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

%define CODE0 0x08
%define DATA0 0x10
%define TSS_SEL 0x18
%define TSS_BASE 0x22000
%define IO_MAP 0x68             ; bitmap offset in the TSS
%define IO_PORTS 0x400          ; the bitmap covers ports 0-3FFh
%define IDT_BASE 0x24000
%define STACK0 0x9F000
%define ALLOWED_PORT 0xEA       ; unclaimed: reads FFh

start:
    BOOT_LOADER 4, real_mode

real_mode:
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    cld

    ; TSS with the ring-0 stack and an I/O bitmap that denies only the debug
    ; port, followed by the all-ones byte that ends a bitmap.
    mov edi, TSS_BASE
    mov ecx, (IO_MAP + IO_PORTS / 8 + 4) / 4
    xor eax, eax
    rep stosd
    mov dword [TSS_BASE + 4], STACK0
    mov dword [TSS_BASE + 8], DATA0
    mov word [TSS_BASE + 0x66], IO_MAP
    mov eax, DEBUG_PORT
    bts [TSS_BASE + IO_MAP], eax ; a register bit offset reaches past the first dword
    mov byte [TSS_BASE + IO_MAP + IO_PORTS / 8], 0xFF
    mov ax, TSS_SEL
    ltr ax

    IDT_ONE_GATE IDT_BASE, 13, monitor, CODE0
    lidt [idt_pointer]

    print32 "monitor ready", 10
    push dword 0                ; GS
    push dword 0                ; FS
    push dword 0                ; DS
    push dword 0                ; ES
    push dword 0                ; SS
    push dword 0x7000           ; SP
    push dword 0x00020002       ; VM, IOPL 0, IF clear
    push dword 0                ; CS
    push dword v86_task
    iretd

; #GP from the task. After PUSHAD: [esp+32] error code, [esp+36] EIP,
; [esp+40] CS, the task's AL in [esp+28], DX in [esp+20].
monitor:
    pushad
    mov ax, DATA0
    mov ds, ax
    movzx esi, word [esp + 40]
    shl esi, 4
    movzx eax, word [esp + 36]
    add esi, eax                ; linear address of the faulting instruction
    mov bl, [esi]
    mov edx, [esp + 20]
    mov eax, [esp + 28]
    cmp bl, 0xEE
    je .out_dx
    cmp bl, 0xE6
    je .out_imm
    cmp bl, 0xEC
    je .in_dx
    cmp bl, 0xF4
    je report
    print32 "monitor: unexpected opcode", 10
    mov al, 1
    out EXIT_PORT, al
.out_dx:
    out dx, al
    mov ecx, 1
    jmp .resume
.out_imm:
    movzx edx, byte [esi + 1]
    out dx, al
    mov ecx, 2
    jmp .resume
.in_dx:
    in al, dx
    mov [esp + 28], al
    mov ecx, 1
.resume:
    inc dword [fault_count]
    add [esp + 36], cx          ; IP past the instruction
    popad
    add esp, 4                  ; the error code
    iretd

report:
    mov esp, STACK0
    print32 "monitor handled "
    mov eax, [fault_count]
    call hex32
    print32 " port faults; IN from E9h gave "
    movzx eax, byte [v86_in_denied]
    call hex32
    print32 ", IN from EAh gave "
    movzx eax, byte [v86_in_allowed]
    call hex32
    print32 10, "PASS", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

PM32_ROUTINES

bits 16
v86_task:
    mov si, v86_text
    mov dx, DEBUG_PORT
.next:
    lodsb
    test al, al
    jz .done
    out dx, al                  ; denied: #GP, made by the monitor
    jmp .next
.done:
    mov al, 10
    out DEBUG_PORT, al          ; the immediate form
    in al, dx                   ; denied: read by the monitor
    mov [v86_in_denied], al
    mov dx, ALLOWED_PORT
    in al, dx                   ; allowed: no fault
    mov [v86_in_allowed], al
    hlt                         ; privileged: back to the monitor

v86_text: db "v86 task: text through a denied port", 0
v86_in_denied: db 0
v86_in_allowed: db 0

align 4
fault_count: dd 0

align 8
gdt:
    dq 0
    dq 0x00CF9A000000FFFF       ; 08h ring-0 code
    dq 0x00CF92000000FFFF       ; 10h ring-0 data
    dw IO_MAP + IO_PORTS / 8, TSS_BASE & 0xFFFF ; 18h 32-bit TSS, limit covers the bitmap
    db (TSS_BASE >> 16) & 0xFF, 0x89, 0, (TSS_BASE >> 24) & 0xFF
gdt_end:
gdt_pointer:
    dw gdt_end - gdt - 1
    dd gdt
idt_pointer:
    dw 256 * 8 - 1
    dd IDT_BASE

    times 5 * 512 - ($ - $$) db 0
