; A PS/2 pointing-device handler through int 15h AH=C2h that logs the packets
; it gets. DX is the number of timer periods (55 ms each) to wait with
; reporting on; then reporting is turned off, the handler removed and each
; packet printed, oldest first:
;   "enable CF=c"
;   "status=hhhh x=hhhh y=hhhh"
%include "dos.inc"
%include "pit_wait.inc"

MAX_PACKETS equ 16

    mov cx, dx
    mov ax, 0xC207              ; ES:BX the handler
    push cs
    pop es
    mov bx, handler
    int 0x15
    mov ax, 0xC200              ; BH=1 enable
    mov bh, 0x01
    int 0x15
    print "enable"
    print_cf
    newline
    sti
    call wait_periods
    mov ax, 0xC200
    mov bh, 0x00
    int 0x15
    mov ax, 0xC207
    xor bx, bx
    mov es, bx
    int 0x15
    mov cx, [packets]
    mov si, log
.print:
    test cx, cx
    jz .done
    print "status="
    print_hex16 [si]
    print " x="
    print_hex16 [si + 2]
    print " y="
    print_hex16 [si + 4]
    newline
    add si, 6
    dec cx
    jmp near .print
.done:
    retf

; Called far with the status, X, Y and Z words on the stack (IBM PS/2 BIOS
; interface technical reference, int 15h AX=C207h).
handler:
    push bp
    mov bp, sp
    push bx
    push ax
    mov bx, [cs:packets]
    cmp bx, MAX_PACKETS
    jae .full
    inc word [cs:packets]
    imul bx, bx, 6
    mov ax, [bp + 12]
    mov [cs:log + bx], ax
    mov ax, [bp + 10]
    mov [cs:log + bx + 2], ax
    mov ax, [bp + 8]
    mov [cs:log + bx + 4], ax
.full:
    pop ax
    pop bx
    pop bp
    retf

PIT_WAIT_ROUTINES
COMMON_ROUTINES

packets: dw 0
log: times MAX_PACKETS * 6 db 0
