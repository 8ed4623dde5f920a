; Mode 3 as the video BIOS leaves it at start-up, with every character in the
; nine-dot cells (C0h-DFh continue into the ninth column), the cursor hidden.
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"

start:
    BOOT_LOADER 2, main

main:
    mov ah, 0x01
    mov cx, 0x2000              ; cursor off
    int 0x10
    mov cx, 25
    call fill_text
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    times 1536 - ($ - $$) db 0
