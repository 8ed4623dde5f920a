; XMSTEST.COM: an XMS client as a DOS program: int 2Fh AX=4300h/4310h, then
; far calls to the driver entry (XMS 3.0). One line per call with the
; registers that the function answers in.
bits 16
org 0x100
%include "dosout.inc"
%include "xmsentry.inc"

%define BUFFER_LENGTH 1000

; AH = function, far call to the driver entry.
%macro xms 1
    mov ah, %1
    call far [entry]
%endmacro

; "text AX=hhhh BL=hh DX=hhhh" and CR LF.
%macro report 1
    say %1, " AX="
    say_hex16 ax
    say " BL="
    say_hex8 bl
    say " DX="
    say_hex16 dx
    crlf
%endmacro

start:
    mov sp, stack_top
    mov ax, 0x4300
    int 0x2F
    say "4300 AL="
    say_hex8 al
    crlf
    xms_find_entry entry

    xms 0x00
    report "00 version"
    say "   BX="
    say_hex16 bx
    crlf
    xms 0x01
    report "01 HMA"
    xms 0x12
    report "12 unknown"
    xms 0x05
    xms 0x07
    report "07 A20 after 05"
    xms 0x06
    xms 0x07
    report "07 A20 after 06"

    xms 0x08
    mov [free_before], dx
    mov bl, 0x55
    mov dx, 64
    xms 0x09
    report "09 64 KB"
    mov [handle], dx
    xms 0x08
    mov ax, [free_before]
    sub ax, dx
    say "08 taken KB="
    say_hex16 ax
    crlf

    mov dx, [handle]
    xms 0x0C
    report "0C lock"
    say "   BX="
    say_hex16 bx
    crlf

    ; Conventional -> extended -> conventional with a pattern.
    mov di, pattern
    mov cx, BUFFER_LENGTH
    mov al, 0x11
.fill:
    stosb
    add al, 0x35
    loop .fill
    mov bx, 0x55
    call set_move_conv_to_ext
    mov si, move
    xms 0x0B
    report "0B to block"
    call set_move_ext_to_conv
    mov si, move
    xms 0x0B
    report "0B back"
    mov si, pattern
    mov di, copy
    mov cx, BUFFER_LENGTH
    repe cmpsb
    say "   same="
    call dosout_yes_no
    crlf

    ; Resize locked and unlocked, unlock twice.
    mov dx, [handle]
    mov bx, 128
    xms 0x0F
    report "0F locked"
    mov dx, [handle]
    xms 0x0D
    report "0D unlock"
    mov dx, [handle]
    xms 0x0D
    report "0D again"
    mov dx, [handle]
    mov bx, 128
    xms 0x0F
    report "0F 128 KB"
    mov dx, [handle]
    xms 0x0E
    report "0E info"
    say "   BH="
    say_hex8 bh
    crlf
    call set_move_ext_to_conv
    mov di, copy
    mov cx, BUFFER_LENGTH
    xor al, al
    rep stosb
    mov si, move
    xms 0x0B
    mov si, pattern
    mov di, copy
    mov cx, BUFFER_LENGTH
    repe cmpsb
    say "   kept="
    call dosout_yes_no
    crlf
    ; The exact rest of the block, one byte more, and an offset at the end.
    mov word [move], (131072 - 100) & 0xFFFF
    mov word [move + 2], (131072 - 100) >> 16
    mov ax, [handle]
    mov [move + 4], ax
    mov word [move + 6], 100
    mov word [move + 8], 0
    mov ax, [handle]
    mov [move + 10], ax
    mov word [move + 12], 0
    mov word [move + 14], 0
    mov si, move
    mov bl, 0x55
    xms 0x0B
    report "0B rest"
    mov word [move], (131072 - 98) & 0xFFFF
    mov si, move
    xms 0x0B
    report "0B rest+2"
    mov word [move], 2
    mov word [move + 2], 0
    mov word [move + 6], 0
    mov word [move + 8], 2
    mov si, move
    xms 0x0B
    report "0B offset=size"
    ; Handles 0 and 50 in the record: 0 is conventional memory, 50 none.
    mov word [move + 4], 50
    mov word [move + 6], 0
    mov word [move + 8], 0
    mov si, move
    xms 0x0B
    report "0B source 50"
    mov ax, [handle]
    mov [move + 4], ax
    mov word [move + 10], 50
    mov si, move
    xms 0x0B
    report "0B dest 50"
    ; Conventional memory past the end of RAM.
    mov word [move], 0
    mov word [move + 2], 0x100 ; 16 MB
    mov word [move + 4], 0
    mov word [move + 6], 0
    mov word [move + 8], 0xFFFF
    mov word [move + 10], 0
    mov word [move + 12], 0
    mov word [move + 14], 0x1000
    mov si, move
    xms 0x0B
    report "0B past RAM"

    ; A locked block stays until it is unlocked.
    mov dx, [handle]
    xms 0x0C
    mov dx, [handle]
    xms 0x0A
    report "0A locked"
    mov dx, [handle]
    xms 0x0D
    mov dx, [handle]
    xms 0x0A
    report "0A unlocked"
    mov dx, [handle]
    xms 0x0E
    report "0E freed"

    ; Handles 0 and 50 in free, lock, unlock, information and resize.
    mov si, bad_handles
.bad:
    lodsb
    test al, al
    jz .bad_done
    mov ah, al
    mov dx, [si]
    add si, 2
    push si
    mov bl, 0x55
    call far [entry]
    pop si
    report "   bad handle"
    jmp .bad
.bad_done:

    ; 49 handles of 0 KB, then the 50th.
    xms 0x08
    mov [free_before], dx
    mov cx, 49
    mov di, handles
.take:
    xor dx, dx
    xms 0x09
    mov [di], dx
    add di, 2
    cmp ax, 1
    jne .take_failed
    loop .take
.take_failed:
    say "09 0 KB taken="
    mov ax, 49
    sub ax, cx
    say_hex16 ax
    crlf
    mov dx, [handles]
    xms 0x0C
    report "0C 0 KB"
    mov dx, [handles]
    xms 0x0D
    xms 0x08
    mov ax, [free_before]
    sub ax, dx
    say "08 taken KB="
    say_hex16 ax
    crlf
    mov dx, 1
    xms 0x09
    report "09 50th"
    mov cx, 49
    mov si, handles
.give:
    mov dx, [si]
    add si, 2
    push cx
    push si
    xms 0x0A
    pop si
    pop cx
    loop .give

    ; 256 locks saturate at 255.
    mov dx, 1
    xms 0x09
    mov [handle], dx
    mov cx, 256
.lock:
    push cx
    mov dx, [handle]
    xms 0x0C
    pop cx
    loop .lock
    mov dx, [handle]
    xms 0x0E
    say "0E after 256 locks BH="
    say_hex8 bh
    crlf
    mov cx, 255
.unlock:
    push cx
    mov dx, [handle]
    xms 0x0D
    pop cx
    loop .unlock
    mov dx, [handle]
    xms 0x0D
    report "0D 256th unlock"
    mov dx, [handle]
    xms 0x8E
    report "8E info"
    say "   CX="
    say_hex16 cx
    crlf
    mov dx, [handle]
    xms 0x0A

    ; Upper memory: too large, then the largest, then released.
    mov dx, 0xFFFF
    xms 0x10
    report "10 FFFF"
    mov [umb_size], dx
    mov dx, [umb_size]
    xms 0x10
    report "10 largest"
    say "   BX="
    say_hex16 bx
    crlf
    mov [umb_segment], bx
    mov dx, 1
    xms 0x10
    report "10 one more"
    mov dx, [umb_segment]
    xms 0x11
    report "11 release"
    mov dx, 0x0123
    xms 0x11
    report "11 no block"
    mov ax, 0x5802
    int 0x21
    say "5802 AL="
    say_hex8 al
    mov ax, 0x5800
    int 0x21
    say " 5800 AX="
    say_hex16 ax
    crlf

    xms 0x88
    say "88 EAX="
    ror eax, 16
    say_hex16 ax
    ror eax, 16
    say_hex16 ax
    say " BL="
    say_hex8 bl
    say " ECX="
    ror ecx, 16
    say_hex16 cx
    ror ecx, 16
    say_hex16 cx
    crlf
    terminate 0

set_move_conv_to_ext:
    mov word [move], BUFFER_LENGTH
    mov word [move + 2], 0
    mov word [move + 4], 0
    mov word [move + 6], pattern
    mov [move + 8], cs
    mov ax, [handle]
    mov [move + 10], ax
    mov word [move + 12], 0
    mov word [move + 14], 0
    ret

set_move_ext_to_conv:
    mov word [move], BUFFER_LENGTH
    mov word [move + 2], 0
    mov ax, [handle]
    mov [move + 4], ax
    mov word [move + 6], 0
    mov word [move + 8], 0
    mov word [move + 10], 0
    mov word [move + 12], copy
    mov [move + 14], cs
    ret

    DOSOUT_YES_NO
    DOSOUT_ROUTINES

; Function and handle pairs: handle 0 and 50 for 0Ah, 0Ch, 0Dh, 0Eh, 0Fh.
bad_handles:
    db 0x0A
    dw 0
    db 0x0A
    dw 50
    db 0x0C
    dw 0
    db 0x0D
    dw 50
    db 0x0E
    dw 0
    db 0x0F
    dw 50
    db 0

entry: dd 0
handle: dw 0
free_before: dw 0
umb_size: dw 0
umb_segment: dw 0
move: times 16 db 0
handles: times 50 dw 0
pattern: times BUFFER_LENGTH db 0
copy: times BUFFER_LENGTH db 0
    align 16
    times 512 db 0
stack_top:
