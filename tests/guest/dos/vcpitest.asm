; VCPITEST.COM: a VCPI client (VCPI 1.0) as a DOS extender uses the server:
; the installation check from real mode, the interface query against the EMS
; frame's mapping, a page from DE04h, a trip into its own 32-bit protected
; mode that writes a pattern to that page, the return to virtual-8086 mode,
; where int 21h, OUT to a port outside the I/O bitmap, MOV EAX,CR0 and HLT go
; through the server's monitor, a second trip that checks the pattern, and
; DE05h of its own page and of pages it was not given.
bits 16
org 0x100
%include "dosout.inc"
%include "vcpi_client.inc"

%macro xms 1
    mov ah, %1
    call far [xms_entry]
%endmacro

%macro report_ah 1
    say %1, " AH="
    say_hex8 ah
    crlf
%endmacro

%macro say_hex32 1
    push eax
    mov eax, %1
    ror eax, 16
    say_hex16 ax
    ror eax, 16
    say_hex16 ax
    pop eax
%endmacro

start:
    mov sp, stack_top
    xor cx, cx
    mov di, 0x0012
    mov ax, 0xDE00
    int 0x67
    say "DE00 real mode CX=0 DI=12h AH="
    say_hex8 ah
    say " BX="
    say_hex16 bx
    crlf
    mov cx, 1
    mov ax, 0xDE00
    int 0x67
    report_ah "DE00 real mode CX=1"

    ; An XMS block with a pattern, locked: its page is not the client's.
    mov ax, 0x4310
    int 0x2F
    mov [xms_entry], bx
    mov [xms_entry + 2], es
    push cs
    pop es
    mov dx, 4
    xms 0x09
    mov [xms_handle], dx
    xms 0x0C
    mov [xms_address], bx
    mov [xms_address + 2], dx
    mov ax, [xms_handle]
    mov [move_to + 10], ax
    mov [move_to + 8], cs
    mov si, move_to
    xms 0x0B

    ; One EMS page in frame page 0.
    mov bx, 1
    mov ah, 0x43
    int 0x67
    mov [ems_handle], dx
    mov ax, 0x4400
    xor bx, bx
    int 0x67
    mov cx, 0xE0
    mov ax, 0xDE06
    int 0x67
    mov [frame_backing], edx

    call vcpi_prepare
    report_ah "DE01"
    say "   DI advanced by "
    mov ax, [page_table_end]
    sub ax, page_table
    say_hex16 ax
    ; The entry is a callback stub: 32 bytes each from F000:1000h.
    say " entry in the callback area: "
    mov eax, [vcpi_entry]
    test al, 31
    jnz .entry_checked
    cmp eax, 0x1000
    sbb eax, eax                ; all ones below 1000h
    not eax
    test eax, eax
.entry_checked:
    call dosout_yes_no
    crlf
    mov eax, [frame_backing]
    or eax, 0x67
    cmp eax, [page_table + 0xE0 * 4]
    say "   E0h = DE06h E0h: "
    call dosout_yes_no
    say " E4h="
    say_hex32 [page_table + 0xE4 * 4]
    say " 10h="
    say_hex32 [page_table + 0x10 * 4]
    say " FFh="
    say_hex32 [page_table + 0xFF * 4]
    crlf
    say "   code descriptor "
    say_hex32 [gdt + 0x1C]
    say_hex32 [gdt + 0x18]
    say " data "
    say_hex32 [gdt + 0x24]
    say_hex32 [gdt + 0x20]
    crlf

    mov ax, 0xDE03
    int 0x67
    mov [free_before], edx
    mov ax, 0xDE04
    int 0x67
    report_ah "DE04"
    mov [vcpi_page], edx

    vcpi_trip first_return

