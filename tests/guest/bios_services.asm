; The system BIOS on the bare machine, through the real vectors: the data
; area and ROM bytes it lays out, int 11h, 12h, 14h, 15h, 17h and 1Ah, the
; timer tick's midnight wrap, the event wait counted by the real-time clock's
; interrupt, and the timed wait with that interrupt masked. One run per
; machine kind: the model byte, memory size and equipment word differ.
; The boot sector loads the sectors after it, which hold the rest.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 16, main

; Prints " AX=hhhh CF=c ZF=z" from the registers and flags as they stand.
%macro print_result 0
    pushf
    print " AX="
    print_hex16 ax
    popf
    pushf
    jc %%cf1
    print " CF=0"
    jmp %%cf_done
%%cf1:
    print " CF=1"
%%cf_done:
    popf
    pushf
    jz %%zf1
    print " ZF=0"
    jmp %%zf_done
%%zf1:
    print " ZF=1"
%%zf_done:
    popf
%endmacro

; int15 ax: int 15h with that AX, BX=0, CX:DX=0 and CF, ZF set first.
%macro int15 1
    mov ax, %1
    xor bx, bx
    xor cx, cx
    xor dx, dx
    stc
    cmp ax, ax
    stc
    int 0x15
%endmacro

; A byte and a word of segment 40h: "name hh" / "name hhhh".
%macro bda_byte 2
    print %1, " "
    print_hex8 [0x400 + %2]
    print 10
%endmacro
%macro bda_word 2
    print %1, " "
    print_hex16 [0x400 + %2]
    print 10
%endmacro

; Waits (interrupts on) until the tick count at 40h:6Ch changes.
%macro next_tick 0
    mov ax, [0x46C]
%%wait:
    sti
    hlt
    cmp ax, [0x46C]
    je %%wait
%endmacro

main:
    sti
    ; --- the data area and the ROM as the BIOS left them
    bda_word "equipment", 0x10
    bda_word "memory", 0x13
    bda_word "full memory", 0x15
    bda_word "lpt1", 0x08
    bda_word "lpt2", 0x0A
    bda_word "lpt3", 0x0C
    print "timeouts"
    mov si, 0x478
    mov cx, 8
.timeouts:
    print " "
    print_hex8 [si]
    inc si
    loop .timeouts
    print 10
    bda_word "key start", 0x80
    bda_word "key end", 0x82
    bda_word "key head", 0x1A
    bda_word "key tail", 0x1C
    bda_byte "flags3", 0x96
    bda_byte "leds", 0x97
    mov al, 0x14
    out 0x70, al
    in al, 0x71
    print "cmos 14h "
    print_hex8 al
    print 10

    print "vectors"
    mov si, 0x05 * 4
    call print_vector
    mov si, 0x08 * 4
    call print_vector
    mov si, 0x09 * 4
    call print_vector
    mov si, 0x0A * 4
    call print_vector
    print 10

    push ds
    mov ax, 0xF000
    mov ds, ax
    print "rom FFF0"
    mov si, 0xFFF0
    mov cx, 16
.rom_top:
    print " "
    print_hex8 [si]
    inc si
    loop .rom_top
    print 10
    ; The POST entry jumps far to the reboot, which int 19h also points at.
    print "rom E05B "
    print_hex8 [0xE05B]
    mov ax, [0xE05C]
    mov bx, [0xE05E]
    pop ds
    push ds
    cmp ax, [0x19 * 4]
    jne .post_other
    cmp bx, [0x19 * 4 + 2]
    jne .post_other
    print " to the int 19h handler", 10
    jmp .post_done
.post_other:
    print " somewhere else", 10
