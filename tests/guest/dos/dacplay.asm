; Plays DX bytes of a rising ramp through the Tandy DAC BIOS (int 1Ah AH=83h,
; rate divider 100, volume 7) from the program's own buffer, then waits with
; interrupts on until AH=81h reports the DAC idle (CF clear), at most 100
; interrupts (HLT). Prints
;   "play AH=hh CF=c"
;   "idle after hhhh waits, port hhhh"
%include "dos.inc"

    mov cx, dx
    xor bx, bx
.fill:
    mov [buffer + bx], bl
    inc bx
    cmp bx, cx
    jb .fill
    mov ax, 0x8307
    mov bx, buffer
    mov dx, 100
    push cs
    pop es
    int 0x1A
    print "play AH="
    print_hex8 ah
    print_cf
    newline
    xor si, si
.wait:
    sti
    hlt
    inc si
    mov ah, 0x81
    int 0x1A
    jnc .idle
    cmp si, 100
    jb .wait
.idle:
    print "idle after "
    print_hex16 si
    print " waits, port "
    print_hex16 ax
    newline
    PROGRAM_END

buffer:
