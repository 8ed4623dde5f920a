; A character device that the program links into the device chain after NUL
; itself, as a driver loaded from the command line does: its strategy entry
; keeps the request's address, its interrupt entry answers an input request
; with "HELLO" (an unknown command with error 3) and both count their calls.
; The program opens the device by name (int 21h AH=3Dh), reads from it, asks
; IOCTL 4400h for its information word and closes it; then it unlinks the
; header and opens the name again.
%include "dos.inc"

%define MESSAGE_LENGTH 5

start:
    call open_device
    print "3D before link CF="
    call print_carry_ax
    newline

    mov ah, 0x52
    int 0x21
    mov eax, [es:bx + 0x22]        ; NUL's link
    mov [header], eax
    mov word [es:bx + 0x22], header
    mov [es:bx + 0x24], cs
    mov [nul_link], bx
    mov [nul_link + 2], es
    push cs
    pop es

    call open_device
    print "3D linked CF="
    call print_carry_ax
    newline
    mov [handle], ax
    mov bx, ax
    mov cx, 16
    mov dx, buffer
    mov ah, 0x3F
    int 0x21
    print "3F AX="
    print_hex16 ax
    print " data="
    print_mem buffer, MESSAGE_LENGTH
    newline
    mov bx, [handle]
    mov ax, 0x4400
    int 0x21
    print "4400 DX="
    print_hex16 dx
    newline
    mov bx, [handle]
    mov ah, 0x3E
    int 0x21
    print "3E CF="
    call print_carry
    newline
    print "calls strategy="
    print_hex16 [strategy_calls]
    print " interrupt="
    print_hex16 [interrupt_calls]
    newline

    les bx, [nul_link]
    mov eax, [header]
    mov [es:bx + 0x22], eax
    push cs
    pop es
    call open_device
    print "3D unlinked CF="
    call print_carry_ax
    newline
    PROGRAM_END

open_device:
    mov ax, 0x3D00
    mov dx, device_name
    int 0x21
    ret

; "c AX=hhhh" from CF and AX.
print_carry_ax:
    call print_carry
    print " AX="
    print_hex16 ax
    ret

print_carry:
    jc .set
    print "0"
    ret
.set:
    print "1"
    ret

strategy:
    mov [cs:request], bx
    mov [cs:request + 2], es
    inc word [cs:strategy_calls]
    retf

interrupt:
    push ax
    push bx
    push cx
    push si
    push di
    push ds
    push es
    inc word [cs:interrupt_calls]
    les bx, [cs:request]
    cmp byte [es:bx + 2], 0x04     ; input
    jne .unknown
    mov cx, [es:bx + 0x12]
    cmp cx, MESSAGE_LENGTH
    jbe .count
    mov cx, MESSAGE_LENGTH
.count:
    mov [es:bx + 0x12], cx
    mov word [es:bx + 3], 0x0100   ; done
    les di, [es:bx + 0x0E]
    push cs
    pop ds
    mov si, message
    cld
    rep movsb
    jmp .out
.unknown:
    mov word [es:bx + 3], 0x8103   ; error, done: unknown command
.out:
    pop es
    pop ds
    pop di
    pop si
    pop cx
    pop bx
    pop ax
    retf

    align 16
header:
    dd 0                           ; the next device, NUL's link before
    dw 0x8000                      ; character device
    dw strategy
    dw interrupt
    db "QTESTDEV"
device_name: db "QTESTDEV", 0
message: db "HELLO"
request: dd 0
nul_link: dd 0
strategy_calls: dw 0
interrupt_calls: dw 0
handle: dw 0
buffer: times 16 db 0
