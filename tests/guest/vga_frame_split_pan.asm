; Split screen with attribute mode control bit 5 (pixel panning
; compatibility) clear: the part below the line compare keeps the pixel panning.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"
%include "vga.inc"
%include "vga_frame.inc"

%define SPLIT_MODE_CONTROL 0x01
%include "vga_split_frame.inc"
