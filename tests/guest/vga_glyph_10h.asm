; Glyphs drawn into mode 10h (640x350, 16 colours, 14-line cells) the ways a
; VGA BIOS draws them for INT 10h AH=09h, through the registers: each draws
; a 14-row glyph in colour 0Eh over background 01h (or XORs it) into one
; cell, and the cell's four planes are read back through read map select and
; compared with what the IBM VGA Technical Reference gives (plane p holds the
; glyph where colour bit p is set and its complement where the background's
; is). Sequences, with the registers written as word OUTs (index in AL):
;   A  write mode 2, one pass per row with the bit mask the glyph, one with
;      its complement, a read loading the latches before each write
;   B  write mode 0 with set/reset enabled for all planes, the same two
;      passes
;   C  write mode 2 pixel by pixel: the bit mask one bit, a latch read, the
;      colour or 0 written (the loop of the free vgabios family), the cell
;      addressed with 32-bit registers and an address-size prefix as a
;      compiler for 16-bit code emits it
;   D  write mode 0 without set/reset: the cell cleared, the complement
;      written with the map mask the background's planes, then the glyph
;      ORed through the latches with the map mask the colour's planes
;   E  write mode 3: the glyph byte as the bit mask, the colour from set/reset
;   F  as A with the data rotate register's XOR function (attribute bit 7)
;      over a cell that already holds the glyph in colour 0Eh: what is left
;      is the background
; Each prints "<letter> ok", or the first plane and row that differ.
bits 16
org 0x7C00

%include "common.inc"

GC equ 0x3CE
SEQ equ 0x3C4
ROWS equ 14
CELL equ 80 * ROWS * 3 + 5          ; text row 3, column 5
FG equ 0x0E
BG equ 0x01

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0x0010
    int 0x10
    mov ax, 0xA000
    mov es, ax
    cld

    mov bp, 'A'
    call background
    call seq_a
    call check
    mov bp, 'B'
    call background
    call seq_b
    call check
    mov bp, 'C'
    call background
    call seq_c
    call check
    mov bp, 'D'
    call seq_d
    call check
    mov bp, 'E'
    call background
    call seq_e
    call check
    mov bp, 'F'
    call background
    call seq_a                      ; the glyph in FG over BG
    mov dx, GC
    mov ax, 0x1803                  ; XOR
    out dx, ax
    call seq_a_fg_only              ; FG XOR FG: the background is left
    mov ax, 0x0003
    out dx, ax
    mov byte [expect_fg], 0
    call check
    exit_with 0

; Write mode 0, map mask all, the cell's 14 rows filled with BG by set/reset.
background:
    mov dx, SEQ
    mov ax, 0x0F02
    out dx, ax
    mov dx, GC
    mov ax, 0x0005
    out dx, ax
    mov ax, (BG << 8) | 0x00
    out dx, ax
    mov ax, 0x0F01
    out dx, ax
    mov ax, 0xFF08
    out dx, ax
    mov di, CELL
    mov cx, ROWS
.row:
    mov al, [es:di]
    mov [es:di], al
    add di, 80
    loop .row
    mov ax, 0x0001
    out dx, ax
    mov byte [expect_fg], FG
    ret

; Write mode 2 over the glyph's rows: its pixels in FG, and with
; [with_background] set the others in BG.
seq_a:
    mov byte [with_background], 1
    jmp mode2_rows
seq_a_fg_only:
    mov byte [with_background], 0
mode2_rows:
    mov dx, GC
    mov ax, 0x0205
    out dx, ax
    mov si, glyph
    mov di, CELL
    mov cx, ROWS
.row:
    mov ah, [si]
    mov al, 0x08
    out dx, ax
    mov al, [es:di]
    mov byte [es:di], FG
    cmp byte [with_background], 0
    je .next
    mov ah, [si]
    not ah
    mov al, 0x08
    out dx, ax
    mov al, [es:di]
    mov byte [es:di], BG
.next:
    inc si
    add di, 80
    loop .row
    jmp restore

seq_b:
    mov dx, GC
    mov ax, 0x0005
    out dx, ax
    mov ax, 0x0F01
    out dx, ax
    mov si, glyph
    mov di, CELL
    mov cx, ROWS
.row:
    mov ax, (FG << 8) | 0x00
    out dx, ax
    mov ah, [si]
    mov al, 0x08
    out dx, ax
    mov al, [es:di]
    mov [es:di], al
    mov ax, (BG << 8) | 0x00
    out dx, ax
    mov ah, [si]
    not ah
    mov al, 0x08
    out dx, ax
    mov al, [es:di]
    mov [es:di], al
    inc si
    add di, 80
    loop .row
    mov ax, 0x0001
    out dx, ax
    jmp restore

