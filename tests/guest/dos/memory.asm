; Memory blocks: AH=48h with each fit, AH=49h, AH=4Ah growing, shrinking and
; failing, AH=58h strategies. The program's own block is 1000h paragraphs at
; 0188h (MCB 0187h); everything above it up to 9FFFh is free at the start.
; Each line: the call, AX, BX where it matters, CF, and for a new block the
; first word of its MCB's name ("TE" of TESTPROG is 4554h).
%include "dos.inc"

; alloc paragraphs: AH=48h, prints "48 pppp AX=... BX=... CF=."
%macro alloc 1
    mov bx, %1
    mov ah, 0x48
    int 0x21
    print "48 "
    print_hex16 %1
    print " AX="
    print_hex16 ax
    print " BX="
    print_hex16 bx
    print_cf
%endmacro

; name_of: the first name word of the MCB below the block in AX
%macro name_of 0
    push ax
    dec ax
    print " name "
    print_word_at ax, 8
    pop ax
%endmacro

; free segment: AH=49h on ES = segment
%macro free 1
    mov ax, %1
    mov es, ax
    mov ah, 0x49
    int 0x21
    push cs
    pop es
    print "49 "
    print_hex16 %1
    print " AX="
    print_hex16 ax
    print_cf
    newline
%endmacro

; resize segment, paragraphs: AH=4Ah
%macro resize 2
    mov ax, %1
    mov es, ax
    mov bx, %2
    mov ah, 0x4A
    int 0x21
    push cs
    pop es
    print "4A "
    print_hex16 %1
    print " "
    print_hex16 %2
    print " AX="
    print_hex16 ax
    print " BX="
    print_hex16 bx
    print_cf
%endmacro

; strategy word: AX=5801h
%macro strategy 1
    mov bx, %1
    mov ax, 0x5801
    int 0x21
    print "5801 "
    print_hex16 %1
    print " AX="
    print_hex16 ax
    print_cf
    newline
%endmacro

; size_of mcb: the size word of an MCB
%macro size_of 1
    print " size "
    print_word_at %1, 3
%endmacro

start:
    ; First fit.
    alloc 0xFFFF
    newline
    alloc 0x0100
    name_of
    newline
    alloc 0x0010
    newline
    alloc 0x0100
    newline
    alloc 0x0010
    newline
    free 0x1189
    free 0x129B
    free 0x016F
    alloc 0x0004
    name_of
    newline

    ; Resizing the block at 128Ah (10h paragraphs, a free block behind it).
    resize 0x128A, 0x0020
    newline
    resize 0x128A, 0x0200
    mov ax, 0x1289
    size_of ax
    newline
    resize 0x128A, 0x0050
    newline
    resize 0x5000, 0x0010
    newline
    resize 0x139C, 0xFFFF
    mov ax, 0x139B
    print " type "
    print_byte_at ax, 0
    newline
    resize 0x139C, 0x0010
    mov ax, 0x13AC
    size_of ax
    newline

    ; Best fit: the smallest block that fits; an exact one at once.
    strategy 1
    alloc 0x0080
    newline
    alloc 0x0100
    newline

    ; Last fit: the highest block that fits, carved from its top.
    strategy 2
    alloc 0x0020
    name_of
    dec ax
    print " type "
    print_byte_at ax, 0
    newline
    alloc 0x003F
    newline
    alloc 0x8BF1
    name_of
    newline

    ; The strategy word.
    mov ax, 0x5800
    int 0x21
    print "5800 AX="
    print_hex16 ax
    print_cf
    newline
    strategy 3
    strategy 0x41
    mov ax, 0x5800
    int 0x21
    print "5800 AX="
    print_hex16 ax
    newline
    strategy 0
    mov ax, 0x58FF
    int 0x21
    print "58FF AX="
    print_hex16 ax
    print_cf
    newline

    PROGRAM_END
