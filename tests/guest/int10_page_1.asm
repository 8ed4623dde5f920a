; The fixed page of the golden frames in mode 1 (see int10_page.inc).
bits 16
org 0x7C00

%define MODE 1
%include "common.inc"
%include "int10_frame.inc"

start:
    BOOT_LOADER 2, main

%include "int10_page.inc"
    times 1536 - ($ - $$) db 0
