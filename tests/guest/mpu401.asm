; The MPU-401 at 330h (data) and 331h (command and status) on the bare
; machine. Status bit 7 clear means a byte waits at 330h (Roland MPU-401
; Technical Reference Manual). First the answers polled with interrupts off:
; the acknowledge FEh of a reset, the version and revision commands, UART
; mode. Then the intelligent mode plays track 0 as a driver does: its IRQ 9
; handler answers each request F0h with the track's next event, a program
; change first and the end of the track next, and the card reports all end
; (FCh). What reaches MIDI output is recorded by the runner: the UART note,
; the all-notes-off of B8h on channels 1-15, MIDI start, the program change
; and the stop of the track's end. Raw MIDI capture (mpu401.csv) holds the
; same messages without the real-time bytes, the program change 5 ms after
; the others.
bits 16
org 0x7C00

%include "common.inc"

MPU_DATA equ 0x330
MPU_STATUS equ 0x331
MPU_COMMAND equ 0x331

start:
    BOOT_LOADER 2, main

main:
    cli
    mov word [0x71 * 4], irq9_handler
    mov word [0x71 * 4 + 2], 0
    mov al, 0xFF                ; nothing interrupts the polled part
    out 0x21, al
    out 0xA1, al

    mov al, 0xFF                ; reset
    call command
    call read_status
    mov bl, al
    call read_data
    cmp al, 0xFE
    jne fail
    print "PASS FEh after FFh", 10
    cmp bl, 0x3F
    jne fail
    call read_status
    cmp al, 0xBF
    jne fail
    print "PASS status 3Fh then BFh", 10

    mov al, 0xAC                ; version
    call command
    call read_word
    cmp ax, 0x15FE
    jne fail
    print "PASS ACh gives FE 15h", 10
    mov al, 0xAD                ; revision
    call command
    call read_word
    cmp ax, 0x01FE
    jne fail
    print "PASS ADh gives FE 01h", 10

    mov al, 0x3F                ; UART mode
    call command
    call read_data
    cmp al, 0xFE
    jne fail
    mov al, 0x90                ; note on, middle C
    call data
    mov al, 0x3C
    call data
    mov al, 0x7F
    call data
    call read_status
    cmp al, 0xBF                ; data bytes are not answered
    jne fail
    print "PASS UART data", 10

    mov al, 0xFF                ; back to intelligent mode
    call command
    call read_data
    mov al, 0xEC                ; active tracks: track 0
    call command
    mov al, 0x01
    call data
    call read_data
    mov al, 0xB8                ; clear play counters
    call command
    call read_data
    mov al, 0xFB                ; master: the cascade line only
    out 0x21, al
    mov al, 0xFD                ; slave: IRQ 9 only
    out 0xA1, al
    mov byte [irqs], 0
    mov byte [requests], 0
    mov byte [all_end], 0
    mov al, 0x0A                ; start play (and MIDI start)
    call command
    call read_data
    sti
    mov cx, 0xFFFF
.wait:
    cmp byte [all_end], 0
    jne .ended
    push cx
    mov cx, 100
.spin:
    loop .spin
    pop cx
    loop .wait
    print "no all end", 10
    jmp fail
.ended:
    cli
    print "IRQs: "
    print_hex8 [irqs]
    print 10
    cmp byte [irqs], 3
    jne fail
    print "PASS intelligent run", 10
    exit_with 0

fail:
    print "FAIL", 10
    exit_with 1

; IRQ 9: every byte the card has queued; F0h asks for track 0's next event.
irq9_handler:
    push ax
    push dx
    inc byte [irqs]
.next:
    mov dx, MPU_STATUS
    in al, dx
    test al, 0x80
    jnz .done
    mov dx, MPU_DATA
    in al, dx
    cmp al, 0xFC
    je .all_end
    cmp al, 0xF0
    jne .next
    inc byte [requests]
    cmp byte [requests], 1
    jne .second
    mov al, 0x00                ; timing byte: at once
    out dx, al
    mov al, 0xC0                ; program change 5
    out dx, al
    mov al, 0x05
    out dx, al
    jmp .next
.second:
    mov al, 0x00
    out dx, al
    mov al, 0xFC                ; end of the track
    out dx, al
    jmp .next
.all_end:
    mov byte [all_end], 1
    jmp .next
.done:
    mov al, 0x20                ; end of interrupt: slave, then master
    out 0xA0, al
    out 0x20, al
    pop dx
    pop ax
    iret

command:
    push dx
    mov dx, MPU_COMMAND
    out dx, al
    pop dx
    ret

data:
    push dx
    mov dx, MPU_DATA
    out dx, al
    pop dx
    ret

read_status:
    push dx
    mov dx, MPU_STATUS
    in al, dx
    pop dx
    ret

; AL = the next byte the card sends (FEh when none comes).
read_data:
    push cx
    push dx
    mov cx, 1000
.poll:
    mov dx, MPU_STATUS
    in al, dx
    test al, 0x80
    jz .ready
    loop .poll
.ready:
    mov dx, MPU_DATA
    in al, dx
    pop dx
    pop cx
    ret

; AL = the first byte, AH = the second.
read_word:
    call read_data
    mov ah, al
    call read_data
    xchg al, ah
    ret

irqs: db 0
requests: db 0
all_end: db 0

    times 1024 - ($ - main) db 0
