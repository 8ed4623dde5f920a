; GUSTEST.COM: a Gravis UltraSound driver's first steps, as the UltraSound
; SDK describes them. Reads SET ULTRASND from the environment, resets the
; card, chooses its IRQ and DMA channel through the select latch, sets 14
; voices (44100 Hz), uploads TONE8.RAW (441 signed 8-bit samples: 10 periods
; of 1 kHz at 44100 Hz) by DMA to sample address 0 and TONE16.RAW (the same as
; 16-bit samples) through the DRAM port to byte 10000h, plays each for one
; second as a loop on voice 0 (frequency 0400h, volume FFF0h, pan 7), with
; 100 ms of silence before and 300 ms after each, then counts timer 1's
; interrupts (value 0: 20.48 ms) for one second. Time is kept by counter 0
; of the interval timer, set to 1193 (1000.15 Hz) with our own IRQ 0 handler.
bits 16
org 0x100
%include "pit_wait.inc"
%include "dosclock.inc"
%include "dosenv.inc"
%include "dosout.inc"

TONE_SAMPLES equ 441
WORDS_AT     equ 0x10000              ; byte address of the 16-bit samples
WORD_SAMPLE  equ WORDS_AT / 2         ; their sample address in bank 0

; Voice address registers hold the sample address shifted left by 9.
%define ADDR_HIGH(a) (((a) << 9) >> 16) & 0x1FFF
%define ADDR_LOW(a) ((a) << 9) & 0xFFFF

start:
    call parse_ultrasnd
    jnc .parsed
    say "ULTRASND: not found", 13, 10
    terminate 1
.parsed:
    say "ULTRASND: base "
    say_hex16 [base]
    say " dma "
    say_hex8 [dma]
    say " irq "
    say_hex8 [irq]
    crlf
    cmp byte [dma], 3
    ja .unsupported
    cmp byte [irq], 7
    jbe .supported
.unsupported:
    say "only DMA 0-3 and IRQ 2-7 are supported here", 13, 10
    terminate 1
.supported:

    ; Reset (4Ch = 0), then run (4Ch = 1).
    mov bl, 0x4C
    xor ax, ax
    call reg_word
    mov bl, 0x4C
    mov ax, 0x0001
    call reg_word

    ; The select latch: mix control with bit 6 chooses the IRQ, without it
    ; the DMA channel; each write to 2xBh needs a new write to 2x0h first.
    mov dx, 0x000
    mov al, 0x4B
    call gus_out
    mov al, [irq]
    mov si, irq_codes
    call select_code
    mov dx, 0x00B
    call gus_out
    mov dx, 0x000
    mov al, 0x0B
    call gus_out
    mov al, [dma]
    mov si, dma_codes
    call select_code
    mov dx, 0x00B
    call gus_out

    mov bl, 0x0E
    mov al, 0xCD                      ; 14 voices
    call reg_byte

    mov dx, tone8_name
    mov di, tone8
    mov cx, TONE_SAMPLES
    call load_file
    jc .no_file
    mov dx, tone16_name
    mov di, tone16
    mov cx, 2 * TONE_SAMPLES
    call load_file
    jnc .loaded
.no_file:
    say "tone files: FAIL", 13, 10
    terminate 1
.loaded:

    call upload_by_dma
    say "8-bit upload by DMA: "
    mov si, tone8
    xor ebx, ebx
    mov cx, TONE_SAMPLES
    call verify_dram
    call say_pass_fail

    mov si, tone16
    mov ebx, WORDS_AT
    mov cx, 2 * TONE_SAMPLES
.poke:
    call set_dram
    lodsb
    mov dx, 0x107
    call gus_out
    inc ebx
    loop .poke
    say "16-bit upload through 3x7h: "
    mov si, tone16
    mov ebx, WORDS_AT
    mov cx, 2 * TONE_SAMPLES
    call verify_dram
    call say_pass_fail

    call clock_start
    mov cx, 100
    call wait_ms
    ; Note 1: 8-bit samples 0-440, looping.
    mov word [note_high], ADDR_HIGH(0)
    mov word [note_low], ADDR_LOW(0)
    mov word [note_end_high], ADDR_HIGH(TONE_SAMPLES)
    mov word [note_end_low], ADDR_LOW(TONE_SAMPLES)
    mov byte [note_control], 0x08
    call play_note
    say "note 8-bit: played", 13, 10
    ; Note 2: 16-bit, the same loop in words.
    mov word [note_high], ADDR_HIGH(WORD_SAMPLE)
    mov word [note_low], ADDR_LOW(WORD_SAMPLE)
    mov word [note_end_high], ADDR_HIGH(WORD_SAMPLE + TONE_SAMPLES)
    mov word [note_end_low], ADDR_LOW(WORD_SAMPLE + TONE_SAMPLES)
    mov byte [note_control], 0x0C
    call play_note
    say "note 16-bit: played", 13, 10

    call count_timer_irqs
    call clock_stop
    say "timer 1 IRQs in one second: "
    mov ax, [irq_count]
    cmp ax, 48
    jb .irq_fail
    cmp ax, 49
    ja .irq_fail
    say "PASS", 13, 10
    terminate 0
.irq_fail:
    say "FAIL "
    say_hex16 ax
    crlf
    terminate 1

; ---------------------------------------------------------------------------
; Ports: DX = offset from the base (2x0h is 0, 3x2h is 102h).
gus_out:
    push dx
    add dx, [base]
    out dx, al
    pop dx
    ret

gus_in:
    push dx
    add dx, [base]
    in al, dx
    pop dx
    ret

; Register BL = AX through 3x4h as a word.
reg_word:
    push dx
    push ax
    mov al, bl
    mov dx, 0x103
    call gus_out
    pop ax
    mov dx, 0x104
    add dx, [base]
    out dx, ax
    pop dx
    ret

; Register BL = AL through 3x5h.
reg_byte:
    push dx
    push ax
    mov al, bl
    mov dx, 0x103
    call gus_out
    pop ax
    mov dx, 0x105
    call gus_out
    pop dx
    ret

; DRAM address = EBX (registers 43h and 44h).
set_dram:
    push ax
    push bx
    mov ax, bx
    mov bl, 0x43
    call reg_word
    pop bx
    push ebx
    shr ebx, 16
    mov al, bl
    mov bl, 0x44
    call reg_byte
    pop ebx
    pop ax
    ret

; Compares CX bytes of sample memory from EBX with DS:SI; ZF set when equal.
verify_dram:
    call set_dram
    mov dx, 0x107
    call gus_in
    cmp al, [si]
    jne .done
    inc si
    inc ebx
    loop verify_dram
    cmp al, al
.done:
    ret

say_pass_fail:
    jne .fail
    say "PASS", 13, 10
    ret
.fail:
    say "FAIL", 13, 10
    ret

; AL = the 2xBh code of the IRQ or DMA number AL in the table at SI (index of
; the entry that holds it).
select_code:
    xor ah, ah
.next:
    cmp al, [si]
    je .found
    inc si
    inc ah
    cmp ah, 8
    jb .next
.found:
    mov al, ah
    ret

; Reads CX bytes of the file named at DX into DI; CF set when it fails.
load_file:
    push cx
    mov ax, 0x3D00
    int 0x21
    pop cx
    jc .done
    mov bx, ax
    mov dx, di
    push cx
    mov ah, 0x3F
    int 0x21
    pop cx
    pushf
    push ax
    mov ah, 0x3E
    int 0x21
    pop ax
    popf
    jc .done
    cmp ax, cx
    je .done
    stc
.done:
    ret

; The 8-bit tone by DMA: the 8237 channel reads guest memory, the card takes
; it into sample memory at DMA address 0. The buffer must not cross a 64 KB
; page, so it starts after the boundary when it would.
upload_by_dma:
    mov ax, cs
    movzx eax, ax
    shl eax, 4
    add eax, dma_area
    mov ecx, eax
    add ecx, TONE_SAMPLES - 1
    shr ecx, 16
    mov edx, eax
    shr edx, 16
    cmp ecx, edx
    je .fits
    add eax, 0xFFFF
    and eax, 0xFFFF0000
.fits:
    mov [dma_physical], eax
    ; Copy the tone to that place.
    mov edi, eax
    mov ax, cs
    movzx eax, ax
    shl eax, 4
    sub edi, eax
    push cs
    pop es
    mov si, tone8
    mov cx, TONE_SAMPLES
    rep movsb

    mov bl, 0x42
    xor ax, ax                        ; DMA address 0 (units of 16 bytes)
    call reg_word
    mov cl, [dma]
    mov al, 0x04
    or al, cl
    out 0x0A, al                      ; mask the channel
    out 0x0C, al                      ; clear the flip-flop
    mov al, 0x48                      ; single, read from memory
    or al, cl
    out 0x0B, al
    movzx dx, cl
    shl dx, 1                         ; address port 2n, count port 2n+1
    mov eax, [dma_physical]
    out dx, al
    mov al, ah
    out dx, al
    inc dx
    mov ax, TONE_SAMPLES - 1
    out dx, al
    mov al, ah
    out dx, al
    movzx bx, cl
    mov dl, [dma_pages + bx]
    xor dh, dh
    mov al, [dma_physical + 2]
    out dx, al
    mov al, cl
    out 0x0A, al                      ; unmask
    mov bl, 0x41
    mov al, 0x01                      ; DMA enable, to the card, 8-bit
    call reg_byte
    ; The transfer is done when the channel reaches its terminal count.
    mov cx, 0xFFFF
.wait:
    in al, 0x08
    mov ah, 1
    push cx
    mov cl, [dma]
    shl ah, cl
    pop cx
    test al, ah
    jnz .done
    loop .wait
.done:
    ret

; Plays voice 0 from the note fields for one second, then 300 ms of silence.
play_note:
    mov dx, 0x102
    xor al, al
    call gus_out                      ; voice 0
    mov bl, 0x00
    mov al, 0x03                      ; stopped
    call reg_byte
    mov bl, 0x0D
    mov al, 0x03                      ; volume ramp stopped
    call reg_byte
    mov bl, 0x01
    mov ax, 0x0400
    call reg_word
    mov bl, 0x02
    mov ax, [note_high]
    call reg_word
    mov bl, 0x03
    mov ax, [note_low]
    call reg_word
    mov bl, 0x04
    mov ax, [note_end_high]
    call reg_word
    mov bl, 0x05
    mov ax, [note_end_low]
    call reg_word
    mov bl, 0x0A
    mov ax, [note_high]
    call reg_word
    mov bl, 0x0B
    mov ax, [note_low]
    call reg_word
    mov bl, 0x09
    mov ax, 0xFFF0
    call reg_word
    mov bl, 0x0C
    mov al, 7
    call reg_byte
    mov bl, 0x00
    mov al, [note_control]
    call reg_byte                     ; play
    mov cx, 1000
    call wait_ms
    mov bl, 0x00
    mov al, 0x03
    call reg_byte
    mov cx, 300
    call wait_ms
    ret

; Timer 1 with value 0 on the card's IRQ for one second.
count_timer_irqs:
    mov al, [irq]
    add al, 8
    mov ah, 0x35
    int 0x21
    mov [old_gus_vector], bx
    mov [old_gus_vector + 2], es
    mov al, [irq]
    add al, 8
    mov dx, gus_irq_handler
    mov ah, 0x25
    int 0x21
    mov cl, [irq]
    mov ah, 1
    shl ah, cl
    not ah
    in al, 0x21
    and al, ah
    out 0x21, al                      ; unmask the card's line
    mov word [irq_count], 0
    mov bl, 0x46
    xor al, al
    call reg_byte                     ; timer 1 value 0
    mov bl, 0x45
    mov al, 0x04
    call reg_byte                     ; timer 1 interrupt on
    mov dx, 0x009
    mov al, 0x01
    call gus_out                      ; start timer 1
    mov cx, 1000
    call wait_ms
    mov dx, 0x009
    xor al, al
    call gus_out                      ; stop it
    mov bl, 0x45
    xor al, al
    call reg_byte
    mov cl, [irq]
    mov ah, 1
    shl ah, cl
    in al, 0x21
    or al, ah
    out 0x21, al
    push ds
    mov al, [irq]
    add al, 8
    lds dx, [old_gus_vector]
    mov ah, 0x25
    int 0x21
    pop ds
    ret

gus_irq_handler:
    push ax
    push bx
    push dx
    push ds
    push cs
    pop ds
    mov dx, 0x006
    call gus_in
    test al, 0x04
    jz .done
    inc word [irq_count]
    ; Acknowledged by turning the timer's interrupt off and on again.
    mov bl, 0x45
    xor al, al
    call reg_byte
    mov al, 0x04
    call reg_byte
.done:
    mov al, 0x20
    out 0x20, al
    pop ds
    pop dx
    pop bx
    pop ax
    iret

; Finds ULTRASND= in the environment and takes base, DMA and IRQ from it
; ("240,3,3,5,5": hexadecimal base, then DMA, DMA, IRQ, IRQ in decimal); CF
; set when it is missing or malformed.
parse_ultrasnd:
    push ds
    mov ds, [cs:0x2C]
    mov di, ultrasnd_name
    call env_find
    jc .missing
    call parse_hex
    jc .missing
    mov [cs:base], ax
    lodsb
    cmp al, ','
    jne .missing
    call parse_decimal
    mov [cs:dma], al
    lodsb                             ; ','
    call parse_decimal                ; second DMA
    lodsb
    call parse_decimal
    mov [cs:irq], al
    pop ds
    clc
    ret
.missing:
    pop ds
    stc
    ret

    DOSOUT_ROUTINES
    DOSENV_ROUTINES
    DOSCLOCK_ROUTINES

ultrasnd_name: db "ULTRASND=", 0
tone8_name:    db "TONE8.RAW", 0
tone16_name:   db "TONE16.RAW", 0
irq_codes:     db 0, 2, 5, 3, 7, 11, 12, 15   ; 2xBh codes 0-7 (IRQ select)
dma_codes:     db 0, 1, 3, 5, 6, 7, 0, 0      ; (DMA select)
dma_pages:     db 0x87, 0x83, 0x81, 0x82      ; page registers of DMA 0-3

base:           dw 0
dma:            db 0
irq:            db 0
irq_count:      dw 0
note_high:      dw 0
note_low:       dw 0
note_end_high:  dw 0
note_end_low:   dw 0
note_control:   db 0
old_gus_vector:   dd 0
dma_physical:   dd 0

tone8:    times TONE_SAMPLES db 0
tone16:   times 2 * TONE_SAMPLES db 0
dma_area: times 2 * TONE_SAMPLES + 16 db 0
