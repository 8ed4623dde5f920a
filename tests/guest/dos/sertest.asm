; SERTEST.COM: COM1 at 9600 8N1 (or 2400 7E1 when the command tail starts
; with "7"), programmed through the divisor latch; sends "HELLO" polling LSR
; bit 5, then receives five bytes polling bit 0 and writes them to standard
; output.
bits 16
org 0x100
COM1 equ 0x3F8

    mov bx, 12                ; 115200 / 9600
    mov cl, 0x03              ; 8 data bits, no parity, one stop bit
    cmp byte [0x82], '7'
    jne .format
    mov bx, 48                ; 115200 / 2400
    mov cl, 0x1A              ; 7 data bits, even parity, one stop bit
.format:
    mov dx, COM1 + 3
    mov al, 0x80              ; DLAB
    out dx, al
    mov dx, COM1
    mov al, bl
    out dx, al
    inc dx
    mov al, bh
    out dx, al
    mov dx, COM1 + 3
    mov al, cl
    out dx, al
    mov dx, COM1 + 4
    mov al, 0x03              ; DTR and RTS
    out dx, al

    mov si, hello
    mov cx, 5
.send:
    mov dx, COM1 + 5
.wait_thr:
    in al, dx
    test al, 0x20
    jz .wait_thr
    lodsb
    mov dx, COM1
    out dx, al
    loop .send

    mov di, received
    mov cx, 5
.receive:
    mov dx, COM1 + 5
.wait_data:
    in al, dx
    test al, 0x01
    jz .wait_data
    mov dx, COM1
    in al, dx
    stosb
    loop .receive

    mov dx, received
    mov cx, 5
    mov bx, 1
    mov ah, 0x40
    int 0x21
    mov ax, 0x4C00
    int 0x21

hello: db "HELLO"
received: times 5 db 0
