; The date and time a record written through an FCB stamps on the file, after
; the program has set the clock to 00:00:00.00 (int 21h AH=2Dh): the stamp
; counts from that moment, as AH=2Ch does. The test mounts a writable C:.
%include "dos.inc"

%define BIOS_TICKS 0x046C ; 0040:006C

; set_bios_ticks high, low
%macro set_bios_ticks 2
    push ds
    xor ax, ax
    mov ds, ax
    mov word [BIOS_TICKS], %2
    mov word [BIOS_TICKS + 2], %1
    pop ds
%endmacro

start:
    cli ; the timer must not move the tick count between here and the write
    set_bios_ticks 0x0001, 0x2000
    xor cx, cx
    xor dx, dx
    mov ah, 0x2D
    int 0x21
    ; 1102 ticks later: 60.5 s at 1,193,182 / 65,536 ticks a second.
    set_bios_ticks 0x0001, 0x2000 + 1102

    mov dx, records
    mov ah, 0x1A
    int 0x21
    mov dx, fcb
    mov ah, 0x16
    int 0x21
    print "create AL="
    print_hex8 al
    mov ah, 0x15
    int 0x21
    print " write AL="
    print_hex8 al
    print " date="
    print_hex16 [fcb + 0x14]
    print " time="
    print_hex16 [fcb + 0x16]
    mov ah, 0x10
    int 0x21
    newline
    sti
    PROGRAM_END

fcb:
    db 3 ; C:
    db "STAMP   DAT"
    times 0x25 - ($ - fcb) db 0
records:
    times 128 db 'S'