.post_done:
    mov ax, 0xF000
    mov ds, ax
    print "rom FF53 "
    print_hex8 [0xFF53]
    print " FF54 "
    print_hex8 [0xFF54]
    print 10
    print "rom text '"
    mov si, 0xE00E
    mov cx, 23
    call print_text
    print "' '"
    mov si, 0xE061
    mov cx, 20
    call print_text
    print "'", 10
    pop ds

    ; --- int 11h, 12h
    int 0x11
    print "int 11h AX="
    print_hex16 ax
    print 10
    int 0x12
    print "int 12h AX="
    print_hex16 ax
    print 10

    ; --- int 15h
    int15 0x0600
    print "15/06"
    print_result
    print 10
    int15 0x4F1E
    print "15/4F"
    print_result
    print 10
    int15 0x8800
    print "15/88"
    print_result
    print 10
    int15 0x9000
    print "15/90"
    print_result
    print 10
    int15 0x9100
    print "15/91"
    print_result
    print 10
    int15 0xC300
    print "15/C3"
    print_result
    print 10
    int15 0xC400
    print "15/C4"
    print_result
    print 10
    int15 0x2401
    print "15/24"
    print_result
    print 10
    int15 0xE820
    print "15/E8"
    print_result
    print 10

    int15 0x8400
    print "15/84 DX=0"
    print_result
    print " DX="
    print_hex16 dx
    print 10
    mov ax, 0x8400
    mov dx, 1
    int 0x15
    print "15/84 DX=1"
    print_result
    print 10

    int15 0xC208
    print "15/C2 AL=08"
    print_result
    print 10
    mov ax, 0xC200
    mov bh, 1
    int 0x15
    print "15/C2 enable"
    print_result
    print 10
    mov ax, 0xC204
    mov bh, 0xFF
    int 0x15
    print "15/C2 type"
    print_result
    print " BH="
    print_hex8 bh
    print 10
    mov ax, 0xC206
    mov bh, 3
    int 0x15
    print "15/C2 scaling 3"
    print_result
    print 10

    ; The configuration table: twice, the same place.
    int15 0xC000
    print "15/C0"
    print_result
    print " BX="
    print_hex16 bx
    mov [table_segment], es
    print " table"
    mov si, bx
    mov cx, 10
.table:
    print " "
    print_hex8 [es:si]
    inc si
    loop .table
    print 10
    int15 0xC000
    mov ax, es
    xor cx, cx
    mov es, cx
    cmp ax, [table_segment]
    je .same_table
    print "15/C0 again: another segment", 10
    jmp .table_done
.same_table:
    print "15/C0 again: same segment", 10
.table_done:

    ; Extended memory copy: 16 bytes up to 110000h and back to 0000:1000,
    ; with the A20 gate closed before and after.
    in al, 0x92
    and al, 0x02
    print "a20 before "
    print_hex8 al
    print 10
    mov word [gdt + 0x12], source_bytes
    mov byte [gdt + 0x14], 0
    mov word [gdt + 0x1A], 0x0000
    mov byte [gdt + 0x1C], 0x11
    mov byte [gdt + 0x1F], 0
    mov si, gdt
    mov ah, 0x87
    mov cx, 8
    int 0x15
    print "15/87 up"
    print_result
    print 10
    mov word [gdt + 0x12], 0x0000
    mov byte [gdt + 0x14], 0x11
    mov word [gdt + 0x1A], 0x1000
    mov byte [gdt + 0x1C], 0
    mov si, gdt
    mov ah, 0x87
    mov cx, 8
    int 0x15
    print "15/87 back"
    print_result
    print " bytes"
    mov si, 0x1000
    mov cx, 16
.copied:
    print " "
    print_hex8 [si]
    inc si
    loop .copied
    print 10
    mov si, gdt
    mov ah, 0x87
    xor cx, cx
    mov word [0x1000], 0x1234
    int 0x15
    print "15/87 CX=0"
    print_result
    print " word "
    print_hex16 [0x1000]
    print 10
    in al, 0x92
    and al, 0x02
    print "a20 after "
    print_hex8 al
    print 10

    ; Event wait: 2 ms, the flag byte's bit 7 set by int 70h. A second wait
    ; while one runs is refused.
    mov byte [wait_flag], 0
    mov bx, wait_flag
    mov ax, 0x8300
    xor cx, cx
    mov dx, 2000
    int 0x15
    print "15/83 start"
    print_result
    print 10
    mov ax, 0x8300
    mov bx, wait_flag
    int 0x15
    print "15/83 again"
    print_result
    print 10
    mov ax, 0x8600
    xor cx, cx
    mov dx, 100
    int 0x15
    print "15/86 during 83"
    print_result
    print 10
    mov cx, 1000
.wait_flag:
    test byte [wait_flag], 0x80
    jnz .flag_set
    hlt
    loop .wait_flag
    print "15/83 flag never set", 10
    jmp .wait_done
.flag_set:
    print "15/83 flag set; active "
    print_hex8 [0x4A0]
    print 10
