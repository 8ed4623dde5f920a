; The disk BIOS under bare-machine: the booted 1.44 MB image is drive A:.
; int 13h parameters of A: (and of the absent drive 80h), reads by cylinder,
; head and sector (each sector here starts with its own number), the failed
; read after AH=17h and the one after it, a floppy reset ending through the
; diskette interrupt INT 0Eh, the equipment word's floppy bit, and the
; fixed-disk table vectors 41h and 46h in the BIOS segment. The line of
; AH=08h on A: is the one SeaBIOS gives for this image under qemu-system-i386
; (recorded once: -drive file=disk_bios.img,if=floppy with isa-debugcon on
; port E9h); the other answers are the disk BIOS's own where SeaBIOS differs
; (it has no drive 80h here, refuses AH=17h and times its reset out).
bits 16
org 0x7C00

%include "common.inc"

%define BUFFER 0x9000

start:
    BOOT_LOADER 6, main

; Registers after a call: AX BX CX DX and CF.
%macro show 1
    pushf
    print %1, " AX="
    print_hex16 ax
    print " BX="
    print_hex16 bx
    print " CX="
    print_hex16 cx
    print " DX="
    print_hex16 dx
    popf
    jc %%carry
    print " CF=0", 10
    jmp %%done
%%carry:
    print " CF=1", 10
%%done:
%endmacro

; Reads one sector (CH cylinder, DH head, CL sector) of drive A: and shows
; the answer with the number the sector holds.
%macro read_one 3
    mov ax, 0x0201
    mov bx, BUFFER
    mov cx, %1
    mov dx, %2
    int 0x13
    show %3
    print "  holds "
    print_hex16 [BUFFER]
    print 10
%endmacro

main:
    xor bx, bx
    mov ax, 0x0800
    xor dx, dx
    int 0x13
    show "08h A:"
    xor bx, bx
    mov ax, 0x0800
    mov dx, 0x0080
    int 0x13
    show "08h 80h"

    mov word [BUFFER], 0
    read_one 0x0008, 0x0000, "02h C0 H0 S8"
    read_one 0x0012, 0x0100, "02h C0 H1 S18"
    read_one 0x4F12, 0x0100, "02h C79 H1 S18"
    mov ax, 0x1700
    xor dx, dx
    int 0x13
    show "17h"
    mov word [BUFFER], 0
    read_one 0x0009, 0x0000, "02h after 17h"
    read_one 0x0009, 0x0000, "02h again"
    xor bx, bx
    mov ax, 0x0201
    mov cx, 0x0001
    mov dx, 0x0080
    int 0x13
    show "02h 80h"

    ; The reset runs INT 0Eh: a handler of our own counts it.
    cli
    push word [0x0E * 4]
    push word [0x0E * 4 + 2]
    mov word [0x0E * 4], irq6
    mov word [0x0E * 4 + 2], 0
    sti
    xor bx, bx
    mov ax, 0x0000
    xor dx, dx
    int 0x13
    show "00h A:"
    cli
    pop word [0x0E * 4 + 2]
    pop word [0x0E * 4]
    print "INT 0Eh ran "
    print_hex8 [irq6_count]
    print 10

    int 0x11
    and ax, 1
    print "equipment floppy bit "
    print_hex8 al
    print 10
    print "vector 41h segment "
    print_hex16 [0x41 * 4 + 2]
    print ", 46h segment "
    print_hex16 [0x46 * 4 + 2]
    print 10
    exit_with 0

irq6:
    inc byte [cs:irq6_count]
    iret
irq6_count: db 0

    times 512 * 7 - ($ - $$) db 0
; Sectors 7 on: each starts with its number (LBA), to the end of a 1.44 MB disk.
%assign n 7
%rep 2880 - 7
    dw n
    times 510 db 0
%assign n n + 1
%endrep
