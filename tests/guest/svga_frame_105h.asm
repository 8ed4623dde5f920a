; VBE mode 105h (1024x768, 8 bits) drawn through the banks of function 05h,
; with the palette of function 09h (see svga_frame.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"
%include "svga_frame.inc"

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0x4F02
    mov bx, 0x0105
    int 0x10
    call palette_vbe
    mov word [bank_routine], bank_vbe
    set_frame 1024, 768, 1, 1024, pattern8
    call draw_frame
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    SVGA_FRAME_ROUTINES
    times 5 * 512 - ($ - $$) db 0
