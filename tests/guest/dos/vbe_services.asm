; The VBE probe as a DOS program printing through INT 21h (see
; ../vbe_services.inc); it leaves out the frame buffer checks, which need
; protected mode.
bits 16
org 0x100

%define DOS_PROGRAM
%include "bios_probe.inc"

    jmp probe_main
%include "vbe_services.inc"
