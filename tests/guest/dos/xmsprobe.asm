; XMS probe for the DOS machine fixture: the installation check, int 15h
; AH=88h, and (when the driver answers) a 256 KB block taken and left taken.
%include "dos.inc"

start:
    mov ah, 0x88
    int 0x15
    print "88 AX="
    print_hex16 ax
    newline
    mov ax, 0x4300
    int 0x2F
    print "4300 AL="
    print_hex8 al
    newline
    cmp al, 0x80
    jne .done
    mov ax, 0x4310
    int 0x2F
    mov [entry], bx
    mov [entry + 2], es
    mov dx, 256
    mov ah, 0x09
    call far [cs:entry]
    print "09 AX="
    print_hex16 ax
    newline
.done:
    PROGRAM_END

entry: dd 0
