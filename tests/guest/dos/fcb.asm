; FCB.COM: the two file control blocks DOS filled from the command tail:
; drive byte, then name and extension as stored.
bits 16
org 0x100
%include "dosout.inc"

    say "FCB1 "
    mov si, 0x5C
    call show
    say " FCB2 "
    mov si, 0x6C
    call show
    crlf
    terminate 0

; DS:SI an FCB: "dd:[NNNNNNNNEEE]".
show:
    say_hex8 [si]
    say ":["
    inc si
    mov cx, 11
.next:
    lodsb
    call dosout_char
    loop .next
    say "]"
    ret

    DOSOUT_ROUTINES
