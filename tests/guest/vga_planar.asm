; The VGA's planar memory as a guest programs it: write modes 0-3 with the
; raster operations, bit mask, map mask, set/reset and data rotate; read mode 0
; with each read map and read mode 1 with colour compare and don't care; a
; latch copy with write mode 1; a font byte written to plane 2 and read back;
; the attribute controller's index and flip-flop; the DAC's auto-increment and
; its index and state reads. Every register it relies on is programmed here.
; The expected output was recorded on qemu's standard VGA. Left out, because
; qemu departs from the VGA there and the unit tests cover them: the input
; status timing, the 6-bit DAC components (qemu keeps 8), reading 3C0h between
; an attribute index and its data (qemu reads 0), and 3C8h after a 3C7h write.
bits 16
org 0x7C00

%include "common.inc"
%include "vga.inc"

PLANAR equ 0x0100               ; planar address of the write-mode cases
SOURCE equ 0x0200
TARGET equ 0x0300

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0xA000
    mov es, ax
    cld

    ; Colour ports; a 16-colour graphics layout at A0000h (64 KB), planar:
    ; chain-4 and odd/even off.
    mov dx, 0x3C2
    mov al, 0x63
    out dx, al
    mov ax, 0x0100              ; synchronous reset while the memory mode changes
    call set_seq
    mov ax, 0x0604
    call set_seq
    mov ax, 0x0300
    call set_seq
    mov ax, 0x0F02
    call set_seq
    mov ax, 0x0506              ; graphics, memory map 1
    call set_gfx
    mov ax, 0x0004
    call set_gfx
    mov ax, 0x0007
    call set_gfx
    mov ax, 0x0110              ; attribute mode control: graphics
    call set_attr
    mov ax, 0xFF12              ; colour plane enable
    call set_attr

    ; --- write modes ---------------------------------------------------
    mov si, write_cases
.write_case:
    cmp byte [si], 0xFF
    je .write_done
    call preload
    mov al, [es:PLANAR]         ; latch = the preloaded planes
    mov ah, [si + 1]
    mov al, 0x03
    call set_gfx
    mov ah, [si + 2]
    mov al, 0x08
    call set_gfx
    mov ah, [si + 3]
    mov al, 0x02
    call set_seq
    mov ah, [si + 4]
    mov al, 0x00
    call set_gfx
    mov ah, [si + 5]
    mov al, 0x01
    call set_gfx
    mov ah, [si]
    mov al, 0x05
    call set_gfx
    mov al, [si + 6]
    mov [es:PLANAR], al
    print "wm "
    mov cx, 7
.params:
    lodsb
    print_hex8 al
    print " "
    loop .params
    print "->"
    mov di, PLANAR
    call print_planes
    jmp .write_case
.write_done:

    ; --- read mode 1 ---------------------------------------------------
    mov si, compare_cases
.compare_case:
    cmp byte [si], 0xFF
    je .compare_done
    call preload
    mov ah, [si]
    mov al, 0x02
    call set_gfx
    mov ah, [si + 1]
    mov al, 0x07
    call set_gfx
    mov ax, 0x0805              ; read mode 1
    call set_gfx
    print "compare "
    print_hex8 [si]
    print " care "
    print_hex8 [si + 1]
    print ": "
    mov al, [es:PLANAR]
    print_hex8 al
    print 10
    add si, 2
    jmp .compare_case
.compare_done:

    ; --- latch copy ----------------------------------------------------
    call plain_writes
    mov di, SOURCE
    mov bx, source_planes
    call load_planes
    mov ax, 0x0F02
    call set_seq
    mov al, [es:SOURCE]         ; latch
    mov ax, 0x0105              ; write mode 1
    call set_gfx
    mov byte [es:TARGET], 0x00
    mov word [es:TARGET + 1], 0x0000
    print "latch copy:"
    mov di, TARGET
    call print_planes
    print "latch copy +1:"
    mov di, TARGET + 1
    call print_planes
    print "latch copy +2:"
    mov di, TARGET + 2
    call print_planes

    ; --- font byte in plane 2 ------------------------------------------
    ; As a BIOS loads fonts: text, odd/even off, plane 2 written, read map 2.
    mov ax, 0x0010              ; attribute mode control: text
    call set_attr
    call plain_writes
    mov ax, 0x0402
    call set_seq
    mov ax, 0x0704
    call set_seq
    mov ax, 0x0204
    call set_gfx
    mov ax, 0x0406              ; text, memory map 1
    call set_gfx
    mov byte [es:0x0041], 0x81  ; glyph 2, row 1
    mov byte [es:0x0042], 0x7E
    print "font plane:"
    mov al, [es:0x0041]
    call space_hex
    mov al, [es:0x0042]
    call space_hex
    print 10

    ; --- attribute index and flip-flop ---------------------------------
    mov dx, 0x3DA
    in al, dx
    mov dx, 0x3C0
    mov al, 0x33                ; index 13h, display owns the palette
    out dx, al
    mov al, 0x05
    out dx, al                  ; data: pel panning
    print "attr index:"
    in al, dx
    call space_hex              ; back at the index phase: the index
    mov al, 0x34                ; index 14h ...
    out dx, al
    mov dx, 0x3DA
    in al, dx                   ; ... but the flip-flop resets
    mov dx, 0x3C0
    mov al, 0x31                ; so this is an index: 11h overscan
    out dx, al
    mov al, 0x2A
    out dx, al                  ; data: overscan colour
    in al, dx
    call space_hex
    print 10
    print "attr data:"
    mov dx, 0x3C0
    mov al, 0x31
    out dx, al
    inc dx
    in al, dx                   ; overscan
    call space_hex
    dec dx
    mov al, 0x2A
    out dx, al
    mov al, 0x33
    out dx, al
    inc dx
    in al, dx                   ; pel panning
    call space_hex
    print 10

    ; --- DAC ------------------------------------------------------------
    mov dx, 0x3C8
    mov al, 0x10
    out dx, al
    inc dx
    mov cx, 6
    mov al, 0x01
