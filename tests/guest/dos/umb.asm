; Upper memory blocks: the test has built the UMB chain (D000h-EFFFh free)
; before the program runs. AX=5802h/5803h link and unlink it; allocations
; reach it when linked or with the UMB strategies.
%include "dos.inc"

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
    newline
%endmacro

%macro link 1
    mov bx, %1
    mov ax, 0x5803
    int 0x21
    print "5803 "
    print_hex16 %1
    print " AX="
    print_hex16 ax
    print_cf
    newline
%endmacro

%macro link_state 0
    mov ax, 0x5802
    int 0x21
    print "5802 AX="
    print_hex16 ax
    print_cf
    newline
%endmacro

%macro strategy 1
    mov bx, %1
    mov ax, 0x5801
    int 0x21
    print "5801 "
    print_hex16 %1
    print_cf
    newline
%endmacro

start:
    link_state
    alloc 0x8E76 ; all conventional memory above the program
    alloc 0x0100
    link 1
    link_state
    alloc 0x0100 ; first fit goes on into the upper memory blocks
    link 2
    link 0
    link_state
    alloc 0x0100
    strategy 0x80 ; upper memory first
    alloc 0x0100
    strategy 0x40 ; upper memory only
    alloc 0xFFFF
    strategy 0x00
    PROGRAM_END
