; Mode 13h on the ET4000, whose chain-4 keeps bytes in address order: the
; 320x200 pattern through A0000h, the palette through the DAC ports (see
; svga_frame.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"
%include "svga_frame.inc"

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0x0013
    int 0x10
    call palette_ports
    mov word [bank_routine], bank_tseng
    set_frame 320, 200, 1, 320, pattern8
    call draw_frame
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    SVGA_FRAME_ROUTINES
    times 5 * 512 - ($ - $$) db 0
