; WALK.COM: lists every file and folder below the folder named by its command
; tail (such as D:\), depth first, one line each: the full path, the size as
; eight hex digits, the DOS date and time as four each. Hidden and system
; entries are listed too; "." and ".." are not.
bits 16
org 0x100
%include "dosout.inc"

    mov si, 0x81
    mov di, path
.skip:
    lodsb
    cmp al, ' '
    je .skip
.copy:
    cmp al, 13
    je .copied
    cmp al, ' '
    je .copied
    stosb
    lodsb
    jmp .copy
.copied:
    cmp di, path
    je .usage
    cmp byte [di - 1], '\'
    je .slash
    mov al, '\'
    stosb
.slash:
    mov bx, dtas
    call walk
    terminate 0
.usage:
    say "WALK folder", 13, 10
    terminate 1

; The folder whose path ends at DI (after its '\'); BX the free DTA space.
walk:
    push bx
    push di
    mov dx, bx
    mov ah, 0x1A
    int 0x21
    mov word [di], '*.'
    mov word [di + 2], '*'
    mov dx, path
    mov cx, 0x16
    mov ah, 0x4E
    int 0x21
.entry:
    jc .done
    cmp byte [bx + 0x1E], '.'
    je .next
    ; The path of the entry: the folder's and the name.
    push di
    lea si, [bx + 0x1E]
.name:
    lodsb
    stosb
    test al, al
    jnz .name
    say_asciz cs, path
    say " "
    say_hex16 [bx + 0x1C]
    say_hex16 [bx + 0x1A]
    say " "
    say_hex16 [bx + 0x18]
    say " "
    say_hex16 [bx + 0x16]
    crlf
    dec di
    test byte [bx + 0x15], 0x10
    jz .file
    mov byte [di], '\'
    inc di
    push bx
    add bx, 0x30
    call walk
    pop bx
    mov dx, bx
    mov ah, 0x1A
    int 0x21
.file:
    pop di
.next:
    mov ah, 0x4F
    int 0x21
    jmp .entry
.done:
    pop di
    pop bx
    ret

DOSOUT_ROUTINES

path: times 256 db 0
dtas:
