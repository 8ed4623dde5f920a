; A boot sector that prints every key word int 16h hands out, for recording
; another BIOS's answers under qemu (record.py). It reads with AH=10h; the
; key q (1071h) switches between AH=10h and AH=00h. Each word goes to the
; debug port E9h as "ff hhhh" and a line feed (ff the function used).
bits 16
org 0x7C00

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    mov byte [function], 0x10
.next:
    mov ah, [function]
    int 0x16
    cmp ax, 0x1071
    jne .print
    xor byte [function], 0x10
    jmp .next
.print:
    push ax
    mov al, [function]
    call hex8
    mov al, ' '
    out 0xE9, al
    pop ax
    push ax
    mov al, ah
    call hex8
    pop ax
    call hex8
    mov al, 10
    out 0xE9, al
    jmp .next

hex8:
    push ax
    shr al, 4
    call nibble
    pop ax
    and al, 0x0F
nibble:
    add al, '0'
    cmp al, '9'
    jbe .out
    add al, 7
.out:
    out 0xE9, al
    ret

function: db 0x10

    times 510 - ($ - $$) db 0
    dw 0xAA55
