; The Paradise card's mode 5Fh (640x480, 8 bits) drawn through GR09 in 4 KB
; units after the GR0F unlock, with the palette through the DAC ports (see
; svga_frame.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"
%include "svga_frame.inc"

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0x005F
    int 0x10
    call palette_ports
    mov dx, 0x3CE
    mov ax, 0x050F
    out dx, ax
    mov word [bank_routine], bank_paradise
    set_frame 640, 480, 1, 640, pattern8
    call draw_frame
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    SVGA_FRAME_ROUTINES
    times 5 * 512 - ($ - $$) db 0
