; CAT.COM: copies the file named by the first word of its command tail, or
; standard input when there is none, to standard output.
bits 16
org 0x100
%include "dosout.inc"

    mov si, 0x81
    xor bx, bx                ; handle 0 unless a name is given
.skip:
    lodsb
    cmp al, ' '
    je .skip
    cmp al, 13
    je .copy
    lea dx, [si - 1]
.name:
    lodsb
    cmp al, ' '
    je .end_name
    cmp al, 13
    jne .name
.end_name:
    mov byte [si - 1], 0
    mov ax, 0x3D00
    int 0x21
    jnc .opened
    say "CAT: cannot open, error "
    say_hex16 ax
    crlf
    terminate 1
.opened:
    mov bx, ax
.copy:
    mov dx, buffer
    mov cx, 512
    mov ah, 0x3F
    int 0x21
    jc .done
    test ax, ax
    jz .done
    mov cx, ax
    push bx
    mov bx, 1
    mov ah, 0x40
    int 0x21
    pop bx
    jmp .copy
.done:
    terminate 0

    DOSOUT_ROUTINES

buffer:
