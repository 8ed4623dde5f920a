; DAC entries written while text is shown, seen after a switch to 256 colours
; made through the registers alone, as mode X set-ups and third-party BIOSes
; make it (no INT 10h, no palette reload). Mode 13h is set through INT 10h
; and A000h gets 256 blocks of 10x25 pixels, colour (y / 25) x 32 + x / 10;
; then the attribute mode control shows text (00h) and all 256 entries are
; written through 3C8h/3C9h: entry n holds red n AND 3Fh, green (n / 4) AND
; 3Fh, blue 3Fh - (n AND 3Fh); then the mode control's 41h (graphics, 8-bit
; colour) shows the 256 colours again. The run ends after three retraces;
; the test compares the frame with the entries.
bits 16
org 0x7C00

%include "common.inc"
%include "int10_frame.inc"
%include "vga.inc"

start:
    BOOT_LOADER 2, main

main:
    ; Mode 13h's registers and picture, then text shown (attribute mode
    ; control 00h: no graphics, no 8-bit colour).
    mov ax, 0x0013
    int 0x10
    call fill_blocks_13h
    mov ax, 0x0010
    call set_attr
    call attr_on
    mov cx, 2
    call wait_retraces

    ; The entries, while text is shown.
    mov dx, 0x3C8
    xor al, al
    out dx, al
    inc dx
    xor bx, bx
.entry:
    mov al, bl
    and al, 0x3F
    out dx, al                  ; red
    mov al, bl
    shr al, 2
    and al, 0x3F
    out dx, al                  ; green
    mov al, bl
    and al, 0x3F
    neg al
    add al, 0x3F
    out dx, al                  ; blue
    inc bx
    cmp bx, 256
    jb .entry

    ; 256 colours again, by the attribute mode control alone.
    mov ax, 0x4110
    call set_attr
    call attr_on
    mov cx, 3
    call wait_retraces
    exit_with 0

; The palette back to the display (attribute index bit 5).
attr_on:
    push ax
    push dx
    mov dx, 0x3DA
    in al, dx
    mov dx, 0x3C0
    mov al, 0x20
    out dx, al
    pop dx
    pop ax
    ret

    INT10_FRAME_ROUTINES
    VGA_ROUTINES

    times 512 * 3 - ($ - $$) db 0
