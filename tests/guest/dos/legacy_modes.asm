; The mode set probe of the 6845 machines as a DOS program printing through
; INT 21h (see ../legacy_modes.inc).
bits 16
org 0x100

%define DOS_PROGRAM
%include "bios_probe.inc"
%include "video_probe.inc"

    jmp probe_main
%include "legacy_modes.inc"
