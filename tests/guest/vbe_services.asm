; The VBE probe as a boot image (see vbe_services.inc), with the linear frame
; buffer checked from flat 32-bit protected mode: mode 4101h drawn through
; the frame buffer and read back through the banked window, mode 105h drawn
; through the banks of function 05h and read back through the frame buffer.
bits 16
org 0x7C00

%define WITH_LINEAR_FRAME_BUFFER
%define CODE32 0x08
%define DATA32 0x10
%define CODE16 0x18
%define DATA16 0x20
%define STACK32 0x9F000

%include "common.inc"
%include "pm32.inc"
%include "bios_probe.inc"

start:
    BOOT_LOADER (probe_image_end - probe_main + 511) / 512, probe_main

%include "vbe_services.inc"

; The value of the dword at bank b, offset o: 5Ah, b, o.
%macro pattern 0
    mov eax, ebx
    shl eax, 16
    or eax, [esi]
    or eax, 0x5A000000
%endmacro

; Into flat 32-bit protected mode, interrupts off (the caller's SP is kept).
%macro enter_pm 0
    cli
    mov [real_sp], sp
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE32, DATA32, STACK32
%endmacro

linear_frame_buffer_checks:
    vbe 0x02, 0x4101, 0, 0
    say "V: 4F02 4101: AX="
    say_hex16 ax
    say 10
    cmp ax, 0x004F
    je .have_lfb
    say "V: done", 10
    probe_end

.have_lfb:
    mov cx, 0x4101
    mov di, MODE_INFO
    mov ax, 0x4F01
    int 0x10
    mov eax, [es:MODE_INFO + 0x28]
    mov [lfb], eax

    ; --- 4101h: through the frame buffer, back through the banks ----------
    enter_pm
    xor ebx, ebx                ; bank
.lfb_bank:
    mov esi, offsets
.lfb_offset:
    pattern
    mov edi, ebx
    shl edi, 16
    add edi, [esi]
    add edi, [lfb]
    mov [edi], eax
    add esi, 4
    cmp esi, offsets_end
    jb .lfb_offset
    inc ebx
    cmp ebx, 5
    jb .lfb_bank
    jmp CODE16:.back16
bits 16
.back16:
    mov ax, DATA16
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov eax, cr0
    and al, 0xFE
    mov cr0, eax
    jmp 0:.real
.real:
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, [real_sp]
    mov es, [buffer_segment]
    sti
    xor ebx, ebx
.bank_read:
    mov dx, bx
    push bx
    vbe 0x05, 0x0000, 0, dx
    pop bx
    push es
    push word 0xA000
    pop es
    mov esi, offsets
.bank_offset:
    pattern
    mov di, [esi]
    cmp [es:di], eax
    je .same
    inc word [mismatches]
.same:
    add esi, 4
    cmp esi, offsets_end
    jb .bank_offset
    pop es
    inc ebx
    cmp ebx, 5
    jb .bank_read
    say "V: 4101 frame buffer -> banks: mismatches="
    say_hex16 [mismatches]
    say 10

    ; --- 105h: through the banks, back through the frame buffer ----------
    vbe 0x02, 0x0105, 0, 0
    say "V: 4F02 0105: AX="
    say_hex16 ax
    say 10
    xor ebx, ebx
.bank_write:
    mov dx, bx
    push bx
    vbe 0x05, 0x0000, 0, dx
    pop bx
    push es
    push word 0xA000
    pop es
    mov esi, offsets
.bank_write_offset:
    pattern
    mov di, [esi]
    mov [es:di], eax
    add esi, 4
    cmp esi, offsets_end
    jb .bank_write_offset
    pop es
    inc ebx
    cmp ebx, 12
    jb .bank_write
    enter_pm
    xor ecx, ecx
    xor ebx, ebx
.lfb_read:
    mov esi, offsets
.lfb_read_offset:
    pattern
    mov edi, ebx
    shl edi, 16
    add edi, [esi]
    add edi, [lfb]
    cmp [edi], eax
    je .lfb_same
    inc ecx
.lfb_same:
    add esi, 4
    cmp esi, offsets_end
    jb .lfb_read_offset
    inc ebx
    cmp ebx, 12
    jb .lfb_read
    print32 "V: 0105 banks -> frame buffer: mismatches="
    mov eax, ecx
    call hex32
    print32 10, "V: done", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

    PM32_ROUTINES

offsets: dd 0x0000, 0x1234, 0xFFFC
offsets_end:
lfb: dd 0
real_sp: dw 0
mismatches: dw 0

    align 8
gdt:
    dq 0
    dq 0x00CF9A000000FFFF       ; 08h: flat 32-bit code
    dq 0x00CF92000000FFFF       ; 10h: flat data
    dq 0x00009A000000FFFF       ; 18h: 16-bit code, base 0
    dq 0x000092000000FFFF       ; 20h: 16-bit data, base 0
gdt_end:
gdt_pointer:
    dw gdt_end - gdt - 1
    dd gdt

probe_image_end:
    times (512 - ($ - $$) % 512) % 512 db 0
