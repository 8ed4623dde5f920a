; RELOC.EXE: where DOS put the code and the stack, relative to the PSP, and
; two words the loader relocated (each holds a paragraph of the image, so it
; shows as that paragraph + 10h once the PSP is taken off). TOP-CS is the
; distance from the code to the end of the program's block, shown when it is
; small: when the program was loaded high (minimum and maximum extra
; paragraphs 0).
bits 16
%include "mz.inc"
%include "dosout.inc"

MZ_HEADER 0x10, 0xFFFF, start, stack_paragraph, 0x0100
    MZ_RELOC first_word
    MZ_RELOC second_word
MZ_IMAGE

start:
    mov [cs:entry_sp], sp
    mov bx, ds              ; the PSP
    say "CS-PSP="
    mov ax, cs
    sub ax, bx
    say_hex16 ax
    say " SS-PSP="
    mov ax, ss
    sub ax, bx
    say_hex16 ax
    say " SP="
    say_hex16 [cs:entry_sp]
    say " W1-PSP="
    mov ax, [cs:first_word]
    sub ax, bx
    say_hex16 ax
    say " W2-PSP="
    mov ax, [cs:second_word]
    sub ax, bx
    say_hex16 ax
    crlf
    say "TOP-CS="
    mov es, bx
    mov ax, [es:2]
    mov dx, cs
    sub ax, dx
    cmp ax, 0x0100
    jae .far
    say_hex16 ax
    jmp .shown
.far:
    say "above 0100"              ; loaded low: the rest of memory lies above
.shown:
    crlf
    terminate 0

    DOSOUT_ROUTINES

entry_sp: dw 0
first_word: dw 0x0000      ; the image's first paragraph
second_word: dw stack_paragraph

    align 16
stack_paragraph equ ($ - $$) / 16
    times 0x100 db 0
MZ_END
