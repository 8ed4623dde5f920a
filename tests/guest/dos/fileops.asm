; FILEOPS.COM: what a DOS program does to files on image drives, through
; int 21h only. Copies every file of A:\ to C:\ and D:\ (search, open, read,
; create, write), then on each of C: and D: makes \SUB, writes WORK.TXT
; (1000 bytes), appends to it, seeks into it and reads, ends it at 300 bytes
; with a write of no bytes, renames it into \SUB and deletes one of the
; copies. Prints what it found and the sizes it saw.
%include "dosout.inc"

bits 16
org 0x100

start:
    mov ah, 0x1A
    mov dx, dta
    int 0x21
    ; every file of A: to C: and D:
    mov ah, 0x4E
    mov cx, 0
    mov dx, all_files
    int 0x21
    jc .copied
.next_file:
    say "copy "
    say_asciz cs, dta + 0x1E
    crlf
    mov byte [target], 'C'
    call copy_found
    mov byte [target], 'D'
    call copy_found
    mov ah, 0x4F
    int 0x21
    jnc .next_file
.copied:
    mov byte [drive_letter], 'C'
    call work_on_drive
    mov byte [drive_letter], 'D'
    call work_on_drive
    terminate 0

; Copies the file the DTA describes from A:\ to [target]:\ (the name from the DTA).
copy_found:
    mov si, dta + 0x1E
    mov di, source_name + 3
    call copy_asciz
    mov si, dta + 0x1E
    mov di, target_name + 3
    call copy_asciz
    mov ax, 0x3D00
    mov dx, source_name
    int 0x21
    jc .fail
    mov [in_handle], ax
    mov ah, 0x3C
    xor cx, cx
    mov dx, target_name
    int 0x21
    jc .fail
    mov [out_handle], ax
.chunk:
    mov ah, 0x3F
    mov bx, [in_handle]
    mov cx, 0x4000
    mov dx, buffer
    int 0x21
    jc .fail
    test ax, ax
    jz .done
    mov cx, ax
    mov ah, 0x40
    mov bx, [out_handle]
    mov dx, buffer
    int 0x21
    jc .fail
    jmp .chunk
.done:
    mov ah, 0x3E
    mov bx, [in_handle]
    int 0x21
    mov ah, 0x3E
    mov bx, [out_handle]
    int 0x21
    ret
.fail:
    say "  copy failed "
    say_hex16 ax
    crlf
    ret

copy_asciz:
    lodsb
    stosb
    test al, al
    jnz copy_asciz
    ret

; The work on [drive_letter]: directory, write, append, seek, read, end,
; rename, delete.
work_on_drive:
    mov al, [drive_letter]
    mov [sub_dir], al
    mov [work_file], al
    mov [moved_file], al
    mov [gone_file], al
    say "drive "
    say_asciz cs, drive_letter
    crlf
    mov ah, 0x39
    mov dx, sub_dir
    int 0x21
    call show_carry
    mov ah, 0x3C
    xor cx, cx
    mov dx, work_file
    int 0x21
    mov bx, ax
    mov cx, 10
.line:
    push cx
    mov ah, 0x40
    mov cx, 100
    mov dx, line_text
    int 0x21
    pop cx
    loop .line
    mov ah, 0x3E
    int 0x21
    mov ax, 0x3D02
    mov dx, work_file
    int 0x21
    mov bx, ax
    mov ax, 0x4202
    xor cx, cx
    xor dx, dx
    int 0x21
    mov ah, 0x40
    mov cx, appended_end - appended
    mov dx, appended
    int 0x21
    mov ax, 0x4202
    xor cx, cx
    xor dx, dx
    int 0x21
    say "  size after append "
    say_hex16 ax
    crlf
    mov ax, 0x4200
    xor cx, cx
    mov dx, 105
    int 0x21
    mov ah, 0x3F
    mov cx, 10
    mov dx, buffer
    int 0x21
    mov byte [buffer + 10], 0
    say "  at 105: "
    say_asciz cs, buffer
    crlf
    mov ax, 0x4200
    xor cx, cx
    mov dx, 300
    int 0x21
    mov ah, 0x40
    xor cx, cx
    int 0x21
    mov ax, 0x4202
    xor cx, cx
    xor dx, dx
    int 0x21
    say "  size after the empty write "
    say_hex16 ax
    crlf
    mov ah, 0x3E
    int 0x21
    mov ah, 0x56
    mov dx, work_file
    mov di, moved_file
    int 0x21
    call show_carry
    mov ah, 0x41
    mov dx, gone_file
    int 0x21
    call show_carry
    ret

show_carry:
    jc .failed
    say "  ok", 13, 10
    ret
.failed:
    say "  error "
    say_hex16 ax
    crlf
    ret

    DOSOUT_ROUTINES

all_files: db "A:\*.*", 0
source_name: db "A:\", 0
    times 13 db 0
target: 
target_name: db "C:\", 0
    times 13 db 0
drive_letter: db "C", 0
sub_dir: db "C:\SUB", 0
work_file: db "C:\WORK.TXT", 0
moved_file: db "C:\SUB\WORK.TXT", 0
gone_file: db "C:\HELLO.TXT", 0
line_text: times 9 db "0123456789"
    db "01234567"
    db 13, 10
appended: db "APPENDED", 13, 10
appended_end:
in_handle: dw 0
out_handle: dw 0
dta: times 64 db 0
buffer:
