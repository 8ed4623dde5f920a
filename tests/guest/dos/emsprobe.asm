; EMS probe for the DOS machine fixture: whether a driver's name stands at
; the int 67h vector's segment; when it does, an 8-page handle and a VCPI
; page taken and left taken.
%include "dos.inc"

start:
    xor ax, ax
    mov es, ax
    mov es, [es:0x67 * 4 + 2]
    mov di, 0x0A
    mov si, emm_name
    mov cx, 8
    repe cmpsb
    push cs
    pop es
    je .present
    print "no EMM", 10
    jmp .done
.present:
    mov bx, 8
    mov ah, 0x43
    int 0x67
    print "43 AH="
    print_hex8 ah
    newline
    mov ax, 0xDE04
    int 0x67
    print "DE04 AH="
    print_hex8 ah
    newline
.done:
    PROGRAM_END

emm_name: db "EMMXXXX0"
