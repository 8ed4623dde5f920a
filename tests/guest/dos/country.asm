; Country data and capitalisation: AH=38h, 63h, 65h and 66h. Buffers are
; filled with EEh first, so a line shows what the call wrote and where it
; stopped.
%include "dos.inc"

%define BUFFER 0x4000
%define LONG_TEXT 0x6000

%macro clear_buffer 0
    push di
    push cx
    push ax
    mov di, BUFFER
    mov cx, 64
    mov al, 0xEE
    rep stosb
    pop ax
    pop cx
    pop di
%endmacro

; info al, cx: AH=65h into the buffer, then AX CX CF and the first 8 bytes
%macro info 2
    clear_buffer
    mov di, BUFFER
    mov cx, %2
    mov ax, 0x6500 + %1
    int 0x21
    print "65"
    print_hex8 %1
    print " "
    print_hex16 %2
    print " AX="
    print_hex16 ax
    print " CX="
    print_hex16 cx
    print_cf
    print " "
    print_mem BUFFER, 8
    newline
%endmacro

start:
    cld
    ; AH=38h: the first 24 bytes of the country record.
    clear_buffer
    mov dx, BUFFER
    mov ax, 0x3800
    int 0x21
    print "3800 AX="
    print_hex16 ax
    print " BX="
    print_hex16 bx
    print_cf
    print " "
    print_mem BUFFER, 18
    print " "
    print_mem BUFFER + 0x16, 3
    newline
    mov ax, 0x3801
    int 0x21
    print "3801 AX="
    print_hex16 ax
    print_cf
    newline

    ; AH=63h: the lead-byte table.
    push ds
    mov ax, 0x6300
    int 0x21
    mov bx, ds
    pop ds
    print "6300 "
    print_pair bx, si
    print_cf
    mov ax, 0x6301
    int 0x21
    print " 6301 AX="
    print_hex16 ax
    newline

    ; AH=65h: extended information.
    info 0x01, 4
    info 0x01, 7
    info 0x01, 9
    info 0x01, 50
    print "6501 50 tail "
    print_mem BUFFER + 7, 16
    print " "
    print_mem BUFFER + 39, 3
    newline
    info 0x02, 5
    info 0x03, 5
    info 0x04, 5
    info 0x05, 5
    info 0x06, 5
    info 0x07, 5

    ; AX=6520h-6522h: capitalisation of a character, a run and a string.
    mov dl, 'a'
    mov ax, 0x6520
    int 0x21
    print "6520 "
    print_hex8 dl
    mov dl, '{'
    mov ax, 0x6520
    int 0x21
    print " "
    print_hex8 dl
    mov dl, 0xE1
    mov ax, 0x6520
    int 0x21
    print " "
    print_hex8 dl
    print_cf
    newline
    mov si, mixed
    mov di, BUFFER
    mov cx, 9
    rep movsb
    mov dx, BUFFER
    mov cx, 5
    mov ax, 0x6521
    int 0x21
    print "6521 5 "
    print_mem BUFFER, 9
    mov cx, 0
    mov ax, 0x6521
    int 0x21
    print_cf
    newline
    mov dx, BUFFER
    mov ax, 0x6522
    int 0x21
    print "6522 "
    print_mem BUFFER, 9
    print_cf
    newline
    ; A string without a terminator in its first 1024 bytes stays as it is.
    mov di, LONG_TEXT
    mov cx, 1100
    mov al, 'a'
    rep stosb
    mov byte [di], 0
    mov dx, LONG_TEXT
    mov ax, 0x6522
    int 0x21
    print "6522 long "
    print_mem LONG_TEXT, 2
    print " "
    print_mem LONG_TEXT + 1098, 2
    print_cf
    newline

    ; Sub-functions DOS does not have.
    info 0x00, 5
    info 0x08, 5
    info 0x23, 5
    info 0xFF, 5

    ; AH=66h: the code page.
    mov bx, 0x1111
    mov dx, 0x2222
    mov ax, 0x6601
    int 0x21
    print "6601 "
    print_regs
    print_cf
    newline
    mov bx, 0x1111
    mov dx, 0x2222
    mov ax, 0x6602
    int 0x21
    print "6602 "
    print_regs
    newline
    PROGRAM_END

mixed: db "abcXyz{", 0xE1, 0
