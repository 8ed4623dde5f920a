; Reads CX keys through int 16h and prints one line per key: the word the
; read function (AL: 00h or 10h) returned and the extended shift flags
; (AH=12h). With BL set (01h or 11h) the program first polls that peek
; function until it reports a key and prints the word it saw:
;   "[peek hhhh ]hhhh flags hhhh"
; Its int 05h handler (Print Screen) counts calls; the count ends the output:
;   "print screen n"
%include "dos.inc"

    mov [read_function], al
    mov [peek_function], bl
    mov [count], cx
    push es
    xor ax, ax
    mov es, ax
    mov word [es:0x05 * 4], print_screen
    mov [es:0x05 * 4 + 2], cs
    pop es
    sti

next_key:
    cmp word [count], 0
    je finished
    mov bl, [peek_function]
    test bl, bl
    jz .read
.peek:
    mov ah, bl
    int 0x16
    jz .peek
    print "peek "
    print_hex16 ax
    print " "
.read:
    mov ah, [read_function]
    int 0x16
    print_hex16 ax
    mov ah, 0x12
    int 0x16
    print " flags "
    print_hex16 ax
    newline
    dec word [count]
    jmp next_key

finished:
    print "print screen "
    print_hex8 [print_screens]
    newline
    PROGRAM_END

print_screen:
    inc byte [cs:print_screens]
    iret

read_function: db 0
peek_function: db 0
count: dw 0
print_screens: db 0
