; XMSUMB.COM: one UMB request of a paragraph through the XMS driver
; (function 10h) and its release (11h), as one line.
bits 16
org 0x100
%include "dosout.inc"

    mov ax, 0x4310
    int 0x2F
    mov [entry], bx
    mov [entry + 2], es
    mov dx, 1
    mov ah, 0x10
    call far [cs:entry]
    say "10 AX="
    say_hex16 ax
    say " BL="
    say_hex8 bl
    cmp ax, 1
    jne .done
    mov dx, bx
    mov ah, 0x11
    call far [cs:entry]
    say " 11 AX="
    say_hex16 ax
.done:
    crlf
    terminate 0

    DOSOUT_ROUTINES

entry: dd 0
