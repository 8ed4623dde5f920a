// recompiler/helpers_alu.h -- run-time helpers of the ALU instructions and the
// sign extensions, for translated code.
//
// Each flag-recording helper is the shared ALU operation of the interpreter
// cores (cores/alu/arith.h) at its width, so the lazy flags come out as the
// cores leave them; its NoFlags twin computes the same value and leaves
// lazy_flag_record and the flags word untouched (ADC and SBB twins still read
// the pending carry). Arguments: (a, b) = (destination value, source value),
// or (a) for one operand; only the low bits of the width count, and only the
// low bits of the result are meaningful. CMP and TEST, and their twins, return
// 0. None of them can fail or throw.
#pragma once

#include <cstdint>

uint32_t DYNREC_Add8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Add16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Add32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Add8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Add16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Add32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Adc8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Adc16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Adc32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Adc8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Adc16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Adc32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Sub8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sub16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sub32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sub8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sub16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sub32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Sbb8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sbb16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sbb32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sbb8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sbb16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Sbb32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Cmp8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Cmp16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Cmp32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Cmp8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Cmp16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Cmp32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Xor8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Xor16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Xor32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Xor8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Xor16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Xor32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_And8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_And16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_And32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_And8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_And16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_And32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Or8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Or16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Or32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Or8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Or16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Or32NoFlags(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Test8(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Test16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Test32(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Test8NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Test16NoFlags(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_Test32NoFlags(uint32_t a, uint32_t b) noexcept;

// INC and DEC keep CF: the carry of the pending operation goes into the flags
// word first, where their lazy flags take it from.
uint32_t DYNREC_Inc8(uint32_t a) noexcept;
uint32_t DYNREC_Inc16(uint32_t a) noexcept;
uint32_t DYNREC_Inc32(uint32_t a) noexcept;
uint32_t DYNREC_Inc8NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Inc16NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Inc32NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Dec8(uint32_t a) noexcept;
uint32_t DYNREC_Dec16(uint32_t a) noexcept;
uint32_t DYNREC_Dec32(uint32_t a) noexcept;
uint32_t DYNREC_Dec8NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Dec16NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Dec32NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Neg8(uint32_t a) noexcept;
uint32_t DYNREC_Neg16(uint32_t a) noexcept;
uint32_t DYNREC_Neg32(uint32_t a) noexcept;
uint32_t DYNREC_Neg8NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Neg16NoFlags(uint32_t a) noexcept;
uint32_t DYNREC_Neg32NoFlags(uint32_t a) noexcept;
// NOT changes no flag; it has this one form.
uint32_t DYNREC_Not8(uint32_t a) noexcept;
uint32_t DYNREC_Not16(uint32_t a) noexcept;
uint32_t DYNREC_Not32(uint32_t a) noexcept;

// CBW (AL to 16 bits), CWDE (AX to 32 bits), and the DX or EDX part of CWD and
// CDQ (all ones when the sign bit of AX or EAX is set, else 0).
uint32_t DYNREC_Cbw(uint32_t a) noexcept;
uint32_t DYNREC_Cwde(uint32_t a) noexcept;
uint32_t DYNREC_Cwd(uint32_t a) noexcept;
uint32_t DYNREC_Cdq(uint32_t a) noexcept;
