; EMSTEST.COM: an EMS client (LIM EMS 4.0) as a DOS program: the driver's
; name at the int 67h vector's segment, status, frame and counts, handles
; with and without pages, the frame pages and their aliasing, saved, whole
; and partial page maps, moves and exchanges, names, the handle limit and
; the VCPI calls a real-mode program may make.
bits 16
org 0x100
%include "dosout.inc"

%macro ems 1
    mov ah, %1
    int 0x67
%endmacro

%macro report 1
    say %1, " AH="
    say_hex8 ah
    crlf
%endmacro

%macro say_cf_line 0
    jc %%set
    say " CF=0", 13, 10
    jmp %%done
%%set:
    say " CF=1", 13, 10
%%done:
%endmacro

; Maps logical page %2 of handle [h1] into physical page %1.
%macro map 2
    mov al, %1
    mov bx, %2
    mov dx, [h1]
    ems 0x44
%endmacro

start:
    mov sp, stack_top
    xor ax, ax
    mov es, ax
    mov es, [es:0x67 * 4 + 2]
    mov di, 0x0A
    mov si, emm_name
    mov cx, 9
    repe cmpsb
    push cs
    pop es
    say "name at vector segment:0Ah: "
    call dosout_yes_no
    crlf
    mov ax, 0x3D00
    mov dx, emm_name
    int 0x21
    say "open EMMXXXX0"
    say_cf_line
    jc .no_device
    mov bx, ax
    mov ah, 0x3E
    int 0x21
.no_device:

    ems 0x40
    report "40 status"
    ems 0x41
    say "41 AH="
    say_hex8 ah
    say " BX="
    say_hex16 bx
    crlf
    ems 0x46
    say "46 AX="
    say_hex16 ax
    crlf
    ems 0x42
    mov [free_pages], bx
    say "42 AH="
    say_hex8 ah
    say " BX="
    say_hex16 bx
    say " DX="
    say_hex16 dx
    crlf

    mov bx, 0
    ems 0x43
    report "43 BX=0"
    mov ax, 0x5A00
    xor bx, bx
    int 0x67
    mov [h0], dx
    say "5A BX=0 AH="
    say_hex8 ah
    say " DX="
    say_hex16 dx
    crlf
    mov dx, [h0]
    xor bx, bx
    ems 0x51
    report "51 BX=0"
    mov dx, [h0]
    ems 0x4C
    say "4C BX="
    say_hex16 bx
    crlf
    mov dx, [h0]
    mov bx, 2
    ems 0x51
    report "51 BX=2"
    mov dx, [h0]
    ems 0x4C
    say "4C BX="
    say_hex16 bx
    crlf
    mov dx, [h0]
    ems 0x45
    report "45"
    mov dx, [h0]
    ems 0x4C
    report "4C freed"

    mov bx, 4
    ems 0x43
    mov [h1], dx
    say "43 BX=4 AH="
    say_hex8 ah
    say " DX="
    say_hex16 dx
    crlf
    ems 0x42
    mov ax, [free_pages]
    sub ax, bx
    say "   taken pages="
    say_hex16 ax
    crlf

    ; Logical pages 0-3 in physical pages 0-3, each marked.
    map 0, 0
    map 1, 1
    map 2, 2
    map 3, 3
    report "44 map"
    mov ax, 0xE000
    mov es, ax
    mov byte [es:0x0000], 'A'
    mov byte [es:0x4000], 'B'
    mov byte [es:0x8000], 'C'
    mov byte [es:0xC000], 'D'
    push cs
    pop es
    map 0, 1
    mov ax, 0xE000
    mov es, ax
    say "remapped: E000h shows "
    say_hex8 [es:0x0000]
    mov byte [es:0x0001], 'x'
    say " E400h sees the write: "
    cmp byte [es:0x4001], 'x'
    push cs
    pop es
    call dosout_yes_no
    crlf
    map 4, 0
    report "44 AL=4"
    map 0, 4
    report "44 BX=pages"
    mov al, 0
    mov bx, 0
    mov dx, 0x00C7
    ems 0x44
    report "44 free handle"
    mov al, 0
    mov bx, 0xFFFF
    mov dx, 0x00C7
    ems 0x44
    report "44 unmap"
    mov ax, 0xE000
    mov es, ax
    mov byte [es:0x0000], 'u'
    push cs
    pop es
    map 0, 0
    mov ax, 0xE000
    mov es, ax
    say "   unmapped write missed the page: "
    cmp byte [es:0x0000], 'A'
    push cs
    pop es
    call dosout_yes_no
    crlf

    mov dx, [h1]
    ems 0x47
    report "47"
    mov dx, [h1]
    ems 0x47
    report "47 again"
    map 0, 3
    mov dx, [h1]
    ems 0x48
    report "48"
    mov ax, 0xE000
    mov es, ax
    say "   E000h shows "
    say_hex8 [es:0x0000]
    push cs
    pop es
    crlf
    mov dx, [h1]
    ems 0x48
    report "48 again"

    mov ax, 0x4E03
    int 0x67
    say "4E03 AX="
    say_hex16 ax
    crlf
    mov di, page_map
    mov ax, 0x4E00
    int 0x67
    report "4E00"
    say "  "
    mov si, page_map
    mov cx, 8
