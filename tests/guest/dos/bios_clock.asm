; The clock as the BIOS set it from the host: the tick count (int 1Ah AH=00h)
; and the DOS date (int 21h AH=2Ah), then the count again after 18 timer
; ticks (IRQ 0) have passed:
;   "ticks cccc:dddd AL=ff"
;   "date yyyy-mm-dd day w"
;   "later cccc:dddd"
%include "dos.inc"

    mov ah, 0x00
    int 0x1A
    print "ticks "
    print_pair cx, dx
    print " AL="
    print_hex8 al
    newline
    mov ah, 0x2A
    int 0x21
    print "date "
    print_hex16 cx
    print "-"
    print_hex8 dh
    print "-"
    print_hex8 dl
    print " day "
    print_hex8 al
    newline

    ; Eighteen ticks of IRQ 0, counted in the data area.
    sti
    push es
    mov ax, 0x40
    mov es, ax
    mov cx, 18
.tick:
    mov ax, [es:0x6C]
.same:
    hlt
    cmp ax, [es:0x6C]
    je .same
    loop .tick
    pop es
    mov ah, 0x00
    int 0x1A
    print "later "
    print_pair cx, dx
    newline
    PROGRAM_END
