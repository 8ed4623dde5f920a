; Runs the int 21h calls a test has placed in this program's segment, one
; after the other, and stores what each left in the registers beside it.
; While it runs, int 16h is its own handler, which hands out the keys the test
; placed (as the BIOS returns them in AX) and a CR once they are used up, and
; takes a key out of the BIOS keyboard buffer for each.
;
;   3000h  word: number of keys, word: keys taken, then the keys
;   4000h  word: number of calls, then one record of 48 bytes per call:
;          +0  AX BX CX DX SI DI going in (DS = ES = this segment)
;          +16 AX BX CX DX SI DI DS ES FLAGS coming out
%include "dos.inc"

%define KEY_COUNT 0x3000
%define KEY_TAKEN 0x3002
%define KEY_TABLE 0x3004
%define CALL_COUNT 0x4000
%define CALL_TABLE 0x4002
%define RECORD_SIZE 48
%define ENTER_KEY 0x1C0D

start:
    mov ax, 0x3516
    int 0x21
    mov [old_int16], bx
    mov [old_int16 + 2], es
    push cs
    pop es
    mov dx, keyboard
    mov ax, 0x2516
    int 0x21

    mov word [current], CALL_TABLE
    mov ax, [CALL_COUNT]
    mov [remaining], ax
.next:
    cmp word [remaining], 0
    je .done
    mov si, [current]
    mov ax, [si]
    mov bx, [si + 2]
    mov cx, [si + 4]
    mov dx, [si + 6]
    mov di, [si + 10]
    mov si, [si + 8]
    int 0x21
    pushf
    push si
    mov si, [cs:current]
    mov [cs:si + 16], ax
    mov [cs:si + 18], bx
    mov [cs:si + 20], cx
    mov [cs:si + 22], dx
    pop word [cs:si + 24]
    mov [cs:si + 26], di
    mov [cs:si + 28], ds
    mov [cs:si + 30], es
    pop word [cs:si + 32]
    push cs
    pop ds
    push cs
    pop es
    add word [current], RECORD_SIZE
    dec word [remaining]
    jmp .next

.done:
    push ds
    lds dx, [old_int16]
    mov ax, 0x2516
    int 0x21
    pop ds
    PROGRAM_END

; int 16h: the next key of the table in AX, whatever function was asked for.
; Like the BIOS it also takes a key out of the BIOS buffer (0040:001Ah head,
; 001Ch tail, 0080h start, 0082h end) when one is there.
keyboard:
    push ds
    push si
    push bx
    mov bx, 0x40
    mov ds, bx
    mov bx, [0x1A]
    cmp bx, [0x1C]
    je .buffer_empty
    add bx, 2
    cmp bx, [0x82]
    jb .store_head
    mov bx, [0x80]
.store_head:
    mov [0x1A], bx
.buffer_empty:
    pop bx
    push cs
    pop ds
    mov si, [KEY_TAKEN]
    cmp si, [KEY_COUNT]
    jae .enter
    inc word [KEY_TAKEN]
    shl si, 1
    mov ax, [KEY_TABLE + si]
    pop si
    pop ds
    iret
.enter:
    mov ax, ENTER_KEY
    pop si
    pop ds
    iret

current: dw 0
remaining: dw 0
old_int16: dd 0
