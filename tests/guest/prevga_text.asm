; The start-up screen as the BIOS leaves it (mode 7 on the Hercules card with
; a monochrome equipment word, mode 3 elsewhere), with text written through
; INT 10h teletype and the cursor off.
bits 16
org 0x7C00

%include "common.inc"
%include "prevga_frame.inc"

start:
    BOOT_LOADER 2, main

main:
    mov ah, 0x01
    mov cx, 0x2000              ; no cursor
    int 0x10
    mov si, lines
.char:
    mov al, [cs:si]
    inc si
    test al, al
    jz .done
    mov ah, 0x0E
    xor bx, bx
    int 0x10
    jmp .char
.done:
    mov cx, 3
    call wait_retraces
    exit_with 0

lines: db "Quarvo on a 6845 adapter", 13, 10
       db "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789", 13, 10
       db 0xC9, 0xCD, 0xCB, 0xCD, 0xBB, " ", 0xB0, 0xB1, 0xB2, 0xDB, " ", 0x01, 0x02, 0x03, 0
    PREVGA_FRAME_ROUTINES
    times 1536 - ($ - $$) db 0
