; The INT 10h graphics probe as a DOS program printing through INT 21h (see
; ../int10_graphics.inc).
bits 16
org 0x100

%define DOS_PROGRAM
%include "bios_probe.inc"
%include "video_probe.inc"

    jmp probe_main
%include "int10_graphics.inc"
