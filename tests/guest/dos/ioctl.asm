; IOCTL.COM: int 21h AH=44h requests on handles and drives, one line each:
; the request, then CF, AX and DX as they come back. C: is the current drive,
; A: and D: are not mounted, E: is a folder mounted as a CD-ROM drive;
; SHORT.DAT is a 300-byte file on C:; COM1 is the serial port with its
; default far end; EMMXXXX0 is the expanded memory manager's device.
bits 16
org 0x100
%include "dosout.inc"

; ioctl "label", AX, BX
%macro ioctl 3
    say %1, " "
    mov ax, %2
    mov bx, %3
    xor dx, dx
    int 0x21
    call report
%endmacro

    ioctl "4400 con", 0x4400, 0
    ioctl "4400 stdout file", 0x4400, 1
    mov ax, 0x3D00
    mov dx, short_name
    int 0x21
    mov [file], ax
    ioctl "4400 file", 0x4400, [file]
    ioctl "4400 bad handle", 0x4400, 99
    say "4401 dh=1 "
    mov ax, 0x4401
    mov bx, 1
    mov dx, 0x0100
    int 0x21
    call report
    ioctl "4401 file", 0x4401, [file]
    ioctl "4406 file start", 0x4406, [file]
    mov ax, 0x4202
    mov bx, [file]
    xor cx, cx
    xor dx, dx
    int 0x21
    ioctl "4406 file end", 0x4406, [file]
    say "position "
    mov ax, 0x4201
    mov bx, [file]
    xor cx, cx
    xor dx, dx
    int 0x21
    say_hex16 dx
    say_hex16 ax
    crlf
    ioctl "4407 file", 0x4407, [file]
    ioctl "4408 a:", 0x4408, 1
    ioctl "4408 c:", 0x4408, 3
    ioctl "4409 c:", 0x4409, 3
    ioctl "4408 e: cdrom", 0x4408, 5
    ioctl "4409 e: cdrom", 0x4409, 5
    ioctl "440e a:", 0x440E, 1
    ioctl "440e c:", 0x440E, 3
    ioctl "4412", 0x4412, 3
    ioctl "4404 c:", 0x4404, 3
    ioctl "4404 d:", 0x4404, 4
    ioctl "4402 con", 0x4402, 0
    ioctl "4403 con", 0x4403, 0
    mov ax, 0x3D02
    mov dx, com_name
    int 0x21
    mov [com], ax
    ioctl "4400 com1", 0x4400, [com]
    ioctl "4402 com1", 0x4402, [com]
    ioctl "4403 com1", 0x4403, [com]
    mov ax, 0x3D00
    mov dx, emm_name
    int 0x21
    mov [emm], ax
    say "4402 emmxxxx0 00 "
    mov byte [emm_buffer], 0x00
    mov ax, 0x4402
    mov bx, [emm]
    mov cx, 6
    mov dx, emm_buffer
    int 0x21
    call report
    say "  version "
    say_hex16 [emm_buffer]
    crlf

    say "440d 66 c: "
    mov ax, 0x440D
    mov bx, 3
    mov cx, 0x0866
    mov dx, media
    int 0x21
    call report
    say "  serial "
    say_hex16 [media + 4]
    say_hex16 [media + 2]
    say " label ["
    mov si, media + 6
    mov cx, 11 + 8
.label:
    lodsb
    cmp al, 0
    jne .shown
    mov al, '_'
.shown:
    call dosout_char
    cmp si, media + 0x11
    jne .same_field
    say "] fs ["
.same_field:
    loop .label
    say "]"
    crlf
    terminate 0

; " CF=c AX=hhhh DX=hhhh" from the flags and registers as they come back.
report:
    jc .carry
    say "CF=0"
    jmp .registers
.carry:
    say "CF=1"
.registers:
    say " AX="
    say_hex16 ax
    say " DX="
    say_hex16 dx
    crlf
    ret

    DOSOUT_ROUTINES

short_name: db "SHORT.DAT", 0
file: dw 0
com_name: db "COM1", 0
com: dw 0
emm_name: db "EMMXXXX0", 0
emm: dw 0
emm_buffer: times 6 db 0xAA
media: times 0x20 db 0xAA
