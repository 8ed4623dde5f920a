; Hercules graphics (720 x 348, four banks of 8 KB, Hercules Graphics Card
; manual) programmed through its ports, with the pattern of fill_pattern in
; both pages (seed 0 in page 0 at B000h, 55h in page 1 at B800h), page 0 shown.
bits 16
org 0x7C00

%define SHOW_PAGE 0
%include "common.inc"
%include "prevga_frame.inc"

start:
    BOOT_LOADER 2, main

%include "prevga_herc.inc"
    times 1536 - ($ - $$) db 0
