; XMS moves made with paging on, as a memory manager running DOS in
; virtual-8086 mode has it: the program's own page table maps the first
; megabyte and 64 KB to themselves and nothing above, so the block's pages
; have no linear address. From 16-bit protected mode under that table it moves
; a pattern into an 8 KB block and back out through the driver entry, then
; returns to real mode and prints what the moves answered, the block's
; physical address from function 0Ch and whether the bytes came back.
%include "dos.inc"
%include "xmsentry.inc"

%define MOVE_LENGTH 6000 ; even, across the block's first page boundary
%define LOW_PAGES 272    ; the first megabyte and 64 KB

start:
    mov [real_cs], cs
    xms_find_entry entry
    mov [pm_entry], bx
    movzx eax, word [entry + 2]
    shl eax, 4
    mov [gdt + 0x1A], ax ; the driver's code segment at its real-mode base
    shr eax, 16
    mov [gdt + 0x1C], al
    mov [gdt + 0x1F], ah

    mov dx, 8
    mov ah, 0x09
    call far [entry]
    mov [handle], dx
    mov ah, 0x0C
    call far [entry]
    print "0C AX="
    print_hex16 ax
    print " DX:BX="
    print_hex16 dx
    print_hex16 bx
    newline

    ; The pattern: byte i is i * 7 + 3.
    mov di, pattern
    mov cx, MOVE_LENGTH
    mov al, 3
.fill:
    stosb
    add al, 7
    loop .fill

    ; The move records: conventional memory (handle 0, far pointers) and
    ; the block.
    mov ax, [handle]
    mov [move_in + 10], ax
    mov [move_out + 4], ax
    mov [move_in + 8], cs
    mov [move_out + 14], cs

    ; Code and data segments at the program's base; page directory and page
    ; table on the first 4 KB boundaries of the table area.
    mov ax, cs
    movzx eax, ax
    shl eax, 4
    mov [lin_base], eax
    mov [gdt + 0x0A], ax
    mov [gdt + 0x12], ax
    mov edx, eax
    shr edx, 16
    mov [gdt + 0x0C], dl
    mov [gdt + 0x14], dl
    mov [gdt + 0x0F], dh
    mov [gdt + 0x17], dh
    mov ebx, eax
    add ebx, gdt
    mov [gdtr + 2], ebx
    lea ebx, [eax + tables + 0xFFF]
    and ebx, ~0xFFF                ; linear address of the page directory
    mov [directory], ebx
    mov edi, ebx
    sub edi, eax                   ; its offset in this segment
    lea edx, [ebx + 0x1000 + 7]    ; the page table: present, writable, user
    mov [di], edx
    add di, 0x1000
    xor ecx, ecx
.map:
    mov edx, ecx
    shl edx, 12
    or edx, 7
    mov [di], edx
    add di, 4
    inc ecx
    cmp ecx, LOW_PAGES
    jb .map

    cli
    lgdt [gdtr]
    mov eax, [directory]
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000001
    mov cr0, eax
    jmp 0x08:.protected
.protected:
    mov ax, 0x10
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov si, move_in
    mov ah, 0x0B
    call far [pm_entry]
    mov [answer_in], ax
    mov si, move_out
    mov ah, 0x0B
    call far [pm_entry]
    mov [answer_out], ax
    mov eax, cr0
    and eax, 0x7FFFFFFE
    mov cr0, eax
    xor eax, eax
    mov cr3, eax
    mov ax, [real_cs]
    push ax
    push .real
    retf
.real:
    mov ax, cs
    mov ds, ax
    mov es, ax
    mov ss, ax
    sti

    print "0B in AX="
    print_hex16 [answer_in]
    print " out AX="
    print_hex16 [answer_out]
    newline
    mov si, pattern
    mov di, copy
    mov cx, MOVE_LENGTH
    repe cmpsb
    je .same
    print "back=differs", 10
    jmp .done
.same:
    print "back=same", 10
.done:
    PROGRAM_END

entry: dd 0
pm_entry: dw 0, 0x18
handle: dw 0
real_cs: dw 0
lin_base: dd 0
directory: dd 0
answer_in: dw 0
answer_out: dw 0
move_in:
    dd MOVE_LENGTH
    dw 0
    dw pattern, 0      ; segment filled in
    dw 0               ; handle filled in
    dd 0
move_out:
    dd MOVE_LENGTH
    dw 0               ; handle filled in
    dd 0
    dw 0
    dw copy, 0         ; segment filled in
    align 8
gdt:
    dq 0
    dw 0xFFFF, 0, 0x9A00, 0x0000 ; 08h 16-bit code at the program's base
    dw 0xFFFF, 0, 0x9200, 0x0000 ; 10h 16-bit data at the program's base
    dw 0xFFFF, 0, 0x9A00, 0x0000 ; 18h 16-bit code at the driver entry's segment
gdt_end:
gdtr: dw gdt_end - gdt - 1
      dd 0
pattern: times MOVE_LENGTH db 0
copy: times MOVE_LENGTH db 0
tables: times 3 * 4096 db 0
