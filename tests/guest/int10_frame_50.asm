; Mode 3 with the 8x8 font loaded by AX=1112h: 80x50 cells, the cursor hidden.
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"

start:
    BOOT_LOADER 2, main

main:
    mov ax, 0x1112
    xor bl, bl
    int 0x10
    mov ah, 0x01
    mov cx, 0x2000              ; cursor off
    int 0x10
    mov cx, 50
    call fill_text
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    times 1536 - ($ - $$) db 0
