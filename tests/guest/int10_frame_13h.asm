; Mode 13h set through AH=00h with its default palette: 256 blocks of 10x25
; pixels, colour (y / 25) * 32 + x / 10.
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"

start:
    BOOT_LOADER 2, main

main:
    mov ax, 0x0013
    int 0x10
    call fill_blocks_13h
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    times 1536 - ($ - $$) db 0
