; The picture of the window tests of the cache-based scalers
; (tests/frontend/window_scalers_test.cpp): mode 13h set through INT 10h, four
; DAC entries, then shapes with edges for the scalers to smooth; the machine
; idles with the picture on screen. Booted as a boot sector; nothing is
; printed and the run never ends by itself.
;
;   DAC 0: background, 1: square, 2: diagonals, 3: strokes
;   square 80 x 60 at (60, 40); a diagonal from (170, 20) down to the right;
;   a two-pixel anti-diagonal from (300, 30) down to the left; vertical
;   strokes two pixels apart at x = 20-28, y = 150-179; a horizontal one at
;   y = 190, x = 100-219.
bits 16
org 0x7C00
start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    mov ax, 0x0013
    int 0x10
    mov dx, 0x3C8
    xor al, al
    out dx, al
    inc dx                      ; 3C9h: red, green, blue of entry 0, 1, ...
    mov si, palette
    mov cx, 12
.dac:
    lodsb
    out dx, al
    loop .dac
    mov ax, 0xA000
    mov es, ax
    cld
    ; The square.
    mov bx, 40                  ; y
.square_line:
    imul di, bx, 320
    add di, 60
    mov al, 1
    mov cx, 80
    rep stosb
    inc bx
    cmp bx, 100
    jb .square_line
    ; The diagonal: (170 + i, 20 + i) for i < 150.
    xor cx, cx
.diagonal:
    mov bx, cx
    add bx, 20
    imul di, bx, 320
    add di, cx
    add di, 170
    mov byte [es:di], 2
    inc cx
    cmp cx, 150
    jb .diagonal
    ; The anti-diagonal, two pixels wide: (300 - i, 30 + i), i < 120.
    xor cx, cx
.anti:
    mov bx, cx
    add bx, 30
    imul di, bx, 320
    add di, 300
    sub di, cx
    mov byte [es:di], 2
    mov byte [es:di - 1], 2
    inc cx
    cmp cx, 120
    jb .anti
    ; Vertical strokes at x = 20, 22, 24, 26, 28, y = 150-179.
    mov bx, 150
.strokes:
    imul di, bx, 320
    add di, 20
    mov cx, 5
.stroke:
    mov byte [es:di], 3
    add di, 2
    loop .stroke
    inc bx
    cmp bx, 180
    jb .strokes
    ; The horizontal stroke.
    mov di, 190 * 320 + 100
    mov al, 3
    mov cx, 120
    rep stosb
.idle:
    jmp .idle

palette:
    db 4, 8, 24                 ; background
    db 63, 50, 10               ; square
    db 50, 8, 8                 ; diagonals
    db 63, 63, 63               ; strokes

    times 510 - ($ - $$) db 0
    dw 0xAA55
