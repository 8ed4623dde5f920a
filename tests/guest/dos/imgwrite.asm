; IMGWRITE.COM: writes to an image drive the two ways a DOS program can.
;   IMGWRITE 0 (or 8): through int 13h on BIOS drive 00h (80h), as a disk
;     editor does: reads the boot sector, finds the root directory from its
;     BPB (FAT12, FAT16 or FAT32), and writes an entry for the empty file
;     RAW.TXT (dated 2000-01-01) into its first free place.
;   IMGWRITE A (any drive letter): through int 21h: creates \SEEK.DAT with
;     1000 bytes, seeks to offset 70000 and writes one byte there, then
;     creates \NEW.TXT holding "new".
; Prints what each call answered.
%include "dosout.inc"

bits 16
org 0x100

start:
    mov al, [0x82]
    cmp al, '0'
    je .floppy
    cmp al, '8'
    je .hard_disk
    and al, 0xDF
    mov [seek_name], al
    mov [new_name], al
    call by_dos
    terminate 0
.floppy:
    mov byte [drive], 0x00
    call by_bios
    terminate 0
.hard_disk:
    mov byte [drive], 0x80
    call by_bios
    terminate 0

by_bios:
    mov ah, 0x08
    mov dl, [drive]
    int 0x13
    jc .fail
    and cx, 0x3F
    mov [per_track], cx
    movzx ax, dh
    inc ax
    mov [heads], ax
    xor eax, eax
    call read_lba
    jc .fail
    ; root = reserved + FATs * FAT size (+ the root cluster's place on FAT32)
    movzx eax, word [buffer + 0x16]
    movzx ecx, byte [buffer + 0x10]
    movzx ebx, word [buffer + 0x0E]
    test eax, eax
    jnz .fixed_root
    mov eax, [buffer + 0x24]
    mul ecx
    add eax, ebx
    mov ebx, [buffer + 0x2C]
    sub ebx, 2
    movzx ecx, byte [buffer + 0x0D]
    xchg eax, ebx
    mul ecx
    add eax, ebx
    jmp .root_found
.fixed_root:
    mul ecx
    add eax, ebx
.root_found:
    mov [root], eax
    call read_lba
    jc .fail
    mov di, buffer
.find:
    cmp byte [di], 0x00
    je .place
    cmp byte [di], 0xE5
    je .place
    add di, 32
    cmp di, buffer + 512
    jb .find
    say "no free entry", 13, 10
    ret
.place:
    mov si, raw_entry
    mov cx, 32
    rep movsb
    mov eax, [root]
    call chs_of
    mov ax, 0x0301
    mov bx, buffer
    int 0x13
    say "int 13h write AH="
    say_hex8 ah
    crlf
    ret
.fail:
    say "int 13h failed AH="
    say_hex8 ah
    crlf
    ret

; CX and DH (and DL) for LBA EAX.
chs_of:
    xor edx, edx
    movzx ecx, word [per_track]
    div ecx
    inc dx
    mov [sector], dx
    xor edx, edx
    movzx ecx, word [heads]
    div ecx
    mov dh, dl
    mov dl, [drive]
    mov ch, al
    mov cl, ah
    shl cl, 6
    or cl, [sector]
    ret

; Sector EAX into the buffer; CF on failure.
read_lba:
    call chs_of
    mov ax, 0x0201
    mov bx, buffer
    int 0x13
    ret

by_dos:
    mov di, buffer
    mov cx, 1000
    mov al, 'A'
    rep stosb
    mov ah, 0x3C
    xor cx, cx
    mov dx, seek_name
    int 0x21
    jc .fail
    mov bx, ax
    mov ah, 0x40
    mov cx, 1000
    mov dx, buffer
    int 0x21
    say "wrote "
    say_hex16 ax
    mov ax, 0x4200
    mov cx, 0x0001
    mov dx, 0x1170
    int 0x21
    say " seek "
    say_hex16 dx
    say_hex16 ax
    mov ah, 0x40
    mov cx, 1
    mov dx, last_byte
    int 0x21
    say " wrote "
    say_hex16 ax
    mov ax, 0x4202
    xor cx, cx
    xor dx, dx
    int 0x21
    say " size "
    say_hex16 dx
    say_hex16 ax
    crlf
    mov ah, 0x3E
    int 0x21
    mov ah, 0x3C
    xor cx, cx
    mov dx, new_name
    int 0x21
    jc .fail
    mov bx, ax
    mov ah, 0x40
    mov cx, 3
    mov dx, new_text
    int 0x21
    mov ah, 0x3E
    int 0x21
    say "created", 13, 10
    ret
.fail:
    say "failed AX="
    say_hex16 ax
    crlf
    ret

DOSOUT_ROUTINES

raw_entry:
    db "RAW     TXT", 0x20
    times 10 db 0
    dw 0                            ; 00:00:00
    dw (20 << 9) | (1 << 5) | 1     ; 2000-01-01
    dw 0                            ; no cluster
    dd 0                            ; empty
seek_name: db "?:\SEEK.DAT", 0
new_name: db "?:\NEW.TXT", 0
new_text: db "new"
last_byte: db "Z"
drive: db 0
per_track: dw 0
heads: dw 0
sector: dw 0
root: dd 0
buffer: times 1024 db 0
