; Boot sector for the bare machine: prints through port E9h, loads its second
; sector through INT 13h (a handler reached through a callback stub), checks
; the error of a read past the end of the image and the default interrupt stub,
; and exits through port F4h.
bits 16
org 0x7C00

%include "common.inc"

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    print "boot: DL="
    print_hex8 dl
    print 10

    ; Sector 2 (cylinder 0, head 0) to 0000:0600.
    mov ax, 0x0201
    mov cx, 0x0002
    xor dh, dh
    mov bx, 0x0600
    int 0x13
    jc fail
    print "read: AX="
    print_hex16 ax
    print 10
    mov si, 0x0600          ; CS is 0 here, so common_puts reads it directly
    call common_puts

    ; Sector 5 lies past the end of this two-sector image.
    mov ax, 0x0201
    mov cx, 0x0005
    int 0x13
    jnc fail
    print "past end: AH="
    print_hex8 ah
    print 10

    ; Nobody serves INT 50h: the default stub returns with the flags intact.
    stc
    int 0x50
    jnc fail
    print "int 50h returned", 10
    exit_with 0

fail:
    print "FAIL", 10
    exit_with 1

    COMMON_ROUTINES

    times 510 - ($ - $$) db 0
    dw 0xAA55

; Sector 2.
    db "sector 2 says hello", 10, 0
    times 1024 - ($ - $$) db 0
