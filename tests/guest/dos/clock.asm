; Date and time. The program hooks int 1Ah with a handler of its own that
; returns the tick count and midnight count it chooses, so AH=2Ah and AH=2Ch
; (which read the clock through int 1Ah AH=00h) see exactly those.
%include "dos.inc"

%define BIOS_TICKS 0x046C ; 0040:006C, the tick count DOS keeps for AH=2Dh

; set_ticks high, low
%macro set_ticks 2
    mov word [ticks_high], %1
    mov word [ticks_low], %2
%endmacro

%macro get_time 0
    mov ah, 0x2C
    int 0x21
    print "2C "
    print_hex16 [ticks_high]
    print ":"
    print_hex16 [ticks_low]
    print " CX="
    print_hex16 cx
    print " DX="
    print_hex16 dx
    newline
%endmacro

; set_date year, month, day
%macro set_date 3
    mov cx, %1
    mov dh, %2
    mov dl, %3
    mov ah, 0x2B
    int 0x21
    print "2B "
    print_hex16 cx
    print "-"
    print_hex8 dh
    print "-"
    print_hex8 dl
    print " AL="
    print_hex8 al
    newline
%endmacro

%macro get_date 0
    mov ah, 0x2A
    int 0x21
    print "2A CX="
    print_hex16 cx
    print " DX="
    print_hex16 dx
    print " AL="
    print_hex8 al
    newline
%endmacro

; set_time cx, dx
%macro set_time 2
    mov cx, %1
    mov dx, %2
    mov ah, 0x2D
    int 0x21
    print "2D "
    print_hex16 cx
    print " "
    print_hex16 dx
    print " AL="
    print_hex8 al
    newline
%endmacro

start:
    push ds
    xor ax, ax
    mov ds, ax
    mov word [0x1A * 4], clock_handler
    mov [0x1A * 4 + 2], cs
    pop ds

    ; The time for a table of tick counts.
    mov si, tick_table
.next:
    lodsw
    mov [ticks_high], ax
    lodsw
    mov [ticks_low], ax
    cmp word [ticks_high], 0xFFFF
    je .table_done
    get_time
    jmp .next
.table_done:

    ; 00:00:00.00 starts the clock from the moment it is set; any other
    ; time leaves the clock as the BIOS has it; a bad time is refused.
    push ds
    xor ax, ax
    mov ds, ax
    mov word [BIOS_TICKS], 0x2000
    mov word [BIOS_TICKS + 2], 0x0001
    pop ds
    set_ticks 0x0001, 0x2000
    set_time 0x0000, 0x0000
    set_ticks 0x0001, 0x2012
    get_time
    set_ticks 0x0000, 0x0100
    get_time
    set_time 0x0C00, 0x0000
    set_ticks 0x0001, 0x2012
    get_time
    set_time 0x1800, 0x0000
    set_time 0x173C, 0x0000
    set_time 0x173B, 0x3C00
    set_time 0x173B, 0x3B64

    ; Dates: DOS's leap years are every fourth year, 2100 too.
    set_date 1981, 2, 29
    set_date 1984, 2, 29
    get_date
    set_date 1979, 12, 31
    set_date 1984, 13, 1
    set_date 1984, 4, 31
    set_date 1984, 4, 0
    set_date 2100, 2, 29
    get_date
    set_date 1980, 1, 1
    get_date

    ; A midnight count from the clock moves the date on.
    set_date 1999, 12, 31
    mov byte [midnight], 1
    get_date
    set_date 2100, 2, 28
    mov byte [midnight], 1
    get_date
    set_date 1984, 2, 28
    mov byte [midnight], 2
    get_date
    set_date 1984, 1, 31
    mov byte [midnight], 60
    get_date
    PROGRAM_END

; int 1Ah AH=00h as the BIOS answers it: CX:DX ticks, AL the midnight count
; (reset by the read).
clock_handler:
    mov cx, [cs:ticks_high]
    mov dx, [cs:ticks_low]
    mov al, [cs:midnight]
    mov byte [cs:midnight], 0
    iret

ticks_high: dw 0
ticks_low: dw 0
midnight: db 0

tick_table:
    dw 0x0000, 0x0000
    dw 0x0000, 0x0001
    dw 0x0000, 0x0012
    dw 0x0000, 0x0013
    dw 0x0000, 0x0444
    dw 0x0000, 0x0445
    dw 0x0001, 0x0007
    dw 0x0001, 0x0008
    dw 0x0009, 0x1A6F
    dw 0x000C, 0x0058
    dw 0x0018, 0x00AF
    dw 0x0018, 0x00B0
    dw 0xFFFF, 0xFFFF
