; The frame timing a guest sees at input status 1 (3DAh bit 3): counter 0 of
; the interval timer (1193182 Hz, latched at each edge of the retrace bit)
; measures the frame period and the length of the vertical retrace in modes
; 13h and 12h. The VGA's standard timing: 25.175 MHz, 800 dots per line,
; 449 lines (13h, 70.086 Hz, 17025 counts) or 525 lines (12h, 59.940 Hz,
; 19906 counts), a retrace of 2 lines (63.6 us, 76 counts). A value passes
; when it lies within the polling step (measured, in counts) plus 2 counts of
; the standard one.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"
%include "vga.inc"
%include "vga_frame.inc"

start:
    BOOT_LOADER 3, main

main:
    call settle
    mov al, 0x34                ; counter 0 in mode 2, reload 65536: 54.9 ms
    out 0x43, al
    xor al, al
    out 0x40, al
    out 0x40, al
    xor bp, bp                  ; failures

    mov si, mode_13h
    call program_mode
    print "mode 13h, 70.086 Hz: 17025 counts a frame, 76 a retrace: "
    mov ax, 17025
    call check_mode
    mov si, mode_12h
    call program_mode
    print "mode 12h, 59.940 Hz: 19906 counts a frame, 76 a retrace: "
    mov ax, 19906
    call check_mode

    test bp, bp
    jnz .failed
    print "PASS", 10
    jmp finish
.failed:
    print "FAIL", 10
    exit_with 1

; AX the expected frame period in counts; prints the verdict of the mode.
check_mode:
    mov [want_period], ax
    mov cx, 3                   ; the frames of the new timing have begun
    call wait_retraces
    call measure
    mov ax, [period]
    sub ax, [want_period]
    call within_step
    jc .bad
    mov ax, [retrace]
    sub ax, 76
    call within_step
    jc .bad
%ifdef SHOW
    print "measured (hex) "
    print_hex16 word [period]
    print " "
    print_hex16 word [retrace]
    print " step "
    print_hex16 word [step]
    print " "
%endif
    print "ok", 10
    ret
.bad:
    inc bp
    print "measured (hex) "
    print_hex16 word [period]
    print " "
    print_hex16 word [retrace]
    print " step "
    print_hex16 word [step]
    print 10
    ret

; CF clear when the signed difference AX lies within step + 2.
within_step:
    push bx
    test ax, ax
    jns .positive
    neg ax
.positive:
    mov bx, [step]
    add bx, 2
    cmp bx, ax                  ; CF when step + 2 < |difference|
    pop bx
    ret

measure:
    push ax
    push bx
    push cx
    push dx
    mov dx, 0x3DA
    ; The polling step: the counts of 256 polls of the loops below, rounded up.
    call read_count
    mov [s1], bx
    mov cx, 256
.poll:
    in al, dx
    test al, 0x08
    loop .poll
    call read_count
    mov ax, [s1]
    sub ax, bx
    add ax, 255
    shr ax, 8
    mov [step], ax
.outside:
    in al, dx
    test al, 0x08
    jnz .outside
.start1:
    in al, dx
    test al, 0x08
    jz .start1
    call read_count
    mov [s1], bx
.end1:
    in al, dx
    test al, 0x08
    jnz .end1
    call read_count
    mov [e1], bx
.start2:
    in al, dx
    test al, 0x08
    jz .start2
    call read_count
    mov ax, [s1]                ; the counter counts down
    sub ax, bx
    mov [period], ax
    mov ax, [s1]
    sub ax, [e1]
    mov [retrace], ax
    pop dx
    pop cx
    pop bx
    pop ax
    ret

want_period: dw 0
period: dw 0
retrace: dw 0
step: dw 0
s1: dw 0
e1: dw 0

    VGA_ROUTINES
    PIT_WAIT_ROUTINES
    VGA_FRAME_ROUTINES

    times 4 * 512 - ($ - $$) db 0
