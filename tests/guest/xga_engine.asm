; The S3 Trio's drawing engine as an accelerated driver uses it (S3 Trio32/
; Trio64 data book, "Enhanced mode programming"), in VESA mode 105h (1024 x
; 768, 256 colours): a filled rectangle and a vector line through the ports;
; a Bresenham line, a screen copy and a pattern fill through the registers
; mapped at A0000h (CR53 bit 4); a monochrome glyph expanded from CPU data
; through the ports. With the mapping off again, the pixels are read back
; through the banked window and compared.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 8, main

; outw port, value
%macro outw 2
    mov dx, %1
    mov ax, %2
    out dx, ax
%endmacro

; mmio offset, dword value (ES = A000h)
%macro mmio 2
    mov dword [es:%1], %2
%endmacro

; check offset into the window, expected byte, name
%macro check 3
    mov al, [es:%1]
    cmp al, %2
    je %%pass
    print "FAIL ", %3, " got "
    print_hex8 al
    print 10
    jmp %%done
%%pass:
    print "PASS ", %3, 10
%%done:
%endmacro

%macro crtc 2
    mov dx, 0x3D4
    mov al, %1
    out dx, al
    inc dx
    mov al, %2
    out dx, al
%endmacro

main:
    mov ax, 0x4F02
    mov bx, 0x0105
    int 0x10
    cmp ax, 0x004F
    je .mode_set
    print "FAIL mode 105h", 10
    exit_with 1
.mode_set:
    ; Rectangle 8 x 4 at (0, 0) in colour 11h, foreground mix 27h (colour).
    outw 0xBEE8, 0xA000         ; pixel control: mix select 0
    outw 0xA6E8, 0x11
    outw 0xBAE8, 0x27
    outw 0x86E8, 0
    outw 0x82E8, 0
    outw 0x96E8, 7
    outw 0xBEE8, 0x0003
    outw 0x9AE8, 0x40B1
    ; Vector line of 16 to the right from (0, 10) in colour 22h.
    outw 0xA6E8, 0x22
    outw 0x86E8, 0
    outw 0x82E8, 10
    outw 0x96E8, 15
    outw 0x9AE8, 0x2019

    ; The engine registers into the A0000h window.
    crtc 0x53, 0x10
    mov ax, 0xA000
    mov es, ax
    ; Bresenham line (0, 20) to (4, 22) in colour 33h: axial step 4, diagonal
    ; step -4, error 0.
    mmio 0x8124, 0x33
    mmio 0x8100, 0x00000014     ; X 0, Y 20
    mmio 0x8108, 0x3FFC0004     ; diagonal -4, axial 4
    mmio 0x8110, 0
    mmio 0x8148, 0x00040000     ; major axis count 4
    mmio 0x8118, 0x20B1
    ; Copy the rectangle to (100, 0): the screen pixel as source.
    mmio 0x8134, 0x00670000
    mmio 0x8100, 0x00000000
    mmio 0x8108, 0x00640000     ; destination X 100, Y 0
    mmio 0x8148, 0x00070003
    mmio 0x8118, 0xC0B1
    ; Pattern fill 16 x 8 at (200, 0) from the 8 x 8 pattern at (0, 0): the
    ; rectangle's top half, nothing below.
    mmio 0x8108, 0x00C80000
    mmio 0x8148, 0x000F0007
    mmio 0x8118, 0xE0B1
    ; A 2-byte read of the CRTC index and data does not end the run.
    mov ax, [es:0x83D4]
    cmp ax, 0x1053
    je .crtc_ok
    print "FAIL MMIO 83D4h word read got "
    print_hex16 ax
    print 10
    jmp .crtc_done
.crtc_ok:
    print "PASS MMIO 83D4h word read", 10
.crtc_done:
    crtc 0x53, 0x00

    ; An 8 x 8 glyph from a monochrome mask at (300, 100): set bits in colour
    ; 44h, clear bits leave the screen (background mix 03h).
    outw 0xBEE8, 0xA080         ; mix select 2: CPU data are a mask
    outw 0xA6E8, 0x44
    outw 0xBAE8, 0x27
    outw 0xB6E8, 0x03
    outw 0x86E8, 300
    outw 0x82E8, 100
    outw 0x96E8, 7
    outw 0xBEE8, 0x0007
    outw 0x9AE8, 0x41B1         ; rectangle from CPU data, 8-bit bus
    mov si, glyph
    mov cx, 8
    mov dx, 0xE2E8
.glyph_byte:
    cs lodsb
    out dx, al
    loop .glyph_byte
    mov dx, 0x9AE9
    in al, dx
    test al, 4
    jz .glyph_done
    print "FAIL glyph transfer still pending", 10
.glyph_done:
    outw 0xBEE8, 0xA000

    ; Back through the banked window: bank 0, then bank 1.
    xor dx, dx
    call set_bank
    check 0, 0x11, "fill top left"
    check 3 * 1024 + 7, 0x11, "fill bottom right"
    check 4 * 1024, 0x00, "fill ends after 4 rows"
    check 8, 0x00, "fill ends after 8 columns"
    check 10 * 1024 + 0, 0x22, "vector line start"
    check 10 * 1024 + 15, 0x22, "vector line end"
    check 10 * 1024 + 16, 0x00, "vector line length"
    check 20 * 1024 + 1, 0x33, "bresenham (1, 20)"
    check 21 * 1024 + 2, 0x33, "bresenham (2, 21)"
    check 22 * 1024 + 4, 0x33, "bresenham (4, 22)"
    check 21 * 1024 + 1, 0x00, "bresenham (1, 21) stays"
    check 3 * 1024 + 107, 0x11, "copy bottom right"
    check 3 * 1024 + 108, 0x00, "copy width"
    check 3 * 1024 + 215, 0x11, "pattern repeats across"
    check 4 * 1024 + 200, 0x00, "pattern lower half"
    check 8 * 1024 + 200, 0x00, "pattern height"
    mov dx, 1
    call set_bank
    ; Row 100 starts at 102400 = bank 1 + 9000h.
    check 0x9000 + 303, 0x44, "glyph row 0 bit 4"
    check 0x9000 + 302, 0x00, "glyph row 0 bit 5"
    check 0x9000 + 1024 + 302, 0x44, "glyph row 1 bit 5"
    check 0x9000 + 1024 + 301, 0x00, "glyph row 1 bit 6"
    check 0x9000 + 7 * 1024 + 300, 0x44, "glyph row 7 bit 7"
    check 0x9000 + 8 * 1024 + 300, 0x00, "glyph height"
    exit_with 0

; DX: the bank of window A through VBE function 05h.
set_bank:
    mov ax, 0x4F05
    xor bx, bx
    int 0x10
    ret

glyph:
    db 0x18, 0x3C, 0x66, 0x7E, 0x66, 0x66, 0x66, 0xFF

    times 9 * 512 - ($ - $$) db 0
