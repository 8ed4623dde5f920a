; GLYPH10H.COM: mode 10h through whatever video BIOS is installed, the letters
; A-Z written with int 10h AH=09h (white on black) across the first text row,
; then each letter's 14 rows read back from all four planes (graphics
; controller read map select) and compared with the BIOS's own 8x14 font
; (int 10h AX=1130h BH=02h). Prints "glyphs match the font" or the first
; difference, through int 21h; ends in mode 03h.
bits 16
org 0x100

LETTERS equ 26
CELL_ROWS equ 14
LINE_BYTES equ 80               ; 640 pixels, 8 to a byte

    mov ax, 0x0010
    int 0x10
    xor dx, dx                  ; DH row 0, DL column
.write:
    mov ah, 0x02
    xor bh, bh
    int 0x10
    mov ax, 0x0941
    add al, dl
    mov bx, 0x000F
    mov cx, 1
    int 0x10
    inc dl
    cmp dl, LETTERS
    jb .write

    push bp
    mov ax, 0x1130
    mov bh, 0x02
    int 0x10
    mov [font], bp
    mov [font + 2], es
    pop bp

    xor di, di                  ; DI letter (column), SI row, CL plane
.letter:
    xor si, si
.row:
    ; the font's byte: 14 a glyph, from 'A' on
    les bx, [font]
    mov ax, di
    add ax, 'A'
    mov dx, CELL_ROWS
    mul dx
    add bx, ax
    mov ah, [es:bx + si]
    xor cl, cl
.plane:
    mov dx, 0x3CE
    mov al, 4                   ; read map select
    out dx, al
    inc dx
    mov al, cl
    out dx, al
    mov bx, 0xA000
    mov es, bx
    mov ax, si
    mov bx, LINE_BYTES
    push dx
    mul bx
    pop dx
    add ax, di
    mov bx, ax
    mov al, [es:bx]
    les bx, [font]
    push ax
    mov ax, di
    add ax, 'A'
    mov dx, CELL_ROWS
    mul dx
    add bx, ax
    pop ax
    cmp al, [es:bx + si]
    jne .differs
    inc cl
    cmp cl, 4
    jb .plane
    inc si
    cmp si, CELL_ROWS
    jb .row
    inc di
    cmp di, LETTERS
    jb .letter
    mov dx, matches
    jmp .report
.differs:
    mov ax, di
    add al, 'A'
    mov [which], al
    mov ax, si
    add al, 'A'
    mov [which_row], al
    add cl, '0'
    mov [which_plane], cl
    mov dx, differs
.report:
    push dx
    mov ax, 0x0003
    int 0x10
    pop dx
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21

font: dd 0
matches: db "glyphs match the font", 13, 10, "$"
differs: db "letter "
which: db "?, row "
which_row: db "? (A = the top), plane "
which_plane: db "? differs from the font", 13, 10, "$"
