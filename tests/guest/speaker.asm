; The PC speaker from a guest program on the bare machine: the sound of
; speaker_tone.inc, then "speaker: done" and status 0. The tests that run it
; measure the sound in what the host's audio device was given.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"
%include "speaker_tone.inc"

start:
    BOOT_LOADER 1, main

main:
    cli
    SPEAKER_TONE
    print "speaker: done", 10
    exit_with 0

PIT_WAIT_ROUTINES

    times 1024 - ($ - $$) db 0
