; VBE mode 101h (640x480, 8 bits) drawn through the window function of its
; mode information, with the palette of function 09h and the S3 hardware
; cursor in colours F0h and 0Fh (see svga_frame.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"
%include "svga_frame.inc"

start:
    BOOT_LOADER 4, main

main:
    mov ax, 0x4F02
    mov bx, 0x0101
    int 0x10
    call palette_vbe
    mov cx, 0x0101
    call get_window_function
    mov word [bank_routine], bank_window_function
    set_frame 640, 480, 1, 640, pattern8
    call draw_frame
    mov word [cursor_bytes], 1
    mov byte [cursor_fg], 0xF0
    mov byte [cursor_bg], 0x0F
    call s3_cursor
    mov cx, 3
    call wait_retraces
    exit_with 0

    INT10_FRAME_ROUTINES
    SVGA_FRAME_ROUTINES
    times 5 * 512 - ($ - $$) db 0
