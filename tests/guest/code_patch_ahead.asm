; Code that patches itself a few bytes ahead of the running instruction, as
; copy protections and packers do. Each case jumps to its own block, runs 79
; NOPs and then a store that turns an STC, n bytes past the end of the store,
; into a CLC; the carry flag then tells which of the two ran.
;
; A processor with an instruction queue runs the bytes it had already queued.
; The jump reloads the queue at the block, and in straight-line code the queue
; is refilled whenever four bytes or fewer are left in it; with these lengths
; the last refill before the store comes right at its end, for a 16-byte queue
; (80386) and a 32-byte one (80486) alike. The bytes the queue then holds run as
; they were; the ones behind them are read after the store. Without a queue
; every case runs the patched byte. Assembled with PROTECTED defined
; (code_patch_ahead_pm.asm), the cases run in 16-bit protected mode with
; base-0 segments, where the auto core has handed over to the recompiler.
bits 16
org 0x7C00

%include "common.inc"
%include "pm16.inc"

start:
    BOOT_LOADER 4, main

; CASE n, "n": the store changes the byte n bytes past its own end.
%macro CASE 2
    print "byte +", %2, ": "
    jmp %%block
%%block:
    times 79 nop
    mov byte [%%target], 0xF8   ; CLC over the STC
    times %1 nop
%%target:
    stc
    jc %%queued
    print "patched", 10
    jmp %%done
%%queued:
    print "as queued", 10
%%done:
%endmacro

main:
%ifdef PROTECTED
    ENTER_PM16
%endif
    CASE 1, "1"
    CASE 5, "5"
    CASE 15, "15"
    CASE 16, "16"
    CASE 31, "31"
    CASE 32, "32"
    exit_with 0

%ifdef PROTECTED
    PM16_GDT
%endif

    times 5 * 512 - ($ - $$) db 0
