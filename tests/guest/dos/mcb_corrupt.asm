; A program that writes over MCBs: AH=48h and AH=4Ah fail with error 7
; (memory control blocks destroyed) and the program goes on; once the MCB is
; mended they work again.
%include "dos.inc"

%macro alloc 1
    mov bx, %1
    mov ah, 0x48
    int 0x21
    print "48 "
    print_hex16 %1
    print " AX="
    print_hex16 ax
    print_cf
%endmacro

%macro resize 2
    mov ax, %1
    mov es, ax
    mov bx, %2
    mov ah, 0x4A
    int 0x21
    push cs
    pop es
    print " 4A "
    print_hex16 %1
    print " AX="
    print_hex16 ax
    print_cf
    newline
%endmacro

; poke segment, offset, value (byte or word, by the operand's size)
%macro poke 3
    push ds
    push ax
    mov ax, %1
    mov ds, ax
    mov %3, %2
    pop ax
    pop ds
%endmacro

start:
    alloc 0x0100 ; 1189h; the free 'Z' block follows at 1289h
    newline
    poke 0x1289, 'X', byte [0]
    print "type "
    alloc 0x0010
    resize 0x1189, 0x0200
    poke 0x1289, 'Z', byte [0]
    print "mended "
    alloc 0x0010
    resize 0x1189, 0x0100
    ; The last block (now at 129Ah) claims memory beyond the first megabyte.
    poke 0x129A, 0xFFFF, word [3]
    print "last size "
    alloc 0x0010
    resize 0x1189, 0x0200
    poke 0x129A, 0x8D64, word [3]
    ; An 'M' block whose next MCB would lie past FFFFh.
    poke 0x1289, 0xF000, word [3]
    print "wrap "
    alloc 0x0010
    resize 0x128A, 0x0008
    poke 0x1289, 0x0010, word [3]
    print "mended "
    alloc 0x0010
    resize 0x129B, 0x0010
    PROGRAM_END
