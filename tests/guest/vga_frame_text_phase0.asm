; 80 x 25 text with a cursor and blinking attributes, shown in the frame whose
; text frame counter is 12: bit 3 set shows the cursor, bit 4 clear.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"
%include "vga.inc"
%include "vga_frame.inc"

%define TEXT_FRAMES 12
%include "vga_text_frame.inc"
