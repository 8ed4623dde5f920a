; The PC speaker from a DOS program: the sound of speaker_tone.inc, then
; counter 0 back at the BIOS's 18.2 Hz (mode 3, count 65536) and interrupts
; on again.
%include "dos.inc"
%include "pit_wait.inc"
%include "speaker_tone.inc"

    cli
    SPEAKER_TONE
    mov al, 0x36                ; counter 0, LSB then MSB, mode 3, binary
    out 0x43, al
    xor al, al
    out 0x40, al
    out 0x40, al
    sti
    print "speaker: done", 10
    PROGRAM_END

PIT_WAIT_ROUTINES
