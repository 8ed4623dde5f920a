; INT13.COM: the BIOS disks through int 13h, as a DOS program sees them after
; IMGMOUNT 0 ... -fs none and IMGMOUNT 2 ... -fs none: the parameters of
; drives 00h and 80h, two sectors of the floppy from C0 H0 S1 into FD.BIN and
; three of the hard disk from C1 H2 S3 into HD.BIN (in the current
; directory), and after AH=17h the two reads that follow (the first fails).
%include "dosout.inc"

bits 16
org 0x100

%macro show 1
    pushf
    say %1, " AX="
    say_hex16 ax
    say " BX="
    say_hex16 bx
    say " CX="
    say_hex16 cx
    say " DX="
    say_hex16 dx
    popf
    jc %%carry
    say " CF=0", 13, 10
    jmp %%done
%%carry:
    say " CF=1", 13, 10
%%done:
%endmacro

start:
    xor bx, bx
    mov ax, 0x0800
    mov dx, 0x0000
    int 0x13
    show "08h 00h"
    xor bx, bx
    mov ax, 0x0800
    mov dx, 0x0080
    int 0x13
    show "08h 80h"

    mov ax, 0x0202
    mov bx, buffer
    mov cx, 0x0001
    mov dx, 0x0000
    int 0x13
    show "02h 00h"
    mov dx, fd_name
    mov cx, 1024
    call save

    mov ax, 0x0203
    mov bx, buffer
    mov cx, 0x0103
    mov dx, 0x0280
    int 0x13
    show "02h 80h"
    mov dx, hd_name
    mov cx, 1536
    call save

    mov ax, 0x1700
    xor dx, dx
    int 0x13
    show "17h 00h"
    mov ax, 0x0201
    mov bx, buffer
    mov cx, 0x0001
    xor dx, dx
    int 0x13
    show "02h 00h"
    mov ax, 0x0201
    mov bx, buffer
    mov cx, 0x0001
    xor dx, dx
    int 0x13
    show "02h 00h"
    terminate 0

; CX bytes of the buffer into the file named at DX.
save:
    push cx
    mov ah, 0x3C
    xor cx, cx
    int 0x21
    pop cx
    jc .failed
    mov bx, ax
    mov ah, 0x40
    mov dx, buffer
    int 0x21
    mov ah, 0x3E
    int 0x21
    ret
.failed:
    say "cannot save", 13, 10
    ret

    DOSOUT_ROUTINES

fd_name: db "FD.BIN", 0
hd_name: db "HD.BIN", 0
buffer:
