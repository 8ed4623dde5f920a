; The PC speaker's test sound (speaker_tone.inc) from a program in the real
; shell, timed by the test that runs it: the program waits until a file GO
; appears in the current folder (the test makes it once wave capture has
; started), plays the sound, then makes a file DONE and ends through
; INT 21h function 4Ch.
%include "dos.inc"
%include "pit_wait.inc"
%include "speaker_tone.inc"

wait_for_go:
    mov dx, go_name
    mov ax, 0x3D00              ; open for reading
    int 0x21
    jnc .found
    hlt                         ; the next timer tick
    jmp wait_for_go
.found:
    mov bx, ax
    mov ah, 0x3E                ; close
    int 0x21

    cli
    SPEAKER_TONE
    mov al, 0x36                ; counter 0, LSB then MSB, mode 3, binary
    out 0x43, al
    xor al, al
    out 0x40, al
    out 0x40, al
    sti

    mov dx, done_name
    xor cx, cx
    mov ah, 0x3C                ; create
    int 0x21
    jc .end
    mov bx, ax
    mov ah, 0x3E
    int 0x21
.end:
    mov ax, 0x4C00
    int 0x21

go_name db "GO", 0
done_name db "DONE", 0

PIT_WAIT_ROUTINES
PROGRAM_END