.map_words:
    lodsw
    say " "
    say_hex16 ax
    loop .map_words
    crlf
    map 0, 2
    map 1, 2
    mov si, page_map
    mov ax, 0x4E01
    int 0x67
    report "4E01"
    mov ax, 0xE000
    mov es, ax
    say "   E000h E400h show "
    say_hex8 [es:0x0000]
    say_hex8 [es:0x4000]
    push cs
    pop es
    crlf

    mov bx, 3
    mov ax, 0x4F02
    int 0x67
    say "4F02 BX=3 AX="
    say_hex16 ax
    crlf
    mov si, partial_list
    mov di, partial_map
    mov ax, 0x4F00
    int 0x67
    report "4F00 E000h D000h"
    map 0, 3
    mov si, partial_map
    mov ax, 0x4F01
    int 0x67
    report "4F01"
    mov ax, 0xE000
    mov es, ax
    say "   E000h shows "
    say_hex8 [es:0x0000]
    push cs
    pop es
    crlf

    ; Moves: conventional to logical pages 0-1 across their boundary, back,
    ; and an exchange.
    mov di, pattern
    mov cx, 100
    mov al, 0x21
.fill:
    stosb
    add al, 3
    loop .fill
    mov ax, [h1]
    mov [region + 0x0C], ax
    mov [region + 0x09], cs
    mov word [region + 0x05], 0
    mov si, region
    mov ax, 0x5700
    int 0x67
    report "57 to expanded"
    map 0, 0
    map 1, 1
    mov ax, 0xE000
    mov ds, ax
    mov si, 0x4000 - 50
    push cs
    pop es
    mov di, copy
    mov cx, 100
    rep movsb
    push cs
    pop ds
    mov si, pattern
    mov di, copy
    mov cx, 100
    repe cmpsb
    say "   seen through the frame: "
    call dosout_yes_no
    crlf
    mov ax, [h1]
    mov [region_back + 0x05], ax
    mov [region_back + 0x10], cs
    mov si, region_back
    mov ax, 0x5700
    int 0x67
    report "57 to conventional"
    mov si, pattern
    mov di, copy2
    mov cx, 100
    repe cmpsb
    say "   same: "
    call dosout_yes_no
    crlf
    mov di, copy2
    mov cx, 100
    mov al, 0x77
    rep stosb
    mov ax, [h1]
    mov [region_swap + 0x0C], ax
    mov [region_swap + 0x09], cs
    mov si, region_swap
    mov ax, 0x5701
    int 0x67
    report "57 exchange"
    mov si, pattern
    mov di, copy2
    mov cx, 100
    repe cmpsb
    say "   conventional got the pattern: "
    call dosout_yes_no
    mov ax, 0xE000
    mov es, ax
    say " expanded got 77h: "
    cmp byte [es:0x4000 - 50], 0x77
    push cs
    pop es
    call dosout_yes_no
    crlf
    mov word [region], 0xFFF0
    mov word [region + 2], 0xFFFF
    mov byte [region + 4], 1
    mov ax, [h1]
    mov [region + 5], ax
    mov word [region + 7], 0
    mov word [region + 9], 0
    mov si, region
    mov ax, 0x5700
    int 0x67
    report "57 FFFFFFF0h bytes"
    mov word [region], 0x0100
    mov word [region + 2], 0
    mov byte [region + 4], 0
    mov word [region + 7], 0xFF80
    mov word [region + 9], 0xFFFF
    mov si, region
    mov ax, 0x5700
    int 0x67
    report "57 past 1 MB"
    mov ax, 0x5702
    int 0x67
    report "57 AL=2"

    mov si, pairs
    mov cx, 2
    mov dx, [h1]
    mov ax, 0x5000
    int 0x67
    report "50 by number"
    mov si, segment_pairs
    mov cx, 1
    mov dx, [h1]
    mov ax, 0x5001
    int 0x67
    report "50 at D000h"
    mov ax, 0xD000
    mov es, ax
    say "   D000h shows "
    say_hex8 [es:0x0000]
    push cs
    pop es
    crlf
    mov si, segment_unmap
    mov cx, 1
    mov dx, [h1]
    mov ax, 0x5001
    int 0x67

    mov dx, [h1]
    mov si, long_name
    mov ax, 0x5301
    int 0x67
    report "5301"
    mov bx, 1
    ems 0x43
    mov [h2], dx
    mov si, short_name
    mov ax, 0x5301
    int 0x67
    mov si, long_name
    mov ax, 0x5401
    int 0x67
    say "5401 long name AH="
    say_hex8 ah
    say " found h1: "
    cmp dx, [h1]
    call dosout_yes_no
    crlf
    mov si, short_search
    mov ax, 0x5401
    int 0x67
    say "5401 short name AH="
    say_hex8 ah
    say " found h2: "
    cmp dx, [h2]
    call dosout_yes_no
    crlf
    mov si, missing_name
    mov ax, 0x5401
    int 0x67
    report "5401 missing"
    mov ax, 0x5402
    int 0x67
    say "5402 BX="
    say_hex16 bx
    crlf
    mov dx, [h1]
    mov di, copy
    mov ax, 0x5300
    int 0x67
    mov si, long_name
    mov di, copy
    mov cx, 8
    repe cmpsb
    say "5300 name back: "
    call dosout_yes_no
    crlf
    ems 0x4B
    say "4B BX="
    say_hex16 bx
    crlf
    mov di, copy
    ems 0x4D
    say "4D BX="
    say_hex16 bx
    say " first "
    say_hex16 [copy]
    say " "
    say_hex16 [copy + 2]
    crlf
    mov di, copy
    mov ax, 0x5800
    int 0x67
    say "5800 CX="
    say_hex16 cx
    mov si, copy
    mov cx, 8
