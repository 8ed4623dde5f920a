; Stores 16 key words with int 16h AH=05h and prints AL of each call, then
; takes the words out again with AH=01h/00h and prints how many there were:
;   "stored 00 00 ... 01"
;   "taken nn first hhhh"
; With DL non-zero the program first moves the buffer bounds at 40h:80h and
; 40h:82h to 20h and 30h.
%include "dos.inc"

    test dl, dl
    jz .store
    push es
    mov ax, 0x40
    mov es, ax
    mov word [es:0x80], 0x20
    mov word [es:0x82], 0x30
    pop es
.store:
    print "stored"
    mov cx, 16
    mov bx, 0x1E61
.next:
    push cx
    mov cx, bx
    mov ah, 0x05
    int 0x16
    pop cx
    print " "
    print_hex8 al
    inc bx
    loop .next
    newline

    xor cx, cx
    xor dx, dx
.take:
    mov ah, 0x01
    int 0x16
    jz .empty
    mov ah, 0x00
    int 0x16
    test cx, cx
    jnz .counted
    mov dx, ax
.counted:
    inc cx
    cmp cx, 32
    jb .take
.empty:
    print "taken "
    print_hex8 cl
    print " first "
    print_hex16 dx
    newline
    PROGRAM_END