seq_c:
    mov dx, GC
    mov ax, 0x0205
    out dx, ax
    xor esi, esi                    ; row
.row:
    mov bl, 0x80                    ; the pixel's bit
.pixel:
    mov ah, bl
    mov al, 0x08
    out dx, ax
    imul edi, esi, 80
    add edi, CELL
    mov al, [es:edi]
    mov al, BG
    test [glyph + si], bl
    jz .put
    mov al, FG
.put:
    mov [es:edi], al
    shr bl, 1
    jnz .pixel
    inc esi
    cmp esi, ROWS
    jb .row
    jmp restore

seq_d:
    mov dx, SEQ
    mov ax, 0x0F02
    out dx, ax
    mov dx, GC
    mov ax, 0x0005
    out dx, ax
    mov ax, 0x0001
    out dx, ax
    mov ax, 0xFF08
    out dx, ax
    mov di, CELL
    mov cx, ROWS
.clear:
    mov byte [es:di], 0
    add di, 80
    loop .clear
    ; the background's planes take the complement, the colour's the glyph
    mov dx, SEQ
    mov ax, (BG << 8) | 0x02
    out dx, ax
    mov si, glyph
    mov di, CELL
    mov cx, ROWS
.back:
    mov al, [si]
    not al
    mov [es:di], al
    inc si
    add di, 80
    loop .back
    ; the colour's planes OR the glyph into what the latches hold
    mov dx, GC
    mov ax, 0x1003                  ; OR
    out dx, ax
    mov dx, SEQ
    mov ax, (FG << 8) | 0x02
    out dx, ax
    mov si, glyph
    mov di, CELL
    mov cx, ROWS
.front:
    mov al, [es:di]
    mov al, [si]
    mov [es:di], al
    inc si
    add di, 80
    loop .front
    mov dx, GC
    mov ax, 0x0003
    out dx, ax
    mov byte [expect_fg], FG
    jmp restore

seq_e:
    mov dx, GC
    mov ax, 0x0305
    out dx, ax
    mov ax, (FG << 8) | 0x00
    out dx, ax
    mov ax, 0xFF08
    out dx, ax
    mov si, glyph
    mov di, CELL
    mov cx, ROWS
.row:
    mov al, [es:di]
    mov al, [si]
    mov [es:di], al
    inc si
    add di, 80
    loop .row
    jmp restore

; Write mode 0, no set/reset, bit mask FFh, map mask all, function copy.
restore:
    mov dx, GC
    mov ax, 0x0005
    out dx, ax
    mov ax, 0x0001
    out dx, ax
    mov ax, 0x0000
    out dx, ax
    mov ax, 0x0003
    out dx, ax
    mov ax, 0xFF08
    out dx, ax
    mov dx, SEQ
    mov ax, 0x0F02
    out dx, ax
    ret

; The cell's planes against glyph, [expect_fg] and BG; prints the result
; under the letter in BP.
check:
    mov dx, GC
    xor bx, bx                      ; plane
.plane:
    mov ah, bl
    mov al, 0x04                    ; read map select
    out dx, ax
    mov si, glyph
    mov di, CELL
    mov cx, ROWS
.row:
    xor ah, ah                      ; the byte the plane must hold
    bt word [expect_fg], bx
    jnc .no_fg
    or ah, [si]
.no_fg:
    mov al, BG
    bt ax, bx
    jnc .no_bg
    mov al, [si]
    not al
    or ah, al
.no_bg:
    mov al, [es:di]
    cmp al, ah
    jne .wrong
    inc si
    add di, 80
    loop .row
    inc bx
    cmp bx, 4
    jb .plane
    mov ax, bp
    out DEBUG_PORT, al
    print " ok", 10
    ret
.wrong:
    push ax
    mov ax, bp
    out DEBUG_PORT, al
    print " plane "
    print_hex8 bl
    print " row "
    mov ax, ROWS
    sub ax, cx
    print_hex8 al
    pop ax
    print " got "
    print_hex8 al
    print " want "
    print_hex8 ah
    print 10
    ret

glyph: db 0x00, 0x18, 0x3C, 0x66, 0xC3, 0x81, 0xFF, 0x81, 0xC3, 0x66, 0x3C, 0x18, 0xA5, 0x5A
expect_fg: dw FG
with_background: db 1

    times 512 * 5 - ($ - $$) db 0
