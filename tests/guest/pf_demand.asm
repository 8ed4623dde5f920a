; Demand paging: protected mode with paging on and the second 4 MB of the
; linear space absent. The page-fault handler builds the missing page table on
; the first fault (directory entry not present), then maps each missing page to
; a fresh zeroed frame and prints the fault address and error code. The program
; writes a pattern over eight pages (plain stores, a REP MOVSB across a page
; boundary, a word store straddling two absent pages), reads them back and
; prints a checksum. Every fault is taken in the middle of an instruction and
; the instruction completes after the handler returns. Last, a call to code
; that ends 10 bytes before an absent page: a processor that reads code ahead
; of execution into its instruction queue reads into that page and takes the
; fault there, in the middle of filling the queue, before the code runs.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

%define CODE0 0x08
%define DATA0 0x10
%define PAGE_DIR 0x20000
%define PAGE_TABLE0 0x21000
%define PAGE_TABLE1 0x23000
%define IDT_BASE 0x24000
%define STACK0 0x9F000
%define FRAMES 0x100000        ; frames handed out by the handler
%define DEMAND 0x400000        ; the linear area that starts absent

start:
    BOOT_LOADER 4, real_mode

real_mode:
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    cld

    ; The first 4 MB identity-mapped; the directory entry of the second absent.
    mov edi, PAGE_DIR
    mov ecx, 1024
    xor eax, eax
    rep stosd
    mov dword [PAGE_DIR], PAGE_TABLE0 | 3
    mov edi, PAGE_TABLE0
    mov eax, 3
    mov ecx, 1024
.map:
    stosd
    add eax, 0x1000
    loop .map

    IDT_ONE_GATE IDT_BASE, 14, page_fault, CODE0
    lidt [idt_pointer]

    mov eax, PAGE_DIR
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000000
    mov cr0, eax
    jmp .paged
.paged:
    print32 "paging on", 10

    ; Plain stores into pages 0, 1 and 3.
    mov dword [DEMAND + 0x0010], 0x11111111
    mov dword [DEMAND + 0x1020], 0x22222222
    mov byte [DEMAND + 0x3FFF], 0x33
    ; A copy that runs from page 4 into page 5.
    mov esi, pattern
    mov edi, DEMAND + 0x4FF8
    mov ecx, pattern_end - pattern
    rep movsb
    ; A word across the boundary of pages 6 and 7, both absent.
    mov word [DEMAND + 0x6FFF], 0xA55A
    ; Read-modify-write of page 2 (absent until now).
    add dword [DEMAND + 0x2100], 0x01020304

    ; Checksum over the eight pages; the loads find every page present now.
    xor eax, eax
    mov esi, DEMAND
    mov ecx, 8 * 1024
.sum:
    add eax, [esi]
    rol eax, 1
    add esi, 4
    loop .sum
    print32 "checksum "
    call hex32
    print32 ", faults "
    mov eax, [fault_count]
    call hex32
    print32 ", next frame "
    mov eax, [next_frame]
    call hex32
    print32 10

    ; INC EAX; RET at the end of page 7, ending 10 bytes before page 8.
    mov edi, DEMAND + 0x8000 - 12
    mov word [edi], 0xC340
    xor eax, eax
    call edi
    print32 "code before an absent page: EAX="
    call hex32
    print32 10

    ; An x87 store into absent page 9: the handler hands the fault address back
    ; in EBX, and the code right after the store sees the handler's value.
    xor ebx, ebx
    fninit
    fld1
    fstp qword [DEMAND + 0x9000]
    mov [ebx_after_store], ebx
    print32 "x87 store into an absent page: EBX="
    mov eax, [ebx_after_store]
    call hex32
    print32 10
    print32 "PASS", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

; Page-fault handler: CR2 and the error code to the debug port, then the
; missing table or page; the interrupted code gets the fault address in EBX.
page_fault:
    pushad
    inc dword [fault_count]
    print32 "fault at "
    mov eax, cr2
    call hex32
    print32 " error "
    mov eax, [esp + 32]
    call hex32
    mov eax, cr2
    mov ebx, eax
    shr ebx, 22
    test dword [PAGE_DIR + ebx * 4], 1
    jnz .page
    print32 " (table)", 10
    mov edi, PAGE_TABLE1
    mov ecx, 1024
    xor eax, eax
    rep stosd
    mov dword [PAGE_DIR + ebx * 4], PAGE_TABLE1 | 3
    jmp .done
.page:
    print32 10
    mov ebx, eax
    shr ebx, 12
    and ebx, 0x3FF
    mov edi, [next_frame]
    add dword [next_frame], 0x1000
    mov edx, edi
    or edx, 3
    mov ecx, 1024
    xor eax, eax
    rep stosd                   ; a zeroed frame (identity-mapped below 4 MB)
    mov [PAGE_TABLE1 + ebx * 4], edx
.done:
    mov eax, cr2
    mov [esp + 16], eax         ; EBX in the PUSHAD frame
    popad
    add esp, 4                  ; the error code
    iretd

PM32_ROUTINES

pattern: db "demand paging!", 0xFE, 0xED
pattern_end:

align 4
fault_count: dd 0
next_frame: dd FRAMES
ebx_after_store: dd 0

FLAT_GDT
idt_pointer:
    dw 256 * 8 - 1
    dd IDT_BASE

    times 5 * 512 - ($ - $$) db 0
