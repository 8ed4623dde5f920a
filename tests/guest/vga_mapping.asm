; Where video memory appears: the chain-4 layout of the plain VGA (byte a of
; the chain-4 space is plane a AND 3 of planar address a AND NOT 3; qemu
; stores chain-4 bytes densely, so this output follows the VGA), the text
; buffer at B8000h with A0000h and B0000h unmapped, and a planar write from
; 32-bit protected mode through a linear page that paging maps onto A0000h:
; the adapter must take the physical address, not the linear one.
bits 16
org 0x7C00

%include "common.inc"
%include "pm32.inc"
%include "vga.inc"

%define CODE0 0x08
%define DATA0 0x10
%define PAGE_DIR 0x20000
%define PAGE_TABLE0 0x21000
%define PAGE_TABLE1 0x22000
%define STACK0 0x9F000
%define MAPPED 0x400000         ; linear page 400000h -> A0000h, 401000h -> B8000h

start:
    BOOT_LOADER 4, main

main:
    mov dx, 0x3C2
    mov al, 0x63
    out dx, al

    ; A video BIOS leaves its text screen in memory: clear the planar
    ; addresses read below (all four planes) first.
    mov ax, 0x0604
    call set_seq
    mov ax, 0x0F02
    call set_seq
    call plain_writes
    mov ax, 0x0005
    call set_gfx
    mov ax, 0x0506
    call set_gfx
    mov ax, 0x0110              ; attribute mode control: graphics
    call set_attr
    mov ax, 0xA000
    mov es, ax
    xor di, di
    xor ax, ax
    mov cx, 0x1200
    cld
    rep stosb

    ; --- chain-4 (as mode 13h) -----------------------------------------
    mov ax, 0x0E04
    call set_seq
    mov ax, 0x0F02
    call set_seq
    call plain_writes
    mov ax, 0x4005              ; 256-colour shift, read mode 0, write mode 0
    call set_gfx
    mov ax, 0x0506
    call set_gfx
    mov ax, 0x4110
    call set_attr
    mov ax, 0xA000
    mov es, ax
    mov byte [es:0x0005], 0x12
    mov byte [es:0x0000], 0x34
    mov byte [es:0x0003], 0x56
    mov byte [es:0x0007], 0x78
    print "chain-4 read:"
    mov al, [es:0x0005]
    call space_hex
    mov al, [es:0x0003]
    call space_hex
    print 10
    mov ax, 0x0604              ; chain-4 off: read the planes
    call set_seq
    mov ax, 0x0005
    call set_gfx
    print "planar 0:"
    xor di, di
    call print_planes
    print "planar 4:"
    mov di, 4
    call print_planes
    print "planar 1:"
    mov di, 1
    call print_planes

    ; --- text at B8000h ------------------------------------------------
    mov ax, 0x0204              ; odd/even
    call set_seq
    mov ax, 0x0302
    call set_seq
    mov ax, 0x1005
    call set_gfx
    mov ax, 0x0E06              ; text, memory map 3, odd/even chained
    call set_gfx
    mov ax, 0x0004
    call set_gfx
    mov ax, 0x0C10              ; attribute mode control: text
    call set_attr
    mov ax, 0xB800
    mov es, ax
    mov word [es:0x0000], 0x0741
    mov word [es:0x7FFE], 0x1F42
    print "text:"
    mov ax, [es:0x0000]
    call space_hex16
    mov ax, [es:0x7FFE]
    call space_hex16
    mov ax, 0xA000
    mov es, ax
    mov ax, [es:0x0000]
    call space_hex16
    mov ax, 0xB000
    mov es, ax
    mov ax, [es:0x0010]
    call space_hex16
    print 10

    ; --- planar write through paging ------------------------------------
    mov ax, 0x0604
    call set_seq
    mov ax, 0x0F02
    call set_seq
    call plain_writes
    mov ax, 0x0506              ; graphics, memory map 1 (A0000h, 64 KB)
    call set_gfx
    mov ax, 0x0110
    call set_attr
    mov ax, 0x0205              ; write mode 2
    call set_gfx

    cli
    lgdt [gdt_pointer]
    ENTER_FLAT32 CODE0, DATA0, STACK0
    cld
    ; The first 4 MB identity-mapped; the next table maps 400000h onto
    ; A0000h and 401000h onto B8000h.
    mov edi, PAGE_DIR
    mov ecx, 1024
    xor eax, eax
    rep stosd
    mov dword [PAGE_DIR], PAGE_TABLE0 | 3
    mov dword [PAGE_DIR + 4], PAGE_TABLE1 | 3
    mov edi, PAGE_TABLE0
    mov eax, 3
    mov ecx, 1024
.identity:
    stosd
    add eax, 0x1000
    loop .identity
    mov edi, PAGE_TABLE1
    mov ecx, 1024
    xor eax, eax
    rep stosd
    mov dword [PAGE_TABLE1], 0xA0000 | 3
    mov dword [PAGE_TABLE1 + 4], 0xB8000 | 3
    mov eax, PAGE_DIR
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000000
    mov cr0, eax
    jmp .paged
.paged:
    mov byte [MAPPED + 0x0100], 0x05   ; colour 5 into planar address 100h
    mov dword [MAPPED + 0x1100], 0x0F0F0F0F ; B8000h: outside memory map 1
    ; Read mode 0 with each read map, through the mapping and directly.
    mov dx, 0x3CE
    mov al, 0x05
    out dx, al
    inc dx
    mov al, 0x00
    out dx, al
    print32 "paged write:"
    xor ebx, ebx
.plane:
    mov dx, 0x3CE
    mov al, 0x04
    out dx, al
    inc dx
    mov al, bl
    out dx, al
    movzx eax, byte [MAPPED + 0x0100]
    call space_hex32
    movzx eax, byte [0xA0100]
    call space_hex32
    inc ebx
    cmp ebx, 4
    jb .plane
    print32 10
    print32 "beyond the map:"
    mov eax, [MAPPED + 0x1100]
    call space_hex32
    mov eax, [0xA1100]          ; planar address 1100h, which a linear offset would hit
    call space_hex32
    print32 10
    print32 "done", 10
    mov al, 0
    out EXIT_PORT, al
.halt:
    hlt
    jmp .halt

space_hex32:
    print32 " "
    jmp hex32

    PM32_ROUTINES

bits 16
; Write mode 0, replace, no rotate, no set/reset, all bits.
plain_writes:
    push ax
    mov ax, 0x0003
    call set_gfx
    mov ax, 0xFF08
    call set_gfx
    mov ax, 0x0001
    call set_gfx
    mov ax, 0x0000
    call set_gfx
    pop ax
    ret

; Prints planes 0-3 of planar address ES:DI through read mode 0, then a line end.
print_planes:
    push ax
    push cx
    xor ah, ah
    mov cx, 4
.plane:
    mov al, 0x04
    call set_gfx
    mov al, [es:di]
    call space_hex
    inc ah
    loop .plane
    print 10
    pop cx
    pop ax
    ret

space_hex:
    print " "
    print_hex8 al
    ret

space_hex16:
    print " "
    print_hex16 ax
    ret

    VGA_ROUTINES

FLAT_GDT

    times 5 * 512 - ($ - $$) db 0
