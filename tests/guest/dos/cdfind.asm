; Looks for TWO.TXT in the root of the CD-ROM drive D: through MSCDEX (int
; 2Fh AX=150Fh) and lists the root through DOS (int 21h AH=4Eh/4Fh):
; "150F AX=hhhh CF=n", then the names DOS finds, one a line.
%include "dos.inc"

start:
    cld
    mov ax, 0x150F
    mov cx, 3                 ; D:, no copy
    mov bx, name              ; ES:BX the counted path
    mov si, ds                ; SI:DI the buffer for the entry
    mov di, entry
    int 0x2F
    print "150F AX="
    print_hex16 ax
    print_cf
    newline
    mov dx, 0x80              ; the DTA
    mov ah, 0x1A
    int 0x21
    mov ah, 0x4E
    xor cx, cx
    mov dx, pattern
.next:
    int 0x21
    jc .done
    mov si, 0x9E
.char:
    lodsb
    test al, al
    jz .line
    out 0xE9, al
    jmp .char
.line:
    newline
    mov ah, 0x4F
    jmp .next
.done:
    PROGRAM_END

name: db 7, "TWO.TXT", 0
pattern: db "D:\*.*", 0
entry: times 256 db 0
