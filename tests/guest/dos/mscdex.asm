; MSCDEX from a program, through the int 2Fh vector and the MSCD001 driver's
; own entries: D: holds the cue/bin disc (track 1 data, tracks 2 and 3
; audio), E: a disc of one audio track. Each line shows a call's results;
; "DATA" lines carry sector bytes that the test compares with the image.
%include "dos.inc"

%define BUF 0x4000
%define REQ 0x3000
%define BLOCK 0x3100
%define ENTRY 0x3200
%define DRIVE_D 3
%define DRIVE_E 4

; cd ax: int 2Fh with BX=ES offset BUF unless set after
%macro cd 1
    mov ax, %1
    clc
    int 0x2F
%endmacro

; request cmd, size: clears the request header, sets length and command
%macro request 1
    mov di, REQ
    mov cx, 0x20
    xor al, al
    rep stosb
    mov byte [REQ], 0x1A
    mov byte [REQ + 2], %1
%endmacro

; ioctl code, mode: an IOCTL input block through AX=1510h for D:
%macro ioctl 2
    mov di, BLOCK
    mov cx, 16
    xor al, al
    rep stosb
    mov byte [BLOCK], %1
    mov byte [BLOCK + 1], %2
    request 0x03
    mov word [REQ + 0x0E], BLOCK
    mov [REQ + 0x10], ds
    mov word [REQ + 0x12], 16
    mov cx, DRIVE_D
    mov bx, REQ
    cd 0x1510
    print "IOCTL "
    print_hex8 %1
    print " "
    print_hex8 %2
    print " status="
    print_word_at ds, REQ + 3
    print " "
    print_mem BLOCK + 1, 11
    newline
%endmacro

; through the driver: strategy, then interrupt, with ES:BX the request
%macro driver 0
    mov bx, REQ
    call far [strategy]
    call far [interrupt]
    print "status="
    print_word_at ds, REQ + 3
%endmacro

start:
    cld
    ; Installation check, version, drive letters.
    xor bx, bx
    xor cx, cx
    cd 0x1500
    print "1500 BX="
    print_hex16 bx
    print " CX="
    print_hex16 cx
    print " AL="
    print_hex8 al
    newline
    mov cx, DRIVE_D
    xor bx, bx
    cd 0x150B
    print "150B D: AX="
    print_hex16 ax
    print " BX="
    print_hex16 bx
    newline
    mov cx, 2
    xor bx, bx
    cd 0x150B
    print "150B C: AX="
    print_hex16 ax
    print " BX="
    print_hex16 bx
    newline
    xor bx, bx
    cd 0x150C
    print "150C BX="
    print_hex16 bx
    newline
    mov bx, BUF
    cd 0x150D
    print "150D "
    print_mem BUF, 2
    newline

    ; The driver list and the header it points to.
    mov bx, BUF
    cd 0x1501
    print "1501 "
    print_mem BUF, 10
    newline
    les bx, [BUF + 1]
    mov ax, [es:bx + 6]
    mov [strategy], ax
    mov ax, [es:bx + 8]
    mov [interrupt], ax
    mov [strategy + 2], es
    mov [interrupt + 2], es
    push ds
    push es
    pop ds
    print "header "
    print_mem bx, 0x16
    pop ds
    push ds
    pop es
    newline

    ; The network redirector check the real MSCDEX.EXE answers, a redirector
    ; function, and a function above 1510h.
    push word 0xDADA
    mov ax, 0x1100
    int 0x2F
    pop bx
    print "1100 AL="
    print_hex8 al
    print " word="
    print_hex16 bx
    newline
    mov ax, 0x1101
    clc
    int 0x2F
    print "1101 AX="
    print_hex16 ax
    print_cf
    newline
    mov ax, 0x1511
    mov bx, 0x1234
    clc
    int 0x2F
    print "1511 AX="
    print_hex16 ax
    print " BX="
    print_hex16 bx
    print_cf
    newline

    ; Volume descriptors: the primary one, the terminator, past the end.
    mov cx, DRIVE_D
    xor dx, dx
    mov bx, BUF
    cd 0x1505
    print "1505 0 AX="
    print_hex16 ax
    print_cf
    print " "
    print_mem BUF, 7
    newline
    mov cx, DRIVE_D
    mov dx, 1
    mov bx, BUF
    cd 0x1505
    print "1505 1 AX="
    print_hex16 ax
    print_cf
    newline
    mov cx, 2
    xor dx, dx
    mov bx, BUF
    cd 0x1505
    print "1505 C: AX="
    print_hex16 ax
    print_cf
    newline

    ; Two cooked sectors from 16.
    mov cx, DRIVE_D
    xor si, si
    mov di, 16
    mov dx, 2
    mov bx, BUF
    cd 0x1508
    print "1508 AX="
    print_hex16 ax
    print_cf
    newline
    print "DATA 1508 16 "
    print_mem BUF, 4096
    newline
    mov cx, 2
    xor si, si
    mov di, 16
    mov dx, 1
    mov bx, BUF
    cd 0x1508
    print "1508 C: AX="
    print_hex16 ax
    print_cf
    newline

    ; Directory entries.
    mov si, path_inner
    mov bx, 0x0100 | DRIVE_D ; CH bit 0: the 64-byte block
    call entry
    mov ax, [ENTRY + 1] ; the file's first sector: read it
    mov di, ax
    xor si, si
    mov cx, DRIVE_D
    mov dx, 1
    mov bx, BUF
    cd 0x1508
    print "INNER.TXT "
    print_mem BUF, 12
    newline
    mov si, path_top
    mov bx, DRIVE_D ; the raw record
    call entry
    mov si, path_version
    mov bx, 0x0100 | DRIVE_D
    call entry
    mov si, path_dot
    mov bx, 0x0100 | DRIVE_D
    call entry
    mov si, path_none
    mov bx, 0x0100 | DRIVE_D
    call entry
    mov si, path_inner
    mov bx, 0x0100 | DRIVE_E ; no ISO 9660 on an audio disc
    call entry
    mov si, path_inner
    mov bx, 0x0100 | 2 ; no such drive
    call entry

    ; Raw and cooked READ LONG through the driver.
    request 0x80
    mov word [REQ + 0x0E], BUF
    mov [REQ + 0x10], ds
    mov word [REQ + 0x12], 1
    mov word [REQ + 0x14], 16
    mov byte [REQ + 0x18], 1
    driver
    newline
    print "DATA 80 raw 16 "
    print_mem BUF, 2352
    newline
    request 0x80
    mov byte [REQ + 0x0D], 1 ; Red Book: 00:02:17 is sector 17
    mov word [REQ + 0x0E], BUF
    mov [REQ + 0x10], ds
    mov word [REQ + 0x12], 1
    mov word [REQ + 0x14], 0x0211
    driver
    newline
    print "DATA 80 cooked 17 "
    print_mem BUF, 2048
    newline

    ; Audio: play track 2, stop (a pause), resume, stop twice.
    ioctl 0x0B, 2 ; track 2's start
    mov al, [BLOCK + 4]
    mov [play_msf + 2], al ; minute
    mov ax, [BLOCK + 2] ; frame, then second: the packed form's low word
    mov [play_msf], ax
    request 0x84
    mov byte [REQ + 0x0D], 1
    mov ax, [play_msf]
    mov [REQ + 0x0E], ax
    mov ax, [play_msf + 2]
    mov [REQ + 0x10], ax
    mov word [REQ + 0x12], 150
    driver
    print " play"
    newline
    ioctl 0x0F, 0
    ioctl 0x06, 0
    request 0x85
    driver
    print " stop"
    newline
    ioctl 0x0F, 0
    request 0x88
    driver
    print " resume"
    newline
    ioctl 0x0F, 0
    request 0x85
    driver
    print " stop"
    newline
    request 0x85
    driver
    print " stop"
    newline
    ioctl 0x0F, 0

    ; The other IOCTL input blocks.
    ioctl 0x00, 0
    ioctl 0x01, 0
    ioctl 0x01, 1
    ioctl 0x01, 2
    ioctl 0x04, 0
    ioctl 0x07, 0
    ioctl 0x07, 1
    ioctl 0x07, 2
    ioctl 0x08, 0
    ioctl 0x09, 0
    ioctl 0x0A, 0
    ioctl 0x0B, 1
    ioctl 0x0B, 3
    ioctl 0x0B, 4
    ioctl 0x0B, 9
    ioctl 0x0C, 0
    ioctl 0x0E, 0
    ioctl 0x02, 0
    ioctl 0x10, 0
    ; A request for a subunit that does not exist.
    request 0x85
    mov byte [REQ + 1], 7
    driver
    print " subunit 7"
    newline
    PROGRAM_END

; entry: SI the counted path, BX letter and copy flag (into CX) -> one line
entry:
    mov cx, bx
    mov di, ENTRY
    push cx
    mov cx, 64
    xor al, al
    rep stosb
    pop cx
    mov bx, si
    mov si, ds
    mov di, ENTRY
    cd 0x150F
    pushf
    pop word [flags]
    print "150F "
    push si
    mov si, bx
    inc si
    mov bl, [bx]
    xor bh, bh
    mov byte [si + bx], 0
    call puts_ds
    pop si
    print " AX="
    print_hex16 ax
    push word [flags]
    popf
    print_cf
    print " "
    print_mem ENTRY, 0x22
    newline
    ret

; DS:SI zero-terminated text to the debug port
puts_ds:
    push ax
    push si
.next:
    lodsb
    test al, al
    jz .done
    out DEBUG_PORT, al
    jmp .next
.done:
    pop si
    pop ax
    ret

flags: dw 0
strategy: dd 0
interrupt: dd 0
play_msf: dd 0
path_inner: db 18, "sub\deep\inner.txt", 0
path_top: db 7, "TOP.TXT", 0
path_version: db 9, "SUB\S.TXT", 0
path_dot: db 9, "SUB\DEEP.", 0
path_none: db 12, "SUB\NONE.TXT", 0
