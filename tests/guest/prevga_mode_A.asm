; The pattern of prevga_mode.inc in mode 0Ah.
bits 16
org 0x7C00

%define MODE 0x0A
%define PAGE_BYTES 0x8000
%include "common.inc"
%include "prevga_frame.inc"

start:
    BOOT_LOADER 2, main

%include "prevga_mode.inc"
    times 1536 - ($ - $$) db 0
