; One routine run with flat segments, then with DS at base 10000h, then with
; ES at base 20000h, in 32-bit protected mode: its loads and stores through DS
; and its STOSD through ES go to the segment's base plus the offset (Intel SDM
; vol. 3, 3.4), whatever the bases were when the routine was first run.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"

start:
    BOOT_LOADER 2, main

main:
    lgdt [gdt_pointer]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp 0x08:flat

bits 32
flat:
    mov ax, 0x10
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov esp, 0x9000
    mov dword [0x5000], 0x11111111
    mov dword [0x15000], 0x22222222

    call phase                  ; flat
    mov ax, 0x18                ; DS at 10000h
    mov ds, ax
    call phase
    mov ax, 0x10
    mov ds, ax
    mov ax, 0x20                ; ES at 20000h
    mov es, ax
    call phase
    mov ax, 0x10
    mov es, ax

    mov esi, 0x5004
    call show
    mov esi, 0x15004
    call show
    mov esi, 0x6000
    call show
    mov esi, 0x26000
    call show
    mov esi, 0x26008
    call show
    print32 10
    exit_with 0

; [ESI] as eight hex digits and a space.
show:
    mov eax, [esi]
    call hex32
    print32 " "
    ret

phase:
    mov ebx, 0x5000
    mov edi, 0x6000
    mov ecx, 3
.again:
    call work
    loop .again
    ret

work:
    nop
    mov eax, [ebx]
    add eax, 1
    mov [ebx + 4], eax
    stosd
    ret

    PM32_ROUTINES

align 8
gdt:
    dq 0
    dq 0x00CF9A000000FFFF       ; 08h 32-bit code, base 0, 4 GB
    dq 0x00CF92000000FFFF       ; 10h 32-bit data, base 0, 4 GB
    dq 0x00CF92010000FFFF       ; 18h 32-bit data, base 10000h
    dq 0x00CF92020000FFFF       ; 20h 32-bit data, base 20000h
gdt_end:
gdt_pointer:
    dw gdt_end - gdt - 1
    dd gdt

    times 1536 - ($ - $$) db 0
