// cores/alu/arith.h -- the arithmetic and logic group, INC/DEC/NEG/NOT and the
// 486 exchange-and-add and compare-and-exchange, at 8, 16 and 32 bits.
//
// How a core uses it: fetch the operands at the instruction's width (T is
// uint8_t, uint16_t or uint32_t), call the operation, store the returned value
// (nothing for CMP and TEST). Each operation records its lazy flags in
// `lazy_flag_record`; no flags-word work happens here. ADC and SBB read the
// carry of the previous operation themselves.
#pragma once

#include <cstdint>
#include <type_traits>

#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

template <typename T>
concept AluOperand
    = std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>;

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Add(T a, T b)
{
    const T result = static_cast<T>(a + b);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_ADD8), a, b, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Or(T a, T b)
{
    const T result = static_cast<T>(a | b);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_OR8), a, b, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Adc(T a, T b)
{
    const uint32_t carry = LAZYFLAGS_Carry() ? 1 : 0; // before the record is overwritten
    const T result = static_cast<T>(a + b + carry);
    lazy_flag_record.carry_in = carry;
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_ADC8), a, b, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Sbb(T a, T b)
{
    const uint32_t carry = LAZYFLAGS_Carry() ? 1 : 0;
    const T result = static_cast<T>(a - b - carry);
    lazy_flag_record.carry_in = carry;
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_SBB8), a, b, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_And(T a, T b)
{
    const T result = static_cast<T>(a & b);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_AND8), a, b, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Sub(T a, T b)
{
    const T result = static_cast<T>(a - b);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_SUB8), a, b, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Xor(T a, T b)
{
    const T result = static_cast<T>(a ^ b);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_XOR8), a, b, result);
    return result;
}

// CMP: flags of a - b; nothing to store.
template <AluOperand T> [[gnu::always_inline]] inline void ALU_Cmp(T a, T b)
{
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_CMP8), a, b, static_cast<T>(a - b));
}

// TEST: flags of a AND b; nothing to store.
template <AluOperand T> [[gnu::always_inline]] inline void ALU_Test(T a, T b)
{
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_TEST8), a, b, static_cast<T>(a & b));
}

// The ALU group by its 3-bit operation number, as in opcodes 00-3F (bits 3-5)
// and the reg field of 80-83: ADD OR ADC SBB AND SUB XOR CMP. For CMP the
// returned value is `a`, so a caller may store it unconditionally. Always
// inlined, so each operation is a few instructions, not a call and a switch.
template <AluOperand T> [[gnu::always_inline]] inline T ALU_Group(uint32_t operation, T a, T b)
{
    switch (operation & 7) {
    case 0:
        return ALU_Add(a, b);
    case 1:
        return ALU_Or(a, b);
    case 2:
        return ALU_Adc(a, b);
    case 3:
        return ALU_Sbb(a, b);
    case 4:
        return ALU_And(a, b);
    case 5:
        return ALU_Sub(a, b);
    case 6:
        return ALU_Xor(a, b);
    default:
        ALU_Cmp(a, b);
        return a;
    }
}

// INC and DEC keep CF: the carry of the previous operation is written into the
// flags word first, where the INC/DEC record reads it back.
template <AluOperand T> [[gnu::always_inline]] inline T ALU_Inc(T a)
{
    reg_flags = (reg_flags & ~FLAGBIT_CF) | (LAZYFLAGS_Carry() ? FLAGBIT_CF : 0);
    const T result = static_cast<T>(a + 1);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_INC8), a, 1, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Dec(T a)
{
    reg_flags = (reg_flags & ~FLAGBIT_CF) | (LAZYFLAGS_Carry() ? FLAGBIT_CF : 0);
    const T result = static_cast<T>(a - 1);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_DEC8), a, 1, result);
    return result;
}

template <AluOperand T> [[gnu::always_inline]] inline T ALU_Neg(T a)
{
    const T result = static_cast<T>(0 - a);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_NEG8), a, 0, result);
    return result;
}

// NOT changes no flag.
template <AluOperand T> [[gnu::always_inline]] inline T ALU_Not(T a)
{
    return static_cast<T>(~a);
}

// XADD: `reg` receives the destination's old value; the returned sum goes to the
// destination. Flags are those of ADD destination, reg.
template <AluOperand T> inline T ALU_Xadd(T destination, T& reg)
{
    const T old_reg = reg;
    reg = destination;
    return ALU_Add(destination, old_reg);
}

// CMPXCHG: compares the accumulator with the destination and records the flags
// of CMP accumulator, destination (all six, as the processor sets them). When
// equal the returned value is `source`, else the accumulator takes the
// destination and the returned value is the destination itself. The caller
// writes the returned value to the destination in both cases (a memory operand
// is always written, Intel SDM vol. 2 CMPXCHG).
template <AluOperand T> inline T ALU_Cmpxchg(T& accumulator, T destination, T source)
{
    ALU_Cmp(accumulator, destination);
    if (accumulator == destination)
        return source;
    accumulator = destination;
    return destination;
}
