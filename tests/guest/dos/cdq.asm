; CDQ.COM: what a program sees of a CD-ROM drive D: through DOS and MSCDEX,
; on standard output: the installation check, the drive check, the UPC code
; (IOCTL input 0Eh through AX=1510h), the volume label found by a search,
; a file read, and writes that the read-only drive refuses.
bits 16
org 0x100
%include "dosout.inc"

%define DRIVE_D 3

    cld
    mov ax, 0x1500
    xor bx, bx
    xor cx, cx
    int 0x2F
    say "1500 BX="
    say_hex16 bx
    say " CX="
    say_hex16 cx
    crlf
    mov ax, 0x150B
    mov cx, DRIVE_D
    int 0x2F
    say "150B AX="
    say_hex16 ax
    say " BX="
    say_hex16 bx
    crlf

    ; IOCTL input 0Eh: the UPC code
    mov byte [block], 0x0E
    mov byte [req], 0x1A
    mov byte [req + 2], 0x03
    mov word [req + 0x0E], block
    mov [req + 0x10], ds
    mov word [req + 0x12], 11
    mov ax, 0x1510
    mov cx, DRIVE_D
    mov bx, req
    int 0x2F
    say "IOCTL 0E status="
    say_hex16 [req + 3]
    say " UPC"
    mov si, block + 1
    mov cx, 9
.upc:
    lodsb
    say " "
    say_hex8 al
    loop .upc
    crlf

    ; The volume label
    mov ah, 0x1A
    mov dx, dta
    int 0x21
    mov ah, 0x4E
    mov cx, 0x08
    mov dx, all_files
    int 0x21
    jc .no_label
    say "label "
    say_asciz ds, dta + 0x1E
    crlf
    jmp .files
.no_label:
    say "label error "
    say_hex16 ax
    crlf

.files:
    mov ax, 0x3D00
    mov dx, file_name
    int 0x21
    jc .open_failed
    mov bx, ax
    mov ah, 0x3F
    mov cx, 64
    mov dx, text
    int 0x21
    mov si, ax
    mov byte [text + si], 0
    say "read "
    say_asciz ds, text
    mov ah, 0x3E
    int 0x21
    jmp .writes
.open_failed:
    say "open error "
    say_hex16 ax
    crlf

.writes:
    mov ah, 0x3C
    xor cx, cx
    mov dx, new_name
    int 0x21
    call result
    say " create D:\NEW.TXT", 13, 10
    mov ax, 0x3D01
    mov dx, file_name
    int 0x21
    call result
    say " open D:\SUB\FILE.TXT for writing", 13, 10
    mov ax, 0x3D02
    mov dx, file_name
    int 0x21
    call result
    say " open D:\SUB\FILE.TXT for reading and writing", 13, 10
    jc .no_handle
    mov bx, ax
    mov ah, 0x40
    mov cx, 1
    mov dx, text
    int 0x21
    call result
    say " write to it", 13, 10
    mov ah, 0x3E
    int 0x21
.no_handle:
    mov ah, 0x41
    mov dx, file_name
    int 0x21
    call result
    say " delete D:\SUB\FILE.TXT", 13, 10
    mov ah, 0x39
    mov dx, new_dir
    int 0x21
    call result
    say " make D:\NEWDIR", 13, 10
    mov ax, 0x4300
    mov dx, file_name
    int 0x21
    say "attributes "
    say_hex16 cx
    crlf
    terminate 0

; CF and AX as "CF=1 AX=0005" (CF kept)
result:
    jc .failed
    say "CF=0"
    clc
    ret
.failed:
    say "CF=1 AX="
    say_hex16 ax
    stc
    ret

    DOSOUT_ROUTINES

all_files: db "D:\*.*", 0
file_name: db "D:\SUB\FILE.TXT", 0
new_name: db "D:\NEW.TXT", 0
new_dir: db "D:\NEWDIR", 0
block: times 16 db 0
req: times 0x20 db 0
dta: times 128 db 0
text: times 80 db 0