.dac_write:
    out dx, al                  ; entries 10h and 11h: 01 02 03, 04 05 06
    inc al
    loop .dac_write
    print "dac write index:"
    mov dx, 0x3C8
    in al, dx
    call space_hex
    print 10
    print "dac state:"
    mov dx, 0x3C7
    in al, dx
    call space_hex              ; after a write-index write
    mov al, 0x10
    out dx, al
    in al, dx
    call space_hex              ; after a read-index write
    print 10
    print "dac read:"
    mov dx, 0x3C9
    mov cx, 6
.dac_read:
    in al, dx
    call space_hex
    loop .dac_read
    print 10
    print "done", 10
    exit_with 0

; Write mode 0, replace, no rotate, no set/reset, all bits.
plain_writes:
    push ax
    mov ax, 0x0005
    call set_gfx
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

; Planes 0-3 of planar address PLANAR <- preload_planes; read mode 0 after.
preload:
    push bx
    push di
    call plain_writes
    mov di, PLANAR
    mov bx, preload_planes
    call load_planes
    pop di
    pop bx
    ret

; Planes 0-3 of planar address DI <- the four bytes at BX (plain writes on).
load_planes:
    push ax
    push cx
    mov ah, 0x01
    mov cx, 4
.plane:
    mov al, 0x02
    call set_seq                ; map mask: one plane
    mov al, [bx]
    mov [es:di], al
    inc bx
    shl ah, 1
    loop .plane
    pop cx
    pop ax
    ret

; Prints " p0 p1 p2 p3" of planar address DI through read mode 0, then a line end.
print_planes:
    push ax
    push cx
    mov ax, 0x0005              ; read mode 0
    call set_gfx
    xor ah, ah
    mov cx, 4
.plane:
    mov al, 0x04
    call set_gfx                ; read map AH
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

    VGA_ROUTINES

preload_planes: db 0x0F, 0x33, 0x55, 0xF0
source_planes: db 0x12, 0x34, 0x56, 0x78

; write mode, rotate/function, bit mask, map mask, set/reset, enable, CPU byte
write_cases:
    db 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00, 0xA5
    db 0x00, 0x00, 0x3C, 0x0F, 0x00, 0x00, 0xA5
    db 0x00, 0x08, 0x3C, 0x0F, 0x00, 0x00, 0xA5
    db 0x00, 0x10, 0x3C, 0x0F, 0x00, 0x00, 0xA5
    db 0x00, 0x18, 0x3C, 0x0F, 0x00, 0x00, 0xA5
    db 0x00, 0x00, 0xFF, 0x05, 0x00, 0x00, 0xA5
    db 0x00, 0x00, 0xFF, 0x0F, 0x0A, 0x0F, 0xA5
    db 0x00, 0x00, 0xFF, 0x0F, 0x06, 0x03, 0xA5
    db 0x00, 0x03, 0xFF, 0x0F, 0x00, 0x00, 0x81
    db 0x00, 0x13, 0xF0, 0x0F, 0x0C, 0x05, 0x81
    db 0x01, 0x18, 0x00, 0x0F, 0x0F, 0x0F, 0x00
    db 0x01, 0x00, 0xFF, 0x09, 0x00, 0x00, 0x00
    db 0x02, 0x00, 0xFF, 0x0F, 0x00, 0x00, 0x05
    db 0x02, 0x08, 0x0F, 0x0F, 0x00, 0x00, 0x06
    db 0x02, 0x18, 0xFF, 0x0E, 0x00, 0x00, 0x0B
    db 0x03, 0x00, 0xFF, 0x0F, 0x05, 0x00, 0xF0
    db 0x03, 0x02, 0x3F, 0x0F, 0x0F, 0x00, 0xF0
    db 0x03, 0x10, 0xFF, 0x0F, 0x0A, 0x0F, 0x0F
    db 0xFF

; colour compare, colour don't care
compare_cases:
    db 0x0F, 0x0F
    db 0x00, 0x0F
    db 0x05, 0x0F
    db 0x0A, 0x0F
    db 0x03, 0x03
    db 0x0C, 0x0C
    db 0x00, 0x00
    db 0x0F, 0x08
    db 0xFF

    times 2560 - ($ - $$) db 0
