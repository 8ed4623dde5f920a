; The multiplex interrupt: the kernel's own answers (1216h, 1607h, 1680h,
; 4A01h/4A02h), requests nobody handles, a handler the test installed after
; start-up, and int 2Ah. Before each call BX, CX, DX, SI, DI, ES hold markers,
; so a line shows what the call changed.
%include "dos.inc"

%define ENTRY_BYTES 0x2B

; mux ax, cx, dx: int 2Fh with markers in the other registers
%macro mux 3
    mov bx, 0xB0B0
    mov cx, %2
    mov dx, %3
    mov si, 0x5151
    mov di, 0xD1D1
    push es
    push ax
    mov ax, 0xE5E5
    mov es, ax
    pop ax
    mov ax, %1
    clc
    int 0x2F
    print_hex16 %1
    print " "
    print_regs
    print " SI="
    print_hex16 si
    print " "
    print_pair es, di
    print_cf
    pop es
%endmacro

; entry: the file table entry at ES:DI after AX=1216h (ES:DI still set)
%macro show_entry 0
    push ds
    push es
    pop ds
    print " "
    print_mem di, ENTRY_BYTES
    pop ds
%endmacro

start:
    mux 0x1680, 0x0000, 0x0000
    newline
    mux 0x1689, 0x0000, 0x0000
    newline
    mux 0x168F, 0x0000, 0x0000
    newline
    mux 0x4300, 0x0000, 0x0000 ; XMS is not installed
    newline
    mux 0x4A01, 0x0000, 0x0000
    newline
    mux 0x4A02, 0x0000, 0x0000
    newline
    mux 0x4A01, 0xF00D, 0x0000 ; the test's handler answers this one first
    newline

    ; AX=1607h BX=0015h by CX (BX is set by hand: the macro's marker would
    ; hide it).
%macro vxd 2
    mov bx, 0x0015
    mov cx, %1
    mov dx, %2
    mov ax, 0x1607
    int 0x2F
    print "1607 15 "
    print_hex16 %1
    print " "
    print_regs
    newline
%endmacro
    vxd 0, 0
    vxd 1, 0xFFFF
    vxd 2, 0
    vxd 3, 1
    vxd 3, 0
    vxd 4, 0x1234
    vxd 5, 0x1234
    vxd 6, 0x1234
    push es
    mov bx, 0x0015
    xor cx, cx
    mov ax, 0x1607
    int 0x2F
    print "1607 15 0000 ES="
    print_hex16 es
    pop es
    newline
    mov bx, 0x0018
    mov ax, 0x1607
    int 0x2F
    print "1607 18 "
    print_regs
    newline
    mov bx, 0x0017
    mov ax, 0x1607
    int 0x2F
    print "1607 17 "
    print_regs
    newline

    ; AX=1216h: outside the table, beyond the 16 entries served, an empty
    ; entry, then entry 3 while handle 3 of this program is free and after
    ; the program points it at entry 3.
    push es
    mov bx, 0x0080
    mov di, 0xD1D1
    mov ax, 0x1216
    int 0x2F
    print "1216 80 "
    print_regs
    print " DI="
    print_hex16 di
    print_cf
    pop es
    newline
    mov bx, 0x0010
    mov ax, 0x1216
    int 0x2F
    print "1216 10 "
    print_regs
    print_cf
    newline
    push es
    mov bx, 0x0004
    mov di, 0xD1D1
    mov ax, 0x1216
    int 0x2F
    print "1216 04 "
    print_regs
    print " DI="
    print_hex16 di
    print_cf
    pop es
    newline
    push es
    mov bx, 0x0003
    mov ax, 0x1216
    int 0x2F
    print "1216 03 "
    print_regs
    print " "
    print_pair es, di
    print_cf
    show_entry
    pop es
    newline
    mov byte [0x18 + 3], 3
    push es
    mov bx, 0x0003
    mov ax, 0x1216
    int 0x2F
    print "1216 03 file "
    print_pair es, di
    show_entry
    pop es
    newline

    ; Int 2Ah does nothing.
    mov bx, 0xB0B0
    mov ax, 0x1234
    int 0x2A
    print "2A "
    print_regs
    newline
    PROGRAM_END
