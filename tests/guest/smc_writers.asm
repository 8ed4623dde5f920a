; Code rewritten just ahead of the running instruction, in the same block, by
; the instructions that write memory in ways other than a plain MOV: REP STOSB,
; REP MOVSB, REP STOSW, REP MOVSD, FISTP and PUSHA (and, for comparison, a
; MOV). Each case runs eight
; passes of a loop; on each the NOPs behind the writer are put back first (from
; another block), then the writer turns them into INC BX (or, for PUSHA, into
; INC BX, INC BX and a jump over what else it pushed). A processor without an
; instruction queue runs the new bytes on every pass, so each line prints
; eight times the INC BX one pass writes. One case writes 48 bytes ahead, past
; NOPs it leaves alone. The prefetch core, like a 386 with its 16-byte queue,
; runs the NOPs it had queued already, except 48 bytes ahead (and, for PUSHA,
; the bytes past the queue's end).
;
; Assembled with PROTECTED defined (smc_writers_pm.asm), the cases run in
; 16-bit protected mode with base-0 segments, where the auto core has handed
; over to the recompiler.
bits 16
org 0x7C00

%include "common.inc"
%include "pm16.inc"

%define PASSES 8

start:
    BOOT_LOADER 4, main

; CASE "name", nops, setup, writer, after: each of the last three the name of
; a macro without parameters. The setup runs with DI at the NOPs; the writer
; starts a block of its own and the NOPs follow it; `after` runs behind them.
%macro CASE 5
    print %1, ": "
    xor bx, bx
    mov bp, PASSES
%%pass:
    mov di, %%target
    mov cx, %2
    call restore_nops
    mov di, %%target
    %3
    jmp %%block
%%block:
    %4
%%target:
    times %2 nop
    %5
    dec bp
    jnz %%pass
    print_hex16 bx
    print 10
%endmacro

%macro NOTHING 0
%endmacro

%macro ONE_INC 0
    mov al, 0x43
    mov ax, 0x4343
    mov si, inc_bytes
    mov cx, 1
%endmacro

%macro REP_STOSB 0
    rep stosb
%endmacro
%macro REP_STOSB_FAR 0
    rep stosb
    times 48 nop
%endmacro
%macro REP_MOVSB 0
    rep movsb
%endmacro
%macro REP_STOSW 0
    rep stosw
%endmacro
%macro REP_MOVSD 0
    rep movsd
%endmacro
%macro MOV_BYTE 0
    mov byte [di], 0x43
%endmacro

%macro LOAD_4343 0
    fild word [word_4343]
%endmacro
%macro FISTP_WORD 0
    fistp word [di]
%endmacro

; PUSHA stores DI lowest, then SI: INC BX, INC BX, then JMP SHORT +10 over
; the other six words to the end of the sixteen bytes.
%macro PUSHA_SETUP 0
    mov [saved_sp], sp
    lea sp, [di + 16]
    mov di, 0x4343
    mov si, 0x0CEB
%endmacro
%macro PUSHA_ONE 0
    pusha
%endmacro
%macro RESTORE_SP 0
    mov sp, [saved_sp]
%endmacro

main:
    cld
%ifdef PROTECTED
    ENTER_PM16
    print "16-bit protected mode", 10
%endif
    fninit
    CASE "mov byte", 1, ONE_INC, MOV_BYTE, NOTHING
    CASE "rep stosb", 1, ONE_INC, REP_STOSB, NOTHING
    CASE "rep stosb 48 bytes ahead", 1, ONE_INC, REP_STOSB_FAR, NOTHING
    CASE "rep movsb", 1, ONE_INC, REP_MOVSB, NOTHING
    CASE "rep stosw", 2, ONE_INC, REP_STOSW, NOTHING
    CASE "rep movsd", 4, ONE_INC, REP_MOVSD, NOTHING
    CASE "fistp word", 2, LOAD_4343, FISTP_WORD, NOTHING
    CASE "pusha", 16, PUSHA_SETUP, PUSHA_ONE, RESTORE_SP
    exit_with 0

; DI: first byte, CX: count; keeps AX.
restore_nops:
    push ax
    mov al, 0x90
    rep stosb
    pop ax
    ret

inc_bytes: db 0x43, 0x43, 0x43, 0x43
word_4343: dw 0x4343
saved_sp: dw 0

%ifdef PROTECTED
    PM16_GDT
%endif

    times 5 * 512 - ($ - $$) db 0
