; EMSREC.COM: opens EMMXXXX0 and asks it for its import record (int 21h
; AX=4402h, six bytes, the first 01h: the record's physical address and the
; version word, as EMM386 answers Windows); prints "open" and "read" with CF
; and AX, then the six bytes.
bits 16
org 0x100
%include "dosout.inc"

    mov ax, 0x3D00
    mov dx, emm_name
    int 0x21
    say "open "
    call report
    jc .done
    mov bx, ax
    mov byte [buffer], 0x01
    mov ax, 0x4402
    mov cx, 6
    mov dx, buffer
    int 0x21
    say "read "
    call report
    jc .done
    mov si, buffer
    mov cx, 6
.byte:
    lodsb
    say_hex8 al
    loop .byte
    crlf
.done:
    terminate 0

; "CF=c AX=hhhh" and CR LF, from the flags and AX as they stand.
report:
    jc .carry
    say "CF=0 AX="
    jmp .ax
.carry:
    say "CF=1 AX="
.ax:
    say_hex16 ax
    crlf
    ret

emm_name: db "EMMXXXX0", 0
buffer: times 6 db 0

DOSOUT_ROUTINES
