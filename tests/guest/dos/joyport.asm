; The game port at 201h as joystick code reads it. AX chooses the test, BL is
; the mask of the bits to watch where one is watched:
;   AX=0  fire the one-shots, read once:            "hh"
;   AX=1  fire, count the reads with a BL bit set:  "reads hhhh then hh"
;   AX=2  fire, wait 11 ms (int 15h AH=86h), read; fire again, read: "hh hh"
;   AX=3  fire, time with counter 0 (rate generator, 1,193,182 Hz) until no
;         BL bit is set:                            "first hh ticks hhhh"
%include "dos.inc"

    mov dx, 0x201
    cmp ax, 1
    je count_reads
    cmp ax, 2
    je late_read
    cmp ax, 3
    je timed_fall
    out dx, al
    in al, dx
    print_hex8 al
    newline
    retf

count_reads:
    out dx, al
    xor cx, cx
.next:
    in al, dx
    test al, bl
    jz .clear
    inc cx
    jnz .next
.clear:
    print "reads "
    print_hex16 cx
    print " then "
    print_hex8 al
    newline
    retf

late_read:
    out dx, al
    mov ah, 0x86
    mov cx, 0x0000
    mov dx, 11000               ; microseconds
    int 0x15
    mov dx, 0x201
    in al, dx
    print_hex8 al
    print " "
    out dx, al
    in al, dx
    print_hex8 al
    newline
    retf

timed_fall:
    cli
    mov al, 0x34                ; counter 0, LSB then MSB, mode 2, binary
    out 0x43, al
    xor al, al
    out 0x40, al
    out 0x40, al
    call latch
    mov si, cx
    out dx, al
    in al, dx
    mov ah, al
.wait:
    in al, dx
    test al, bl
    jnz .wait
    call latch
    sub si, cx                  ; the counter counts down
    mov al, 0x36                ; back to the BIOS's mode 3, count 65536
    out 0x43, al
    xor al, al
    out 0x40, al
    out 0x40, al
    sti
    print "first "
    print_hex8 ah
    print " ticks "
    print_hex16 si
    newline
    retf

; CX = counter 0's count, latched.
latch:
    push ax
    xor al, al
    out 0x43, al
    in al, 0x40
    mov cl, al
    in al, 0x40
    mov ch, al
    pop ax
    ret

    COMMON_ROUTINES
