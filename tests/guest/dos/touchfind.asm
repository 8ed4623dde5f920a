; TOUCHFIND.COM: with "+NAME" creates the file NAME (int 21h AH=3Ch) and
; closes it; with "?NAME" searches for NAME (AH=4Eh) and prints "found" or
; "none" with CR LF.
bits 16
org 0x100
%include "dosout.inc"

    mov si, 0x81
.skip:
    lodsb
    cmp al, ' '
    je .skip
    mov bl, al                ; '+' or '?'
    mov dx, si
.name:
    lodsb
    cmp al, ' '
    je .end_name
    cmp al, 13
    jne .name
.end_name:
    mov byte [si - 1], 0
    cmp bl, '+'
    jne .search
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc .failed
    mov bx, ax
    mov ah, 0x3E
    int 0x21
    terminate 0
.search:
    mov cx, 0x27
    mov ah, 0x4E
    int 0x21
    jc .none
    say "found", 13, 10
    terminate 0
.none:
    say "none", 13, 10
    terminate 0
.failed:
    say "cannot create", 13, 10
    terminate 1

    DOSOUT_ROUTINES
