; The INT 10h palette probe as a DOS program printing through INT 21h (see
; ../int10_palette.inc).
bits 16
org 0x100

%define DOS_PROGRAM
%include "bios_probe.inc"
%include "video_probe.inc"

    jmp probe_main
%include "int10_palette.inc"
