; The INT 10h bell probe as a DOS program printing through INT 21h (see
; ../int10_bell.inc).
bits 16
org 0x100

%define DOS_PROGRAM
%include "bios_probe.inc"

    jmp probe_main
%include "int10_bell.inc"
