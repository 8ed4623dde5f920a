; One routine of single LODS and STOS elements run with DF clear, then set:
; SI and DI move up by the element size with DF clear and down with DF set
; (Intel SDM vol. 2, LODS/STOS), whichever direction was in force when the
; routine was first run. Last, a LODSB at SI = FFFFh with 16-bit addressing
; wraps SI to 0000h and keeps the high half of ESI.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 1, main

main:
    mov si, source
    mov di, target
    cld
    mov cx, 4
up:
    push cx
    call copy
    pop cx
    loop up
    print "up   si "
    print_hex16 si
    print " di "
    print_hex16 di
    print 10
    std
    dec si                      ; onto the last byte moved
    dec di
    mov cx, 4
down:
    push cx
    call copy
    pop cx
    loop down
    cld
    print "down si "
    print_hex16 si
    print " di "
    print_hex16 di
    print 10
    print "target"
    mov bx, target
print_target:
    print " "
    print_hex8 [bx]
    inc bx
    cmp bx, target + 14
    jne print_target
    print 10

    mov esi, 0x1234FFFF
    call wrap
    call wrap
    print "wrap esi "
    mov eax, esi
    ror eax, 16
    print_hex16 ax
    ror eax, 16
    print_hex16 ax
    print 10
    exit_with 0

copy:
    nop
    lodsb
    xor al, 0x80
    stosb
    lodsw
    stosw
    ret

wrap:
    nop
    lodsb
    ret

source:
    db 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D
target:
    times 14 db 0

    times 1024 - ($ - $$) db 0
