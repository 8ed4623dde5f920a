; GROWHAND.COM: asks DOS for room for 255 handles (int 21h AH=67h), opens NUL
; on a handle past the PSP's own twenty and ends. Silent when both work; else
; it names the call that failed, with AX, and ends with return code 1.
bits 16
org 0x100
%include "dosout.inc"

    mov ah, 0x67
    mov bx, 255
    int 0x21
    jc .grow_failed
    mov cx, 21                  ; handles 5-25: the last ones lie in the grown table
.open:
    mov ax, 0x3D00
    mov dx, nul_name
    int 0x21
    jc .open_failed
    loop .open
    terminate 0
.grow_failed:
    say "AH=67h failed, AX="
    say_hex16 ax
    crlf
    terminate 1
.open_failed:
    say "AH=3Dh failed, AX="
    say_hex16 ax
    crlf
    terminate 1

nul_name: db "NUL", 0

DOSOUT_ROUTINES
