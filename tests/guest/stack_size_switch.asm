; One routine run with a 16-bit stack, then a 32-bit one, then 16-bit again,
; in 16-bit protected mode, ESP 00017000h at the start of each: the pushes go
; to SS:6FFxh with the 16-bit stack (SP alone, ESP's high half kept) and to
; SS:16FFxh with the 32-bit stack (Intel SDM vol. 1, 6.2.3: the B flag of SS
; selects SP or ESP). The routine looks for the value it pushed at both places
; (DI bit 0: at 6FF8h, bit 1: at 16FF8h). Code translated while one stack size
; was in force must not go on using it after the switch. The three phases run
; 20 times, printing in the last round only: code run both ways must not be
; translated again at every switch.
bits 16
org 0x7C00

%include "common.inc"

start:
    BOOT_LOADER 1, main

main:
    lgdt [gdt_pointer]
    mov eax, cr0
    or eax, 1
    mov cr0, eax
    jmp 0x08:protected
protected:
    mov ax, 0x10
    mov ds, ax
    mov ss, ax
    mov esp, 0x00017000
    mov ax, 0x18                ; ES reaches both places
    mov es, ax

    mov byte [rounds], 20
round:
    mov ax, 0x10
    mov ss, ax
    mov esp, 0x00017000
    mov dx, 0x1111
    call phase
    mov ax, 0x18                ; the 32-bit stack
    mov ss, ax
    mov esp, 0x00017000
    mov dx, 0x2222
    call phase
    mov ax, 0x10                ; 16-bit again
    mov ss, ax
    mov esp, 0x00017000
    mov dx, 0x3333
    call phase
    dec byte [rounds]
    jnz round
    exit_with 0

rounds: db 0

; Runs the routine a few times with DX as its value, then prints ESP and the
; routine's results.
phase:
    mov cx, 4
.again:
    push cx
    mov ax, dx
    call work
    pop cx
    loop .again
    cmp byte [rounds], 1
    jne .quiet
    print "esp "
    mov eax, esp
    ror eax, 16
    print_hex16 ax
    ror eax, 16
    print_hex16 ax
    print " bx "
    print_hex16 bx
    print " si "
    print_hex16 si
    print " di "
    print_hex16 di
    print 10
.quiet:
    ret

work:
    nop
    push ax
    push word 0x1234
    xor di, di
    cmp [es:dword 0x6FF8], ax
    jne .not_low
    or di, 1
.not_low:
    cmp [es:dword 0x16FF8], ax
    jne .not_high
    or di, 2
.not_high:
    pop bx
    pop si
    ret

align 8
gdt:
    dq 0
    dq 0x00009A000000FFFF       ; 08h 16-bit code, base 0, 64 KB
    dq 0x000092000000FFFF       ; 10h 16-bit data, base 0, 64 KB (B = 0)
    dq 0x00CF92000000FFFF       ; 18h 32-bit data, base 0, 4 GB (B = 1)
gdt_end:
gdt_pointer:
    dw gdt_end - gdt - 1
    dd gdt

    times 1024 - ($ - $$) db 0
