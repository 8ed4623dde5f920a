; OVERLAY.EXE: an image to load with EXEC mode 3. Its first word holds 0005h
; and is relocated; the second is not.
bits 16
%include "mz.inc"

MZ_HEADER 0, 0, 0, 0, 0
    MZ_RELOC relocated
MZ_IMAGE

relocated: dw 0x0005
plain: dw 0x0006
MZ_END
