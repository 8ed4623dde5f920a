; PARENT.COM: starts programs the way a DOS program does. It shrinks its own
; block, builds an environment and a command tail, runs CHILD.EXE with
; AX=4B00h and reports the child's return code (AH=4Dh); then the calls DOS
; refuses, a one-byte program, resident ones (AH=31h, int 27h), an overlay
; (AX=4B03h) and a load without start (AX=4B01h), which leaves no memory for
; another start.
bits 16
org 0x100
%include "dosout.inc"

%macro exec 2                    ; mode, name
    mov ax, cs
    mov [block + 4], ax
    mov [block + 8], ax
    mov [block + 12], ax
    mov dx, %2
    mov bx, block
    mov ax, 0x4B00 + %1
    int 0x21
%endmacro

%macro report 1                  ; label
    say %1, " AX="
    say_hex16 ax
    jc %%failed
    say " CF=0"
    jmp %%done
%%failed:
    say " CF=1"
%%done:
    crlf
%endmacro

%macro return_code 0
    mov ah, 0x4D
    int 0x21
    say "return code "
    say_hex16 ax
    crlf
%endmacro

start:
    mov sp, stack_top
    mov bx, (stack_top - $$ + 0x100 + 15) / 16
    mov ah, 0x4A
    int 0x21
    say "shrink"
    jc .shrink_failed
    say " CF=0", 13, 10
    jmp .shrunk
.shrink_failed:
    say " CF=1", 13, 10
.shrunk:

    mov bx, 4
    mov ah, 0x48
    int 0x21
    mov [block], ax
    mov es, ax
    xor di, di
    mov si, environment
    mov cx, environment_end - environment
    rep movsb
    push cs
    pop es

    exec 0, child_name
    report "exec CHILD.EXE"
    return_code

    exec 0x80, child_name
    report "exec with AL=80h"
    return_code

    mov word [block], 0         ; from here on: a copy of this program's environment
    exec 2, child_name
    report "mode 2"
    exec 0, missing_name
    report "missing file"
    exec 0, empty_name
    report "empty file"
    exec 0, bad_header_name
    report "header beyond the image"
    exec 0, one_byte_name
    report "one-byte program"
    return_code
    exec 0, tsr_name
    report "resident program"
    return_code
    exec 0, tsr27_name
    report "int 27h"
    return_code

    ; An overlay at a block of its own, relocated by 1000h.
    mov bx, 0x20
    mov ah, 0x48
    int 0x21
    mov es, ax
    mov word [es:4], 0xAAAA
    push cs
    pop es
    mov [overlay_block], ax
    mov word [overlay_block + 2], 0x1000
    mov dx, overlay_name
    mov bx, overlay_block
    mov ax, 0x4B03
    int 0x21
    report "overlay"
    mov es, [overlay_block]
    say "words "
    say_hex16 [es:0]
    say " "
    say_hex16 [es:2]
    say " "
    say_hex16 [es:4]
    crlf
    mov ah, 0x49
    int 0x21
    push cs
    pop es

    exec 1, child_name
    report "load only"
    say "DX="
    say_hex16 dx
    mov si, bx                   ; the child's block size
    mov ah, 0x62
    int 0x21
    mov ax, cs
    cmp bx, ax
    je .same
    say " child PSP current"
    jmp .which
.same:
    say " own PSP current"
.which:
    say " CS-PSP="
    mov ax, [block + 0x14]
    sub ax, bx
    say_hex16 ax
    say " IP="
    say_hex16 [block + 0x12]
    say " SS-PSP="
    mov ax, [block + 0x10]
    sub ax, bx
    say_hex16 ax
    say " SP="
    say_hex16 [block + 0x0E]
    say " [SS:SP]="
    les di, [block + 0x0E]
    say_hex16 [es:di]
    crlf
    push bx
    exec 0, child_name
    report "no memory left"
    pop bx
    ; Give the loaded child's memory back and become current again.
    mov es, bx
    mov es, [es:0x2C]
    mov ah, 0x49
    int 0x21
    mov es, bx
    mov ah, 0x49
    int 0x21
    mov bx, cs
    mov ah, 0x50
    int 0x21
    terminate 0

    DOSOUT_ROUTINES

child_name: db "CHILD.EXE", 0
missing_name: db "NOSUCH.COM", 0
empty_name: db "EMPTY.COM", 0
bad_header_name: db "BADHDR.EXE", 0
one_byte_name: db "ONE.COM", 0
tsr_name: db "TSR.COM", 0
tsr27_name: db "TSR27.COM", 0
overlay_name: db "OVERLAY.EXE", 0
overlay_block: dw 0, 0
tail: db 8, " one two", 13
environment: db "GREETING=hi", 0, "MODE=test", 0, 0
environment_end:

block:
    dw 0                         ; environment segment
    dw tail, 0                   ; command tail
    dw 0x5C, 0                   ; FCB 1
    dw 0x6C, 0                   ; FCB 2
    dd 0                         ; mode 1: initial SS:SP
    dd 0                         ; mode 1: initial CS:IP

    align 16
    times 256 db 0
stack_top:
