; The kernel's own int 21h rows: version, break flag, switch character,
; InDOS, list of lists, swappable data area, vectors, PSP, verify, the
; functions DOS refuses, and int 25h. One line per call: the call, then the
; registers (and CF) it left.
%include "dos.inc"

%macro call21 1
    mov ax, %1
    int 0x21
%endmacro

start:
    ; AH=30h: BH is the OEM number for AL=00h, the flags for AL=01h, else kept.
    mov bx, 0x1234
    mov cx, 0x5678
    call21 0x3000
    print "3000 "
    print_regs
    newline
    mov bx, 0x1234
    call21 0x3001
    print "3001 "
    print_regs
    newline
    mov bx, 0x1234
    call21 0x3005
    print "3005 "
    print_regs
    newline

    ; AH=33h: break flag get, set, exchange; boot drive; true version.
    xor dx, dx
    call21 0x3300
    print "3300 "
    print_regs
    newline
    mov dl, 1
    call21 0x3301
    call21 0x3300
    print "3301 3300 "
    print_regs
    newline
    mov dl, 0
    call21 0x3302
    print "3302 "
    print_regs
    newline
    call21 0x3300
    print "3300 "
    print_regs
    newline
    mov dx, 0xABCD
    call21 0x3303
    print "3303 "
    print_regs
    newline
    call21 0x3304
    print "3304 "
    print_regs
    newline
    call21 0x3305
    print "3305 "
    print_regs
    newline
    xor bx, bx
    xor dx, dx
    call21 0x3306
    print "3306 "
    print_regs
    newline
    call21 0x3307
    print "3307 "
    print_regs
    newline

    ; AH=37h: the switch character.
    xor dx, dx
    call21 0x3700
    print "3700 "
    print_regs
    newline
    xor dx, dx
    call21 0x3701
    print "3701 "
    print_regs
    newline
    call21 0x3702
    print "3702 "
    print_regs
    newline
    call21 0x3703
    print "3703 "
    print_regs
    newline
    call21 0x3704
    print "3704 "
    print_regs
    newline

    ; AH=34h, AH=52h (and the first MCB just below), AX=5D06h.
    call21 0x3400
    print "3400 "
    print_pair es, bx
    newline
    call21 0x5200
    print "5200 "
    print_pair es, bx
    print " "
    sub bx, 2
    print_word_at es, bx
    newline
    push ds
    call21 0x5D06
    mov bx, ds
    pop ds
    print "5D06 "
    print_pair bx, si
    print " "
    print_regs
    newline
    push cs
    pop es

    ; AH=25h and AH=35h on vector 60h.
    mov dx, 0x4321
    call21 0x2560
    call21 0x3560
    print "2560 3560 "
    print_pair es, bx
    newline
    push cs
    pop es

    ; AH=51h, 50h, 62h: the current PSP.
    call21 0x5100
    print "5100 "
    print_hex16 bx
    mov si, bx
    mov bx, 0x1234
    call21 0x5000
    call21 0x6200
    print " 5000 6200 "
    print_hex16 bx
    mov bx, si
    call21 0x5000
    newline

    ; AH=2Eh and AH=54h: the verify flag.
    call21 0x2E01
    call21 0x5400
    print "2E01 5400 "
    print_hex8 al
    call21 0x2E02
    call21 0x5400
    print " 2E02 5400 "
    print_hex8 al
    newline

    ; Functions that change nothing, and AH=72h and up (AL := 00h only).
    mov bx, 0x1111
    mov cx, 0x2222
    mov dx, 0x3333
    clc
    call21 0x0DAA
    print "0DAA "
    print_regs
    print_cf
    newline
    stc
    call21 0x64AA
    print "64AA "
    print_regs
    print_cf
    newline
    clc
    call21 0x72AB
    print "72AB "
    print_regs
    print_cf
    newline
    call21 0xFFAB
    print "FFAB "
    print_regs
    newline
    call21 0x18AB
    print "18AB "
    print_regs
    newline

    ; The extended error of a failure that the test recorded, then of calls
    ; that fail here.
    mov cx, 0x5555
    call21 0x5900
    print "5900 "
    print_regs
    newline
    push es
    xor ax, ax
    mov es, ax
    call21 0x4900
    pop es
    print "4900 "
    print_regs
    print_cf
    newline
    call21 0x5900
    print "5900 "
    print_regs
    newline
    call21 0x5F00
    print "5F00 "
    print_regs
    print_cf
    call21 0x5900
    print " 5900 "
    print_regs
    newline
    call21 0x5C00
    print "5C00 "
    print_regs
    print_cf
    call21 0x5900
    print " 5900 "
    print_regs
    newline
    call21 0x7100
    print "7100 "
    print_regs
    print_cf
    newline
    call21 0x5300
    print "5300 "
    print_regs
    print_cf
    newline
    clc
    call21 0x6900
    print "6900 "
    print_regs
    print_cf
    newline
    call21 0x6901
    print "6901 "
    print_regs
    print_cf
    newline

    ; AH=1Fh and AH=32h: drive parameters of the default drive, A: and C:.
    push ds
    mov bx, 0xFFFF
    call21 0x1F00
    mov cx, ds
    pop ds
    print "1F00 "
    print_hex8 al
    newline
    push ds
    mov bx, 0xFFFF
    mov dl, 1
    call21 0x3200
    mov cx, ds
    pop ds
    print "3200 A: "
    print_hex8 al
    newline
    push ds
    mov dl, 3
    call21 0x3200
    mov cx, ds
    pop ds
    print "3200 C: "
    print_hex8 al
    print " "
    print_pair cx, bx
    newline

    ; Int 25h: the stub returns with RETF, so CF is in the live flags and the
    ; caller's flags word is still on the stack.
    mov bp, sp
    mov al, 0
    int 0x25
    print "25 A: "
    print_regs
    print_cf
    mov dx, bp
    sub dx, sp
    print " pushed "
    print_hex16 dx
    add sp, 2
    newline
    mov al, 2
    int 0x26
    print "26 C: "
    print_regs
    print_cf
    add sp, 2
    newline

    PROGRAM_END