first_return:
    say "back in virtual-8086 mode", 13, 10
    mov dx, 0x1234
    mov al, 0x5A
    out dx, al
    in al, dx
    say "port 1234h IN AL="
    say_hex8 al
    crlf
    mov eax, cr0
    say "CR0 PE="
    mov bx, ax
    and bx, 1
    say_hex8 bl
    say " PG="
    shr eax, 31
    say_hex8 al
    mov eax, cr0
    and eax, ~1
    mov cr0, eax
    mov eax, cr0
    say " after MOV CR0 with PE clear: PE="
    and al, 1
    say_hex8 al
    crlf
    sti
    hlt
    hlt
    say "HLT resumed", 13, 10
    mov byte [phase], 1
    vcpi_trip second_return

second_return:
    say "pattern in the DE04h page: "
    cmp byte [pattern_ok], 1
    call dosout_yes_no
    crlf
    say "PM DE03h AH="
    say_hex8 [pm_de03_ah]
    say " one page fewer: "
    mov eax, [free_before]
    dec eax
    cmp eax, [pm_de03_edx]
    call dosout_yes_no
    say " ESP kept: "
    cmp dword [pm_esp_delta], 0
    call dosout_yes_no
    crlf

    mov edx, [vcpi_page]
    mov ax, 0xDE05
    int 0x67
    report_ah "DE05 own page"
    mov edx, [vcpi_page]
    mov ax, 0xDE05
    int 0x67
    report_ah "DE05 own page again"
    mov edx, [xms_address]
    mov ax, 0xDE05
    int 0x67
    report_ah "DE05 XMS block"
    mov edx, [frame_backing]
    mov ax, 0xDE05
    int 0x67
    report_ah "DE05 EMS page"
    mov edx, 0x00100000 - 0x1000
    mov ax, 0xDE05
    int 0x67
    report_ah "DE05 DOS memory"
    mov edx, 0xFFFFF000
    mov ax, 0xDE05
    int 0x67
    report_ah "DE05 beyond RAM"

    ; The XMS block still holds its pattern.
    mov ax, [xms_handle]
    mov [move_from + 4], ax
    mov [move_from + 14], cs
    mov si, move_from
    xms 0x0B
    mov si, xms_pattern
    mov di, xms_copy
    mov cx, 8
    repe cmpsb
    say "XMS block unchanged: "
    call dosout_yes_no
    crlf

    mov dx, [xms_handle]
    xms 0x0D
    mov dx, [xms_handle]
    xms 0x0A
    mov dx, [ems_handle]
    mov ah, 0x45
    int 0x67
    terminate 0

    DOSOUT_YES_NO

bits 32
; First trip: the pattern and DE03h through the server's entry; second trip:
; the pattern read back.
pm_work:
    mov edi, [cs:vcpi_page]
    cmp byte [cs:phase], 0
    jne .check
    mov dword [edi], 0x600DF00D
    mov dword [edi + 4092], 0xCAFEBABE
    mov ebp, esp
    mov ax, 0xDE03
    call far [ebx + vcpi_entry]
    mov [ebx + pm_de03_ah], ah
    mov [ebx + pm_de03_edx], edx
    sub ebp, esp
    mov [ebx + pm_esp_delta], ebp
    ret
.check:
    cmp dword [edi], 0x600DF00D
    jne .bad
    cmp dword [edi + 4092], 0xCAFEBABE
    jne .bad
    mov byte [ebx + pattern_ok], 1
.bad:
    ret
bits 16

    VCPI_CLIENT
    DOSOUT_ROUTINES

xms_entry: dd 0
xms_handle: dw 0
xms_address: dd 0
ems_handle: dw 0
frame_backing: dd 0
vcpi_page: dd 0
free_before: dd 0
phase: db 0
pattern_ok: db 0
pm_de03_ah: db 0
pm_de03_edx: dd 0
pm_esp_delta: dd 0
xms_pattern: db "XMSDATA!"
xms_copy: times 8 db 0
move_to: dd 8
    dw 0
    dw xms_pattern, 0
    dw 0
    dd 0
move_from: dd 8
    dw 0
    dd 0
    dw 0
    dw xms_copy, 0

    VCPI_CLIENT_DATA
    align 16
    times 1024 db 0
stack_top:
