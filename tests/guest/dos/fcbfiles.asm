; FCBFILES.COM: files through file control blocks on the current drive, with
; A: mounted beside it. Each step prints its AL results (and CX, indices,
; sizes where they matter); the test compares the output and the folder
; afterwards. The folder holds SHORT.DAT (300 bytes), HALF.DAT (320 bytes),
; X.DAT (C: "C..."), A:X.DAT ("A..."), OLD.DAT, the SUBDIR folder and some
; .TMP files.
bits 16
org 0x100
%include "dosout.inc"

%macro dos 1
    mov ah, %1
    int 0x21
%endmacro

%macro use 1 ; DX := the FCB
    mov dx, %1
%endmacro

%macro show_al 0
    say_hex8 al
    say " "
%endmacro

    mov dx, records
    dos 0x1A

    ; Three records written, read back: 0 0 0 then 1 at the end.
    say "write "
    use three
    dos 0x16
    show_al
    mov cx, 3
.write:
    mov byte [records], 'R'
    add byte [records], cl
    dos 0x15
    show_al
    loop .write
    dos 0x10
    show_al
    say "size "
    say_hex16 [three + 0x10]
    crlf
    say "read "
    dos 0x0F
    show_al
    mov byte [three + 0x20], 0 ; open leaves the current record to the program
    mov cx, 4
.read:
    dos 0x14
    show_al
    loop .read
    say "record "
    say_hex8 [three + 0x20]
    dos 0x10
    crlf

    ; 300 bytes in records of 128: 0 0 3, the rest of the last record zero.
    say "short_file "
    use short_file
    dos 0x0F
    show_al
    mov cx, 3
.short_file:
    mov di, records
    push cx
    mov cx, 128
    mov al, 0xEE
    rep stosb
    pop cx
    dos 0x14
    show_al
    loop .short_file
    say "last "
    say_hex8 [records + 43]
    mov si, records + 44
    mov cx, 84
    xor bl, bl
.zero:
    lodsb
    or bl, al
    loop .zero
    say " tail "
    say_hex8 bl
    dos 0x10
    crlf

    ; A block of 5 records from 2.5 records: AL=3 CX=3, random record 3.
    say "block "
    use half
    dos 0x0F
    show_al
    mov dword [half + 0x21], 0
    mov cx, 5
    dos 0x27
    show_al
    say_hex16 cx
    say " random "
    say_hex16 [half + 0x21]
    dos 0x10
    crlf

    ; One record written at random record 4: the size in records is 5.
    say "random "
    use rand
    dos 0x16
    show_al
    mov dword [rand + 0x21], 4
    dos 0x22
    show_al
    mov dword [rand + 0x21], 0
    dos 0x23
    show_al
    say_hex16 [rand + 0x21]
    say " "
    mov byte [rand + 0x20], 7
    dos 0x24
    say_hex16 [rand + 0x21]
    dos 0x10
    crlf

    ; CX=0 at record 10: the file becomes 1280 bytes.
    say "extend "
    use trunc
    dos 0x16
    show_al
    mov dword [trunc + 0x21], 10
    xor cx, cx
    dos 0x28
    show_al
    say_hex16 cx
    say " "
    say_hex16 [trunc + 0x10]
    dos 0x10
    crlf

    ; Two opens of one file share an entry.
    say "share "
    use three
    dos 0x0F
    show_al
    use again
    dos 0x0F
    show_al
    mov al, [three + 0x1B]
    cmp al, [again + 0x1B]
    jne .different
    say "same"
    jmp .shared
.different:
    say "different"
.shared:
    use three
    dos 0x10
    use again
    dos 0x10
    crlf

    ; A:X.DAT open, then C:X.DAT: its own entry and its own data.
    say "drives "
    use ax_file
    dos 0x0F
    show_al
    use cx_file
    dos 0x0F
    show_al
    mov al, [ax_file + 0x1B]
    cmp al, [cx_file + 0x1B]
    jne .own
    say "shared "
    jmp .read_c
.own:
    say "own "
.read_c:
    dos 0x14
    show_al
    mov al, [records]
    call dosout_char
    use ax_file
    dos 0x14
    mov al, [records]
    call dosout_char
    dos 0x10
    use cx_file
    dos 0x10
    crlf

    ; A folder is found with attribute 10h, not by a normal FCB.
    say "search "
    use ext_dir
    dos 0x11
    show_al
    mov si, records + 8
    mov cx, 11
.dir_name:
    lodsb
    call dosout_char
    loop .dir_name
    say " "
    say_hex8 [records]
    say " "
    say_hex8 [records + 6]
    say " "
    say_hex8 [records + 7 + 0x0C]
    say " "
    say_hex16 [records + 7 + 0x19]
    say " "
    say_hex16 [records + 7 + 0x17]
    say " "
    use dir
    dos 0x11
    show_al
    crlf

    ; Search first and next list the .TMP files.
    say "list "
    use tmp
    dos 0x11
.next_tmp:
    cmp al, 0
    jne .listed
    mov si, records + 1
    mov cx, 11
.tmp_name:
    lodsb
    call dosout_char
    loop .tmp_name
    say " "
    dos 0x12
    jmp .next_tmp
.listed:
    show_al
    crlf

    ; *.TMP deleted: 00h, then nothing is left: FFh.
    say "delete "
    use tmp
    dos 0x13
    show_al
    dos 0x13
    show_al
    crlf

    ; An open file renamed: the old name goes.
    say "rename "
    use old
    dos 0x0F
    show_al
    use rename
    dos 0x17
    show_al
    use old
    dos 0x0F
    show_al
    crlf
    terminate 0

    DOSOUT_ROUTINES

; Normal FCBs: drive, name, extension, then the rest zero.
%macro fcb 3
    db %1, %2, %3
    times 37 - 12 db 0
%endmacro

three:   fcb 0, "THREE   ", "DAT"
again:   fcb 0, "THREE   ", "DAT"
short_file:   fcb 0, "SHORT   ", "DAT"
half:    fcb 0, "HALF    ", "DAT"
rand:    fcb 0, "RAND    ", "DAT"
trunc:   fcb 0, "TRUNC   ", "DAT"
ax_file: fcb 1, "X       ", "DAT"
cx_file: fcb 3, "X       ", "DAT"
dir:     fcb 0, "SUBDIR  ", "   "
tmp:     fcb 0, "????????", "TMP"
old:     fcb 0, "OLD     ", "DAT"
rename:  db 0, "OLD     ", "DAT"
         times 4 db 0
         db 0, "NEW     ", "DAT"
         times 37 - 0x1C db 0
ext_dir: db 0xFF, 0, 0, 0, 0, 0, 0x10
         fcb 0, "SUBDIR  ", "   "

records: times 5 * 128 db 0
