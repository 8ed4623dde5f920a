; EMSBOARD.COM: what the "emsboard" kind of EMS refuses: mapping a page at
; D000h (50h AL=01h), VCPI; while the partial map of 4Fh takes D000h.
bits 16
org 0x100
%include "dosout.inc"

start:
    mov bx, 1
    mov ah, 0x43
    int 0x67
    mov [handle], dx
    mov si, at_d000
    mov cx, 1
    mov dx, [handle]
    mov ax, 0x5001
    int 0x67
    say "50 AL=01 at D000h AH="
    say_hex8 ah
    crlf
    mov si, at_a000
    mov cx, 1
    mov dx, [handle]
    mov ax, 0x5001
    int 0x67
    say "50 AL=01 at A000h AH="
    say_hex8 ah
    crlf
    mov si, at_a000_unmap
    mov cx, 1
    mov dx, [handle]
    mov ax, 0x5001
    int 0x67
    mov si, partial_list
    mov di, partial_map
    mov ax, 0x4F00
    int 0x67
    say "4F00 D000h AH="
    say_hex8 ah
    crlf
    mov si, partial_bad
    mov di, partial_map
    mov ax, 0x4F00
    int 0x67
    say "4F00 C000h AH="
    say_hex8 ah
    crlf
    xor cx, cx
    mov di, 0x0012
    mov ax, 0xDE00
    int 0x67
    say "DE00 AH="
    say_hex8 ah
    crlf
    mov dx, [handle]
    mov ah, 0x45
    int 0x67
    terminate 0

    DOSOUT_ROUTINES

handle: dw 0
at_d000: dw 0, 0xD000
at_a000: dw 0, 0xA000
at_a000_unmap: dw 0xFFFF, 0xA000
partial_list: dw 1, 0xD000
partial_bad: dw 1, 0xC000
partial_map: times 8 db 0
    align 16
    times 512 db 0
stack_top:
