; Sound Blaster blocks joined as DOS games join them, on the bare machine:
; 8-bit mono at time constant D3h (22222 Hz), blocks of 2205 samples
; (99.225 ms) holding 49 periods of a 45-sample sine, so that the blocks join
; in phase. First nine single-cycle blocks (14h), each next one started from
; the block-end interrupt; then nine auto-init blocks (48h, 1Ch) with DAh
; sent at the eighth interrupt, so that the ninth block is the last; then
; three single-cycle blocks of the same 2205 bytes as 4-bit ADPCM (75h with
; the reference byte first, 74h after), two samples a byte, so 198.45 ms
; each; and on a DSP of version 4 (the SB16) three 16-bit single-cycle
; blocks (41h rate, B0h 10h) of 1102 signed mono samples through DMA 5,
; 49.59 ms each. Card at 220h, IRQ 7, DMA 1, high DMA 5.
;
; The interrupt handler stamps each interrupt with the timer: counter 0
; reloads every 1193 clocks, IRQ 0 counts the reloads, and the stamp is
; reloads x 1193 + clocks into the period (a reload whose IRQ 0 is still
; pending in the 8259 counted too). It prints, per phase, each spacing from
; the previous interrupt in clocks of 1193182 Hz:
;   single 0001CE7A
;   auto 0001CE7A
;   adpcm 00039CF4
;   pcm16 0000E71A
; then "sb joins: done". The test that runs it judges the spacings and the
; joins in the wave capture.
bits 16
org 0x7C00

%include "common.inc"
%include "pit_wait.inc"
%include "dsp_io.inc"

BASE        equ 0x220
SAMPLES     equ 2205
BLOCKS      equ 9
ADPCM_BLOCKS equ 3
WORDS       equ 1102                ; 16-bit samples of the same bytes
DATA        equ 0x1000              ; segment of the samples (linear 10000h)
PERIOD      equ 1193                ; clocks of counter 0 per reload

start:
    BOOT_LOADER 3, main

main:
    ; 49 periods of the sine at DATA:0000.
    push es
    mov ax, DATA
    mov es, ax
    xor di, di
    mov dx, SAMPLES / 45
.period:
    mov si, sine
    mov cx, 45
    rep movsb
    dec dx
    jnz .period
    pop es

    PIC_INIT 0x7E                   ; IRQ 0 and IRQ 7
    mov word [0x08 * 4], tick
    mov word [0x08 * 4 + 2], 0
    mov word [0x0F * 4], sb_irq
    mov word [0x0F * 4 + 2], 0
    PIT_RATE PERIOD

    call reset_dsp
    mov al, 0xE1                    ; DSP version, major first
    call dsp_write
    call dsp_read
    mov [dsp_major], al
    call dsp_read
    mov al, 0xD1                    ; speaker on
    call dsp_write
    mov al, 0x40
    call dsp_write
    mov al, 0xD3                    ; 256 - 1000000 / 22222
    call dsp_write
    mov cx, 10                      ; as a program would, not in the first ms
    call wait_periods

    ; Single-cycle blocks, each started from the last one's interrupt.
    mov byte [phase], 0
    mov word [count], 0
    call stamp
    mov ah, 0x48                    ; single, read, channel 1
    call program_dma
    call start_single
    sti
.single:
    hlt
    cmp word [count], BLOCKS
    jb .single
    cli
    mov bp, text_single
    mov cx, BLOCKS
    call report

    ; A pause, then auto-init blocks.
    sti
    mov cx, 200
    call wait_periods
    cli
    mov byte [phase], 1
    mov word [count], 0
    mov ah, 0x58                    ; auto-init, read, channel 1
    call program_dma
    mov al, 0x48
    call dsp_write
    mov al, (SAMPLES - 1) & 0xFF
    call dsp_write
    mov al, (SAMPLES - 1) >> 8
    call dsp_write
    call stamp
    mov al, 0x1C
    call dsp_write
    sti
.auto:
    hlt
    cmp word [count], BLOCKS
    jb .auto
    cli
    mov bp, text_auto
    mov cx, BLOCKS
    call report

    ; ADPCM blocks, each started from the last one's interrupt.
    sti
    mov cx, 200
    call wait_periods
    cli
    mov byte [phase], 2
    mov word [count], 0
    call stamp
    mov ah, 0x48
    call program_dma
    mov al, 0x75                    ; 4-bit ADPCM, reference byte first
    call start_block
    sti
.adpcm:
    hlt
    cmp word [count], ADPCM_BLOCKS
    jb .adpcm
    cli
    mov bp, text_adpcm
    mov cx, ADPCM_BLOCKS
    call report

    ; 16-bit blocks on the SB16, each started from the last one's interrupt.
    cmp byte [dsp_major], 4
    jb .no16
    sti
    mov cx, 200
    call wait_periods
    cli
    mov byte [phase], 3
    mov word [count], 0
    mov al, 0x41                    ; output rate 22222 Hz
    call dsp_write
    mov al, 22222 >> 8
    call dsp_write
    mov al, 22222 & 0xFF
    call dsp_write
    call stamp
    call start_16
    sti
.pcm16:
    hlt
    cmp word [count], ADPCM_BLOCKS
    jb .pcm16
    cli
    mov bp, text_pcm16
    mov cx, ADPCM_BLOCKS
    call report
.no16:

    sti
    mov cx, 200
    call wait_periods
    cli
    print "sb joins: done", 10
    exit_with 0

tick:
    inc dword [cs:reloads]
    push ax
    mov al, 0x20
    out 0x20, al
    pop ax
    iret

sb_irq:
    push ax
    push dx
    mov dx, BASE + 0x0E             ; acknowledges the 8-bit interrupt
    in al, dx
    inc word [count]
    call stamp
    cmp byte [phase], 1
    je .auto
    jb .single
    cmp byte [phase], 3
    jne .adpcm
    mov dx, BASE + 0x0F             ; acknowledges the 16-bit interrupt
    in al, dx
    cmp word [count], ADPCM_BLOCKS
    jae .eoi
    call start_16
    jmp .eoi
.adpcm:
    cmp word [count], ADPCM_BLOCKS
    jae .eoi
    mov ah, 0x48
    call program_dma
    mov al, 0x74                    ; 4-bit ADPCM going on from the last block
    call start_block
    jmp .eoi
.single:
    cmp word [count], BLOCKS
    jae .eoi
    mov ah, 0x48
    call program_dma
    call start_single
    jmp .eoi
.auto:
    cmp word [count], BLOCKS - 1
    jne .eoi
    mov al, 0xDA                    ; the running block is the last
    call dsp_write
.eoi:
    mov al, 0x20
    out 0x20, al
    pop dx
    pop ax
    iret

; The time now into stamps[count], in clocks; interrupts are off.
stamp:
    push eax
    push ebx
    push di
    call read_count
    mov al, 0x0A                    ; OCW3: read the request register
    out 0x20, al
    in al, 0x20
    test al, 1
    mov eax, [reloads]
    jz .counted
    cmp bx, PERIOD / 2              ; reloaded since the request: not yet counted
    jb .counted
    inc eax
.counted:
    imul eax, eax, PERIOD
    neg bx
    add bx, PERIOD                  ; clocks into the period
    movzx ebx, bx
    add eax, ebx
    mov di, [count]
    shl di, 2
    mov [stamps + di], eax
    pop di
    pop ebx
    pop eax
    ret

; 14h with the block length.
start_single:
    mov al, 0x14
; Command AL with the block length.
start_block:
    call dsp_write
    mov al, (SAMPLES - 1) & 0xFF
    call dsp_write
    mov al, (SAMPLES - 1) >> 8
    call dsp_write
    ret

; Channel 5 over the samples as words, single-cycle, then B0h 10h (16-bit,
; single-cycle, signed mono) with the length in samples.
start_16:
    mov al, 5                       ; mask channel 5 (1 of the second controller)
    out 0xD4, al
    out 0xD8, al                    ; flip-flop
    mov al, 0x49                    ; single, read, channel 1 of the controller
    out 0xD6, al
    mov ax, (DATA * 16 / 2) & 0xFFFF ; word address
    out 0xC4, al
    mov al, ah
    out 0xC4, al
    mov al, (WORDS - 1) & 0xFF
    out 0xC6, al
    mov al, (WORDS - 1) >> 8
    out 0xC6, al
    mov al, (DATA * 16) >> 16
    out 0x8B, al                    ; page of channel 5
    mov al, 1
    out 0xD4, al                    ; unmask
    mov al, 0xB0
    call dsp_write
    mov al, 0x10
    call dsp_write
    mov al, (WORDS - 1) & 0xFF
    call dsp_write
    mov al, (WORDS - 1) >> 8
    call dsp_write
    ret

; Channel 1 over the samples, mode AH (channel bits 0).
program_dma:
    push ax
    mov al, 5
    out 0x0A, al                    ; mask channel 1
    out 0x0C, al                    ; flip-flop
    mov al, ah
    or al, 1
    out 0x0B, al
    xor al, al
    out 0x02, al                    ; address 0000h, low then high
    out 0x02, al
    mov al, (SAMPLES - 1) & 0xFF
    out 0x03, al
    mov al, (SAMPLES - 1) >> 8
    out 0x03, al
    mov al, DATA >> 12
    out 0x83, al                    ; page of channel 1
    mov al, 1
    out 0x0A, al                    ; unmask
    pop ax
    ret

; The spacings of stamps 1 to CX from the one before, a line each after the
; text at BP.
report:
    xor di, di
.line:
    mov si, bp
    call common_puts
    mov eax, [stamps + di + 4]
    sub eax, [stamps + di]
    push eax
    shr eax, 16
    print_hex16 ax
    pop eax
    print_hex16 ax
    print 10
    add di, 4
    loop .line
    ret

reset_dsp:
    mov dx, BASE + 6
    mov al, 1
    out dx, al
    in al, dx
    in al, dx
    in al, dx
    xor al, al
    out dx, al
    mov dx, BASE + 0x0E
    mov cx, 0xFFFF
.wait:
    in al, dx
    test al, 0x80
    loopz .wait
    mov dx, BASE + 0x0A
    in al, dx
    cmp al, 0xAA
    je .ready
    print "sb joins: no DSP", 10
    exit_with 1
.ready:
    ret

    DSP_ROUTINES BASE

    PIT_WAIT_ROUTINES

text_single: db "single ", 0
text_auto: db "auto ", 0
text_adpcm: db "adpcm ", 0
text_pcm16: db "pcm16 ", 0

; 45 samples of a sine of amplitude 100 about 80h.
sine:
    db 0x80, 0x8E, 0x9C, 0xA9, 0xB5, 0xC0, 0xCA, 0xD3, 0xDA, 0xDF, 0xE2, 0xE4, 0xE3, 0xE1, 0xDD
    db 0xD7, 0xCF, 0xC5, 0xBB, 0xAF, 0xA2, 0x95, 0x87, 0x79, 0x6B, 0x5E, 0x51, 0x45, 0x3B, 0x31
    db 0x29, 0x23, 0x1F, 0x1D, 0x1C, 0x1E, 0x21, 0x26, 0x2D, 0x36, 0x40, 0x4B, 0x57, 0x64, 0x72

phase: db 0
dsp_major: db 0
count: dw 0
reloads: dd 0
stamps: times BLOCKS + 1 dd 0

    times 512 * 4 - ($ - $$) db 0
