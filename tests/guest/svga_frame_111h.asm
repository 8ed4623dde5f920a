; VBE mode 111h (640x480, 5-6-5) drawn through the banks of function 05h,
; with the S3 hardware cursor in red and green (see svga_frame.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"
%include "svga_frame.inc"

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0x4F02
    mov bx, 0x0111
    int 0x10
    mov word [bank_routine], bank_vbe
    set_frame 640, 480, 2, 1280, pattern16
    call draw_frame
    mov word [cursor_bytes], 2
    mov word [cursor_fg], 0xF800
    mov word [cursor_bg], 0x07E0
    call s3_cursor
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    SVGA_FRAME_ROUTINES
    times 5 * 512 - ($ - $$) db 0
