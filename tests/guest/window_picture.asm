; The picture of the window tests (tests/frontend/window_test.cpp): mode 13h
; set through INT 10h, a DAC palette and a picture both given by formulas, then
; the machine idles with the picture on screen. Loaded as a boot sector by the
; test's own start function; nothing is printed and the run never ends by itself.
;
;   DAC entry i:     red = i >> 2, green = i AND 63, blue = 63 - (i >> 2)
;   pixel (x, y):    colour (x + 3y) AND 255, 320 x 200
;
; tests/frontend/golden/make_window_goldens.py draws the same picture.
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
    xor cx, cx                  ; i
.entry:
    mov al, cl
    shr al, 1
    shr al, 1
    out dx, al                  ; red
    mov al, cl
    and al, 63
    out dx, al                  ; green
    mov al, cl
    shr al, 1
    shr al, 1
    mov ah, 63
    sub ah, al
    mov al, ah
    out dx, al                  ; blue
    inc cx
    cmp cx, 256
    jb .entry

    mov ax, 0xA000
    mov es, ax
    xor di, di
    xor bx, bx                  ; y
.line:
    mov al, bl
    add al, bl
    add al, bl                  ; 3y AND 255, the colour at x = 0
    mov cx, 320
.pixel:
    stosb
    inc al
    loop .pixel
    inc bx
    cmp bx, 200
    jb .line

.idle:
    jmp .idle

    times 510 - ($ - $$) db 0
    dw 0xAA55
