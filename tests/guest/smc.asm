; Code that rewrites itself, in the forms translated code has to notice: a
; store into a later instruction of the storing block, an immediate patched
; on every pass of a loop, a string move over code that follows it, one byte
; rewritten again and again, and a store into the part of a block that lies
; on the next page. Each case prints what the rewritten code computed; every
; core must print what a processor without an instruction queue prints.
; Assembled with PROTECTED defined (smc_pm.asm), the program runs in 16-bit
; protected mode with base-0 segments, where the auto core has handed over to
; the recompiler.
bits 16
org 0x7C00

%include "common.inc"
%include "pm16.inc"

start:
    BOOT_LOADER 12, main

main:
%ifdef PROTECTED
    ENTER_PM16
%endif
    ; A store into a later instruction of its own block: the NOP it turns
    ; into INC BX must run as INC BX.
    print "own block: "
    xor bx, bx
    jmp .own
.own:
    mov byte [.own_target], 0x43
    nop
    nop
.own_target:
    nop
    print_hex16 bx
    print 10

    ; ADD AX,imm16 whose immediate the loop rewrites before each pass:
    ; 5 + 4 + 3 + 2 + 1.
    print "patched immediate: "
    xor ax, ax
    mov cx, 5
.imm_loop:
    mov [.imm_add + 1], cx
.imm_add:
    add ax, strict word 0
    loop .imm_loop
    print_hex16 ax
    print 10

    ; REP MOVSB copies over the JMP that follows it (the same bytes again)
    ; and the MOV behind the JMP (a new immediate); the JMP then reaches the
    ; new MOV. Twice, so that the second pass runs what the first one left.
    print "copied code:"
    mov bp, 2
.copy_pass:
    mov byte [.copy_source + 3], 0x22
    mov si, .copy_source
    mov di, .copy_jump
    mov cx, 4
    cld
    jmp .copy
.copy:
    rep movsb
.copy_jump:
    jmp short .copy_target
.copy_target:
    mov dl, 0x11
    print " "
    print_hex8 dl
    mov byte [.copy_target + 1], 0x11
    dec bp
    jnz .copy_pass
    print 10

    ; One byte rewritten on every pass, INC BX and INC DX by turns, six
    ; times: three of each.
    print "rewritten byte: "
    xor bx, bx
    xor dx, dx
    mov cx, 6
.rewrite_loop:
    xor byte [.rewrite_target], 1
    jmp .rewrite_target
.rewrite_target:
    inc dx
    loop .rewrite_loop
    print_hex16 bx
    print " "
    print_hex16 dx
    print 10

    ; A block that starts three bytes before a page boundary and goes on
    ; onto the next page; the store rewrites its NOP there into INC BX.
    print "page crossing: "
    xor bx, bx
    mov cx, 2
.cross_loop:
    call cross_page
    mov byte [cross_page.tail], 0x43
    loop .cross_loop
    print_hex16 bx
    print 10
    exit_with 0

.copy_source:
    db 0xEB, 0x00       ; JMP SHORT to the next instruction, as at .copy_jump
    db 0xB2, 0x00       ; MOV DL, imm8

%ifdef PROTECTED
    PM16_GDT
%endif

    times 0x9000 - 3 - 0x7C00 - ($ - $$) db 0
cross_page:
    nop
    nop
    nop
.tail:
    nop
    ret

    times 13 * 512 - ($ - $$) db 0
