; VBE mode 112h (640x480, 32 bits) drawn through the banks of function 05h,
; with the S3 hardware cursor in yellow and blue (see svga_frame.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"
%include "svga_frame.inc"

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0x4F02
    mov bx, 0x0112
    int 0x10
    mov word [bank_routine], bank_vbe
    set_frame 640, 480, 4, 2560, pattern32
    call draw_frame
    mov word [cursor_bytes], 3
    mov word [cursor_fg], 0xFF00    ; blue, green, red: FFFF00h
    mov byte [cursor_fg + 2], 0xFF
    mov word [cursor_bg], 0x00FF    ; 0000FFh
    mov byte [cursor_bg + 2], 0x00
    call s3_cursor
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    SVGA_FRAME_ROUTINES
    times 5 * 512 - ($ - $$) db 0
