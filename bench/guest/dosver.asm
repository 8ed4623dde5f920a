; DOS kernel round trip: INT 21h AH=30h (get version) to the kernel's stub and
; back, the whole road of every DOS call: interrupt entry, the stub's STI and
; callback instruction, the main loop's callback dispatch, the kernel's entry
; and function table, the IRET. Seven instructions per pass (MOV, INT, STI,
; the callback instruction, IRET, DEC, JNZ), so round trips per second are the
; instruction rate divided by 7.
bits 16
org 0x7C00

%include "bench.inc"

%ifdef SMALL
%define PASSES 1000
%endif
%ifndef PASSES
%define PASSES 5000000
%endif

start:
    cli                         ; setup: 4 instructions
    mov al, 0xFF                ; every IRQ masked: the stub's STI lets none in
    out 0x21, al
    mov ebp, PASSES
pass:
    mov ah, 0x30
    int 0x21
    dec ebp
    jnz pass
    cmp ax, 0x0005              ; check (DOS 5.0): 2 instructions
    jne fail
    finish

    image_end 4 + 7 * PASSES + 2 + 2