.wait_done:
    mov byte [wait_flag], 0
    mov ax, 0x8300
    mov bx, wait_flag
    xor cx, cx
    mov dx, 0xFFFF
    int 0x15
    mov ax, 0x8301
    int 0x15
    print "15/83 cancel"
    print_result
    print " active "
    print_hex8 [0x4A0]
    print 10

    ; Timed waits: with the clock's interrupt running, and with IRQ 8 masked
    ; at the slave controller (the wait still ends).
    mov ax, 0x8600
    xor cx, cx
    mov dx, 500
    int 0x15
    print "15/86 500us"
    print_result
    print 10
    in al, 0xA1
    or al, 0x01
    out 0xA1, al
    mov ax, 0x8600
    xor cx, cx
    mov dx, 10000
    int 0x15
    print "15/86 masked"
    print_result
    print " active "
    print_hex8 [0x4A0]
    print 10
    in al, 0xA1
    and al, 0xFE
    out 0xA1, al

    ; --- int 17h: no printer
    mov ax, 0x0041
    xor dx, dx
    int 0x17
    print "17/00 AH="
    print_hex8 ah
    print 10
    mov ax, 0x0100
    int 0x17
    print "17/01 AH="
    print_hex8 ah
    print 10
    mov ax, 0x0200
    int 0x17
    print "17/02 AH="
    print_hex8 ah
    print 10
    mov ax, 0x5500
    int 0x17
    print "17/55 AH="
    print_hex8 ah
    print 10

    ; --- int 14h: COM1 is the default configuration's dummy port (9600 8N1)
    mov ax, 0x00E3
    xor dx, dx
    int 0x14
    print "14/00 AX="
    print_hex16 ax
    print 10
    mov ax, 0x0400
    int 0x14
    print "14/04 AX="
    print_hex16 ax
    print 10

    ; --- int 1Ah: the midnight wrap, the clock, no PCI BIOS
    mov ah, 0x01
    mov cx, 0x0018
    mov dx, 0x00AF              ; 1573039, the last tick of the day
    int 0x1A
    next_tick
    mov ah, 0x00
    int 0x1A
    print "1A/00 after wrap CX="
    print_hex16 cx
    print " DX<10 "
    cmp dx, 10
    jb .few
    print "no"
    jmp .few_done
.few:
    print "yes"
.few_done:
    print " AL="
    print_hex8 al
    print 10
    mov ah, 0x00
    int 0x1A
    print "1A/00 again AL="
    print_hex8 al
    print 10
    mov ah, 0x02
    stc
    int 0x1A
    print "1A/02"
    print_result
    print 10
    mov ah, 0xB1
    clc
    int 0x1A
    print "1A/B1"
    print_result
    print 10

    ; --- int 15h AH=89h, last: the machine stays in protected mode. The
    ; caller's table describes itself (08h), the IDT (10h), DS, ES, SS and CS
    ; (18h-30h), all with base 0, so the offsets stay what they were.
    mov word [gdt_pm + 0x08 + 2], gdt_pm
    mov word [gdt_pm + 0x10 + 2], 0
    mov bx, 0x2028              ; vector bases: 20h master, 28h slave
    mov si, gdt_pm
    mov cx, protected
    mov ah, 0x89
    mov [saved_sp], sp
    int 0x15
    print "15/89 did not switch", 10
    exit_with 1
protected:
    mov dx, ax
    smsw ax
    print "15/89 PE="
    and al, 1
    print_hex8 al
    print " AX="
    print_hex16 dx
    print " DS="
    print_hex16 ds
    print " ES="
    print_hex16 es
    print " SS="
    print_hex16 ss
    print " CS="
    print_hex16 cs
    pushf
    pop ax
    print " flags="
    print_hex16 ax
    cmp sp, [saved_sp]
    je .same_stack
    print " SP moved"
.same_stack:
    print 10
    print "done", 10
    exit_with 0

; DS:SI an interrupt vector: " ssss:oooo".
print_vector:
    print " "
    print_hex16 [si + 2]
    print ":"
    print_hex16 [si]
    ret

; DS:SI, CX characters.
print_text:
    push ax
.next:
    lodsb
    out DEBUG_PORT, al
    loop .next
    pop ax
    ret

table_segment: dw 0
saved_sp: dw 0
wait_flag: db 0

source_bytes: db "copied upwards!", 0

; int 15h AH=87h descriptor table: six descriptors; the source at +10h, the
; destination at +18h, each with limit FFFFh and access 93h.
align 8
gdt:
    times 16 db 0
    dw 0xFFFF, 0
    db 0, 0x93, 0, 0
    dw 0xFFFF, 0
    db 0, 0x93, 0, 0
    times 16 db 0

; The caller's table for AH=89h: eight descriptors, the BIOS's own code
; segment (38h) left empty.
align 8
gdt_pm:
    times 8 db 0
    dw 8 * 8 - 1, 0
    db 0, 0x93, 0, 0            ; 08h: this table (base filled in)
    dw 0x03FF, 0
    db 0, 0x93, 0, 0            ; 10h: the IDT (none is used, interrupts stay off)
    dw 0xFFFF, 0
    db 0, 0x93, 0, 0            ; 18h: DS
    dw 0xFFFF, 0
    db 0, 0x93, 0, 0            ; 20h: ES
    dw 0xFFFF, 0
    db 0, 0x93, 0, 0            ; 28h: SS
    dw 0xFFFF, 0
    db 0, 0x9B, 0, 0            ; 30h: CS, 16-bit code
    times 8 db 0

    times 512 * 17 - ($ - $$) db 0
