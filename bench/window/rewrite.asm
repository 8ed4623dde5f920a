; Rewrites the whole screen once per frame, for bench/run-window.sh: sets a
; mode through INT 10h, then waits for the start of each vertical retrace
; (input status 1, 3DAh bit 3) and fills the visible video memory with a value
; that changes every frame, so every line of every frame differs from the one
; before. Assemble with -DMODE=13h (320 x 200, 256 colours, 64000 bytes) or
; -DMODE=12h (640 x 480, 16 colours; with map mask 0Fh each byte written goes
; to all four planes, 38400 bytes).
bits 16
org 0x7C00

%ifndef MODE
%define MODE 13h
%endif
%if MODE = 13h
%define SCREEN_DWORDS 16000
%else
%define SCREEN_DWORDS 9600
%endif

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    mov ax, MODE
    int 0x10
    mov ax, 0xA000
    mov es, ax
    mov dx, 0x3DA
    xor ebx, ebx                ; the frame's fill value
.frame:
.out_of_retrace:
    in al, dx
    test al, 8
    jnz .out_of_retrace
.in_retrace:
    in al, dx
    test al, 8
    jz .in_retrace
    add ebx, 0x01010101
    mov eax, ebx
    xor di, di
    mov cx, SCREEN_DWORDS
    rep stosd
    jmp .frame

    times 510 - ($ - $$) db 0
    dw 0xAA55