.mappable:
    lodsw
    say " "
    say_hex16 ax
    loop .mappable
    crlf
    ems 0x59
    report "59"
    mov dx, 0
    ems 0x4C
    say "4C system BX="
    say_hex16 bx
    crlf

    ; Handles up to the limit.
    mov word [taken], 0
.take:
    xor bx, bx
    mov ax, 0x5A00
    int 0x67
    test ah, ah
    jnz .take_done
    inc word [taken]
    jmp .take
.take_done:
    push ax
    say "5A until refused: "
    say_hex16 [taken]
    say " more, then"
    pop ax
    report ""
.give:
    cmp word [taken], 0
    je .given
    ; the handles taken were the highest free ones in order
    mov dx, [h2]
    add dx, [taken]
    ems 0x45
    dec word [taken]
    jmp .give
.given:

    xor cx, cx
    mov di, 0x0012
    mov ax, 0xDE00
    int 0x67
    say "DE00 AH="
    say_hex8 ah
    say " BX="
    say_hex16 bx
    crlf
    mov ax, 0xDE02
    int 0x67
    say "DE02 EDX="
    ror edx, 16
    say_hex16 dx
    ror edx, 16
    say_hex16 dx
    crlf
    mov al, 1
    mov bx, 0xFFFF
    mov dx, [h1]
    ems 0x44
    mov cx, 0xE4
    mov ax, 0xDE06
    int 0x67
    report "DE06 E4h unmapped"
    mov cx, 0x10
    mov ax, 0xDE06
    int 0x67
    say "DE06 10h AH="
    say_hex8 ah
    say " EDX="
    ror edx, 16
    say_hex16 dx
    ror edx, 16
    say_hex16 dx
    crlf
    mov ax, 0xDE0A
    int 0x67
    say "DE0A BX="
    say_hex16 bx
    say " CX="
    say_hex16 cx
    crlf
    pushf
    sti
    mov bl, 0x20
    mov cl, 0x28
    mov ax, 0xDE0B
    int 0x67
    pushf
    pop dx
    popf
    say "DE0B AH="
    say_hex8 ah
    say " IF="
    and dx, 0x0200
    say_hex16 dx
    mov ax, 0xDE0A
    int 0x67
    say " then DE0A BX="
    say_hex16 bx
    say " CX="
    say_hex16 cx
    crlf
    mov bl, 0x08
    mov cl, 0x70
    mov ax, 0xDE0B
    int 0x67
    mov ax, 0xDE07
    int 0x67
    report "DE07"

    mov ax, 0x8102
    int 0x4B
    say "4B 8102 AX="
    say_hex16 ax
    say_cf_line

    mov dx, [h2]
    ems 0x45
    mov dx, [h1]
    ems 0x45
    report "45 h1"
    mov dx, [h1]
    ems 0x4C
    report "4C freed h1"
    terminate 0

    DOSOUT_YES_NO
    DOSOUT_ROUTINES

emm_name: db "EMMXXXX0", 0
h0: dw 0
h1: dw 0
h2: dw 0
taken: dw 0
free_pages: dw 0
page_map: times 16 db 0
partial_list: dw 2, 0xE000, 0xD000
partial_map: times 2 + 2 * 6 db 0
pairs: dw 3, 0, 2, 1              ; logical 3 -> page 0, logical 2 -> page 1
segment_pairs: dw 1, 0xD000        ; logical 1 at D000h
segment_unmap: dw 0xFFFF, 0xD000
long_name: db "TESTNAME"
short_name: db "AB", 0, 0, 0, 0, 0, 0
short_search: db "AB", 0
missing_name: db "NOSUCH", 0
; 100 bytes from conventional memory to logical page 0, 50 bytes before its end
region: dd 100
    db 0
    dw 0, pattern, 0
    db 1
    dw 0, 0x4000 - 50, 0
region_back: dd 100
    db 1
    dw 0, 0x4000 - 50, 0
    db 0
    dw 0, copy2, 0
region_swap: dd 100
    db 0
    dw 0, copy2, 0
    db 1
    dw 0, 0x4000 - 50, 0
pattern: times 100 db 0
copy: times 100 db 0
copy2: times 100 db 0
    align 16
    times 1024 db 0
stack_top:
