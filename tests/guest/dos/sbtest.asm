; SBTEST.COM: a Sound Blaster 16 as a DOS game's driver finds and plays it.
; It parses BLASTER from its environment, resets the DSP (1, then 0 to
; base+6, AAh on base+Ah) and reads its version (E1h), then plays through
; DMA with the card's interrupt counted by its own IRQ handler and the time
; taken from counter 0 of the timer, reprogrammed to 1000.15 Hz:
;   1. 0.1 s of a 1 kHz sine, 8-bit mono at 22050 Hz (41h), single-cycle
;      (14h) on the 8-bit channel: the block's interrupt 100 ms after the start;
;   2. 1 s of silence, auto-init (48h, 1Ch) in blocks of 100 ms: ten
;      interrupts, then DAh ends it after the running block;
;   3. 0.1 s of 1 kHz left and 500 Hz right, 16-bit stereo at 44100 Hz
;      (B0h 30h) on the 16-bit channel: the 16-bit interrupt.
; The sounds are sox's (made at build time). Results go to standard output.
bits 16
org 0x100
%include "pit_wait.inc"
%include "dsp_io.inc"
%include "dosclock.inc"
%include "dosenv.inc"
%include "dosout.inc"

SAMPLES8    equ 2205                ; 0.1 s at 22050 Hz
FRAMES16    equ 4410                ; 0.1 s at 44100 Hz
BUFFER8     equ 0x7000              ; segment of the 8-bit data (linear 70000h)
BUFFER16    equ 0x6000              ; segment of the 16-bit data (linear 60000h)
SILENCE     equ 0x8000              ; segment of the silent block (linear 80000h)

start:
    call find_blaster
    jnc .found
    say "no BLASTER variable", 13, 10
    terminate 1
.found:
    say "BLASTER="
    push ds
    mov ds, [cs:env_segment]
    mov si, [cs:blaster_at]
    call dosout_asciz
    pop ds
    crlf

    ; Data where no DMA transfer crosses a page: the sounds and the silence.
    mov si, sine8
    mov ax, BUFFER8
    mov cx, SAMPLES8
    call copy_out
    mov si, stereo16
    mov ax, BUFFER16
    mov cx, FRAMES16 * 4
    call copy_out
    push es
    mov ax, SILENCE
    mov es, ax
    xor di, di
    mov cx, SAMPLES8
    mov al, 0x80
    rep stosb
    pop es

    call reset_dsp
    say "DSP reset: "
    say_hex8 [reset_reply]
    crlf
    mov al, 0xE1
    call dsp_write
    call dsp_read
    mov [version], al
    call dsp_read
    mov [version + 1], al
    say "DSP version: "
    say_hex8 [version]
    say "."
    say_hex8 [version + 1]
    crlf

    call install
    sti

    ; 1. The sine, single-cycle.
    mov al, 0xD1                    ; speaker on
    call dsp_write
    mov ax, 22050
    call set_rate
    mov bx, BUFFER8
    mov cx, SAMPLES8
    mov ah, 0x48                    ; single, read, channel 1 (8237A mode register)
    call program_dma8
    mov ax, [clock_ms]
    mov [started], ax
    mov al, 0x14
    call dsp_write
    mov al, (SAMPLES8 - 1) & 0xFF
    call dsp_write
    mov al, (SAMPLES8 - 1) >> 8
    call dsp_write
    mov cx, 500
    call wait_irq
    mov ax, [first_irq]
    sub ax, [started]
    mov [first_delay], ax
    mov cx, 300                     ; a stretch of silence after the block
    call wait_ms

    ; 2. Silence, auto-init, for 1 s.
    mov bx, SILENCE
    mov cx, SAMPLES8
    mov ah, 0x58                    ; single, auto-init, read, channel 1
    call program_dma8
    mov al, 0x48
    call dsp_write
    mov al, (SAMPLES8 - 1) & 0xFF
    call dsp_write
    mov al, (SAMPLES8 - 1) >> 8
    call dsp_write
    mov word [irq_count], 0
    mov al, 0x1C
    call dsp_write
    mov cx, 1000
    call wait_ms
    mov ax, [irq_count]
    mov [auto_irqs], ax
    mov al, 0xDA                    ; the running block is the last
    call dsp_write
    mov cx, 300
    call wait_ms

    ; 3. The stereo sound, 16-bit.
    mov ax, 44100
    call set_rate
    call program_dma16
    mov word [irq_count], 0
    mov al, 0xB0                    ; 16-bit single-cycle
    call dsp_write
    mov al, 0x30                    ; signed stereo
    call dsp_write
    mov al, (FRAMES16 * 2 - 1) & 0xFF
    call dsp_write
    mov al, (FRAMES16 * 2 - 1) >> 8
    call dsp_write
    mov cx, 500
    call wait_irq
    mov ax, [irq_count]
    mov [irq16_count], ax
    mov cx, 300
    call wait_ms

    cli
    call uninstall
    sti
    mov al, 0xD3                    ; speaker off
    call dsp_write

    mov ax, [first_delay]
    cmp ax, 98
    jb .late
    cmp ax, 102
    ja .late
    say "PASS first interrupt 100 +-2 ms after the start", 13, 10
    jmp .first_told
.late:
    say "FAIL first interrupt after "
    call say_decimal
    say " ms", 13, 10
.first_told:

    mov ax, [auto_irqs]
    cmp ax, 9
    jb .few
    cmp ax, 11
    ja .few
    say "PASS 10 +-1 auto-init interrupts in 1 s", 13, 10
    jmp .auto_told
.few:
    say "FAIL "
    call say_decimal
    say " auto-init interrupts in 1 s", 13, 10
.auto_told:

    mov ax, [irq16_count]
    cmp ax, 1
    jne .no16
    cmp byte [irq16_seen], 1
    jne .no16
    say "PASS"
    jmp .told16
.no16:
    say "FAIL"
.told16:
    say " 16-bit interrupt", 13, 10
    terminate 0

; AX = a number to standard output in decimal.
say_decimal:
    push ax
    push bx
    push cx
    push dx
    mov bx, 10
    xor cx, cx
.divide:
    xor dx, dx
    div bx
    push dx
    inc cx
    test ax, ax
    jnz .divide
.digit:
    pop ax
    add al, '0'
    call dosout_char
    loop .digit
    pop dx
    pop cx
    pop bx
    pop ax
    ret

; CF clear and the variable's value at env_segment:blaster_at, or CF set.
find_blaster:
    mov ax, [0x2C]
    mov [env_segment], ax
    push ds
    mov ds, ax
    mov di, blaster_name
    call env_find
    pop ds
    jc .none
    mov [blaster_at], si
    call parse_blaster
    clc
.none:
    ret

; The A, I, D and H fields of the value at env_segment:blaster_at.
parse_blaster:
    push ds
    mov ds, [cs:env_segment]
    mov si, [cs:blaster_at]
.field:
    lodsb
    test al, al
    jz .done
    and al, 0xDF                    ; upper case
    cmp al, 'A'
    je .base
    cmp al, 'I'
    je .irq
    cmp al, 'D'
    je .dma
    cmp al, 'H'
    je .hdma
    jmp .field
.base:
    call parse_hex
    mov [cs:base], ax
    jmp .field
.irq:
    call parse_decimal
    mov [cs:irq], al
    jmp .field
.dma:
    call parse_decimal
    mov [cs:dma8], al
    jmp .field
.hdma:
    call parse_decimal
    mov [cs:dma16], al
    jmp .field
.done:
    pop ds
    ret

; CX bytes from DS:SI to AX:0000.
copy_out:
    push es
    mov es, ax
    xor di, di
    rep movsb
    pop es
    ret

; The reset handshake; the reply (AAh) in reset_reply.
reset_dsp:
    mov dx, [base]
    add dx, 6
    mov al, 1
    out dx, al
    in al, dx                       ; a few microseconds
    in al, dx
    in al, dx
    xor al, al
    out dx, al
    call dsp_read
    mov [reset_reply], al
    ret

    DSP_ROUTINES [base]

; 41h, the SB16's output rate, AX Hz.
set_rate:
    push ax
    mov al, 0x41
    call dsp_write
    pop ax
    push ax
    mov al, ah
    call dsp_write
    pop ax
    call dsp_write
    ret

; The 8-bit channel (0-3) over CX bytes at BX:0000, mode AH (channel bits 0).
program_dma8:
    push ax
    movzx dx, byte [dma8]
    mov al, dl
    or al, 4
    out 0x0A, al                    ; mask
    out 0x0C, al                    ; flip-flop
    mov al, ah
    or al, dl
    out 0x0B, al
    mov ax, bx                      ; linear address: segment x 16
    shl ax, 4
    push dx
    shl dx, 1
    out dx, al                      ; address, low then high
    mov al, ah
    out dx, al
    inc dx
    mov ax, cx
    dec ax
    out dx, al                      ; count - 1
    mov al, ah
    out dx, al
    pop dx
    mov si, dx
    mov al, [page_ports + si]
    movzx dx, al
    mov ax, bx
    shr ax, 12
    out dx, al                      ; page
    movzx ax, byte [dma8]
    out 0x0A, al                    ; unmask
    pop ax
    ret

; The 16-bit channel (5-7) over the stereo sound at BUFFER16, single-cycle read.
program_dma16:
    movzx dx, byte [dma16]
    and dl, 3
    mov al, dl
    or al, 4
    out 0xD4, al
    out 0xD8, al
    mov al, 0x48
    or al, dl
    out 0xD6, al
    mov ax, (BUFFER16 * 16 / 2) & 0xFFFF ; word address
    push dx
    shl dx, 2
    add dx, 0xC0
    out dx, al
    mov al, ah
    out dx, al
    add dx, 2
    mov ax, FRAMES16 * 2 - 1
    out dx, al
    mov al, ah
    out dx, al
    pop dx
    mov si, dx
    mov al, [page_ports + 4 + si]
    movzx dx, al
    mov al, BUFFER16 >> 12
    out dx, al
    movzx ax, byte [dma16]
    and al, 3
    out 0xD4, al
    ret

; The millisecond clock, and our handler on the card's interrupt, unmasked;
; returns with interrupts off.
install:
    call clock_start
    cli
    push es
    xor ax, ax
    mov es, ax
    movzx bx, byte [irq]
    mov al, bl
    cmp al, 8
    jb .master
    add bl, 0x70 - 8 - 8
.master:
    add bl, 8
    shl bx, 2
    mov [irq_vector], bx
    mov ax, [es:bx]
    mov [old_card], ax
    mov ax, [es:bx + 2]
    mov [old_card + 2], ax
    mov word [es:bx], card_irq
    mov [es:bx + 2], cs
    pop es
    mov cl, [irq]
    and cl, 7
    mov ah, 1
    shl ah, cl
    not ah
    in al, 0x21
    cmp byte [irq], 8
    jae .slave
    and al, ah
    out 0x21, al
    ret
.slave:
    and al, 0xFB                    ; the cascade
    out 0x21, al
    in al, 0xA1
    and al, ah
    out 0xA1, al
    ret

uninstall:
    push es
    xor ax, ax
    mov es, ax
    mov bx, [irq_vector]
    mov ax, [old_card]
    mov [es:bx], ax
    mov ax, [old_card + 2]
    mov [es:bx + 2], ax
    pop es
    call clock_stop
    ret

; Acknowledges both interrupts of the card (base+Eh, base+Fh) and counts.
card_irq:
    push ax
    push dx
    push ds
    push cs
    pop ds
    mov dx, [base]
    add dx, 4
    mov al, 0x82                    ; interrupt status: bit 1 the 16-bit one
    out dx, al
    inc dx
    in al, dx
    test al, 2
    jz .acknowledge
    mov byte [irq16_seen], 1
.acknowledge:
    add dx, 0x0E - 5
    in al, dx
    inc dx
    in al, dx
    inc word [irq_count]
    cmp word [first_irq], 0
    jne .eoi
    mov ax, [clock_ms]
    mov [first_irq], ax
.eoi:
    mov al, 0x20
    cmp byte [irq], 8
    jb .master
    out 0xA0, al
.master:
    out 0x20, al
    pop ds
    pop dx
    pop ax
    iret

; Waits for the next interrupt of the card, at most CX ms.
wait_irq:
    mov bx, [irq_count]
    mov ax, [clock_ms]
.wait:
    cmp [irq_count], bx
    jne .done
    mov dx, [clock_ms]
    sub dx, ax
    cmp dx, cx
    jb .wait
.done:
    ret

    DOSOUT_ROUTINES
    DOSENV_ROUTINES
    DOSCLOCK_ROUTINES

blaster_name: db "BLASTER=", 0
page_ports: db 0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A
env_segment: dw 0
blaster_at: dw 0
base: dw 0x220
irq: db 7
dma8: db 1
dma16: db 5
reset_reply: db 0
version: db 0, 0
started: dw 0
first_irq: dw 0
first_delay: dw 0
irq_count: dw 0
auto_irqs: dw 0
irq16_count: dw 0
irq16_seen: db 0
irq_vector: dw 0
old_card: dd 0

sine8: incbin "sine8.raw"
stereo16: incbin "stereo16.raw"
