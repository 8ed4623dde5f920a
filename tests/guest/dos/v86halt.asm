; A VCPI client for the DOS machine fixture: from its own protected mode back
; to virtual-8086 mode, then OUT 5Ah to port 1234h (outside the I/O bitmap)
; and HLT until IRQ 5 has reached its real-mode int 0Dh handler, so the
; interrupt arrives while the server's monitor is halted. With AX=1 it runs
; CLTS instead, which the monitor does not carry out.
%include "dos.inc"
%include "vcpi_client.inc"

start:
    mov [mode], ax
    xor ax, ax
    mov es, ax
    mov ax, [es:0x0D * 4]
    mov [old_int0d], ax
    mov ax, [es:0x0D * 4 + 2]
    mov [old_int0d + 2], ax
    cli
    mov word [es:0x0D * 4], irq5_handler
    mov [es:0x0D * 4 + 2], cs
    push cs
    pop es
    in al, 0x21
    and al, ~0x20
    out 0x21, al
    call vcpi_prepare
    print "DE01 AH="
    print_hex8 ah
    newline
    mov [saved_sp], sp
    vcpi_trip in_v86

in_v86:
    print "v86", 10
    mov dx, 0x1234
    mov al, 0x5A
    out dx, al
    cmp word [mode], 1
    jne .wait
    clts
.wait:
    sti
    mov cx, 1000
.halt:
    hlt
    cmp byte [irq5_seen], 1
    je .seen
    loop .halt
    print "no IRQ 5", 10
    jmp .done
.seen:
    print "IRQ 5 handled, resumed after HLT", 10
.done:
    cli
    in al, 0x21
    or al, 0x20
    out 0x21, al
    xor ax, ax
    mov es, ax
    mov ax, [old_int0d]
    mov [es:0x0D * 4], ax
    mov ax, [old_int0d + 2]
    mov [es:0x0D * 4 + 2], ax
    push cs
    pop es
    ; The far return address the fixture gave: at the top of the stack as
    ; it was before the trip.
    mov sp, [saved_sp]
    retf

irq5_handler:
    mov byte [cs:irq5_seen], 1
    push ax
    mov al, 0x20
    out 0x20, al
    pop ax
    iret

bits 32
pm_work:
    ret
bits 16

    VCPI_CLIENT
    COMMON_ROUTINES

mode: dw 0
old_int0d: dd 0
irq5_seen: db 0
saved_sp: dw 0
    VCPI_CLIENT_DATA
    align 16
    times 1024 db 0
stack_top:
