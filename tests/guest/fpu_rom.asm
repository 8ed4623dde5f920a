; x87 checks for the bare machine, as a 64 KiB ROM (no BIOS needed): reset
; state, arithmetic, integer and real stores under the four rounding modes,
; packed BCD, FXAM classes, an FPREM loop, compares and the 16-bit
; environment image. Every result goes to port E9h in hex.
bits 16
cpu 386
org 0

%include "common.inc"

SCRATCH equ 0x0500                  ; in RAM, reached through ES = 0

; Prints "name=" and the word at ES:SCRATCH.
%macro show_word 1
    print %1, "="
    print_hex16 [es:SCRATCH]
    print " "
%endmacro

; Prints "name=" and the dword at ES:SCRATCH, high word first.
%macro show_dword 1
    print %1, "="
    print_hex16 [es:SCRATCH + 2]
    print_hex16 [es:SCRATCH]
    print " "
%endmacro

start:
    cli
    mov ax, 0x9000
    mov ss, ax
    mov sp, 0xFFFE
    mov ax, cs
    mov ds, ax                      ; constants live in the ROM
    xor ax, ax
    mov es, ax

; Reset state: status 0, control 037Fh; FLDZ leaves TOP 7.
    fninit
    fnstsw ax
    mov [es:SCRATCH], ax
    show_word "sw"
    fnstcw [es:SCRATCH]
    show_word "cw"
    fldz
    fnstsw [es:SCRATCH]
    show_word "fldz-sw"
    fstp st0
    print 10

; Arithmetic: (1.5 + 2.25) * 4 = 15, 10 / 4 - 7 = -4.5 -> -4 (even), sqrt 2.
    fld qword [c_1_5]
    fadd qword [c_2_25]
    fimul word [c_i4]
    fistp dword [es:SCRATCH]
    show_dword "mul"
    fild word [c_i10]
    fidiv word [c_i4]
    fisub word [c_i7]
    fistp word [es:SCRATCH]
    show_word "div"
    fild word [c_i2]
    fsqrt
    fstp qword [es:SCRATCH]
    print "sqrt2="
    print_hex16 [es:SCRATCH + 6]
    print_hex16 [es:SCRATCH + 4]
    print_hex16 [es:SCRATCH + 2]
    print_hex16 [es:SCRATCH]
    print 10

; Rounding modes: FISTP of -2.5, 2.5, 3.5, -3.7 and FSTP m32 of 1/3 and -1/3.
    mov si, rounding_words
.mode:
    lodsw
    cmp ax, 0xFFFF
    je .modes_done
    mov [es:SCRATCH + 16], ax
    fldcw [es:SCRATCH + 16]
    print "rc="
    print_hex16 ax
    mov bx, c_round_values
    mov cx, 4
.value:
    fld qword [bx]
    fistp word [es:SCRATCH]
    print " "
    print_hex16 [es:SCRATCH]
    add bx, 8
    loop .value
    fld1
    fidiv word [c_i3]
    fst dword [es:SCRATCH]
    print " "
    print_hex16 [es:SCRATCH + 2]
    print_hex16 [es:SCRATCH]
    fchs
    fstp dword [es:SCRATCH]
    print " "
    print_hex16 [es:SCRATCH + 2]
    print_hex16 [es:SCRATCH]
    print 10
    jmp .mode
.modes_done:
    fldcw [c_cw_default]

; Packed BCD: 10^18 - 1 through FILD m64 and FBSTP, then back through FBLD.
    fild qword [c_bcd_max]
    fbstp [es:SCRATCH]
    print "bcd="
    mov bx, 9
.bcd_byte:
    print_hex8 [es:SCRATCH + bx]
    dec bx
    jns .bcd_byte
    fbld [es:SCRATCH]
    fistp qword [es:SCRATCH]
    print " back="
    print_hex16 [es:SCRATCH + 6]
    print_hex16 [es:SCRATCH + 4]
    print_hex16 [es:SCRATCH + 2]
    print_hex16 [es:SCRATCH]
    print 10

; FXAM classes (C3 C2 C1 C0 of status AND 4700h).
    print "fxam"
    fldz
    call examine                    ; +0
    fld1
    fchs
    call examine                    ; -normal
    fld qword [c_minus_inf]
    call examine                    ; -infinity
    fld qword [c_qnan]
    call examine                    ; NaN
    fld qword [c_denormal]
    call examine                    ; denormal (as an 80-bit value, normal)
    fld1
    ffree st0
    fxam                            ; empty
    fnstsw ax
    and ax, 0x4700
    print " "
    print_hex16 ax
    fincstp
    print 10

; FPREM loop: 2^100 mod 3 = 1 needs more than one partial step.
    fild word [c_i3]
    fld tword [c_2p100]
    xor cx, cx
.prem:
    inc cx
    fprem
    fnstsw ax
    test ax, 0x0400
    jnz .prem
    fstp st1
    fistp word [es:SCRATCH]
    show_word "prem"
    print "steps>1="
    mov al, '0'
    cmp cx, 1
    jbe .one_step
    mov al, '1'
.one_step:
    out DEBUG_PORT, al
    print 10

; Compares: 2 vs 3, 3 vs 2, 2 vs 2, NaN (C3 C2 C0 of status AND 4500h).
    print "fcom"
    fild word [c_i3]
    fild word [c_i2]
    call compare
    fild word [c_i2]
    fild word [c_i3]
    call compare
    fild word [c_i2]
    fild word [c_i2]
    call compare
    fld qword [c_qnan]
    fild word [c_i2]
    fucompp
    fnstsw ax
    and ax, 0x4500
    print " "
    print_hex16 ax
    print 10

; Environment (16-bit layout) with TOP 6 and a zero-tagged register.
    fninit
    fldz
    fld1
    fnstenv [es:SCRATCH]
    show_word "env-cw"
    mov ax, [es:SCRATCH + 2]
    mov [es:SCRATCH], ax
    show_word "sw"
    mov ax, [es:SCRATCH + 4]
    mov [es:SCRATCH], ax
    show_word "tags"
    print 10

    print "done", 10
    exit_with 0

; FXAM of ST(0), printed, then popped.
examine:
    fxam
    fnstsw ax
    and ax, 0x4700
    print " "
    print_hex16 ax
    fstp st0
    ret

; FCOMPP of ST(0) with ST(1), printed.
compare:
    fcompp
    fnstsw ax
    and ax, 0x4500
    print " "
    print_hex16 ax
    ret

    COMMON_ROUTINES

align 8
c_1_5:          dq 1.5
c_2_25:         dq 2.25
c_round_values: dq -2.5, 2.5, 3.5, -3.7
c_minus_inf:    dq -__Infinity__
c_qnan:         dq __QNaN__
c_denormal:     dq 4.9406564584124654e-324
c_bcd_max:      dq 999999999999999999
c_2p100:        dq 0x8000000000000000      ; 2^100: significand, then
                dw 0x3FFF + 100            ; the biased exponent
c_i2:           dw 2
c_i3:           dw 3
c_i4:           dw 4
c_i7:           dw 7
c_i10:          dw 10
c_cw_default:   dw 0x037F
rounding_words: dw 0x037F, 0x077F, 0x0B7F, 0x0F7F, 0xFFFF

    times 0xFFF0 - ($ - $$) db 0xFF
reset:
    jmp 0xF000:start
    times 0x10000 - ($ - $$) db 0xFF
