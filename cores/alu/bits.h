// cores/alu/bits.h -- BT, BTS, BTR, BTC, BSF, BSR and BSWAP.
//
// How a core uses it: for BT* with a register operand pass the register and
// the bit index (register or immediate); the operation masks the index to the
// operand width, sets CF and returns the value to store (BT stores nothing).
// With a memory operand and a register index, first move the address by
// ALU_BitOffsetBytes(index), then read the operand there and proceed the same
// way. BSF/BSR return the destination's new value (unchanged for a zero
// source).
#pragma once

#include <cstdint>

#include "cores/alu/arith.h"
#include "cores/alu/flag_write.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

// Byte displacement of the operand that holds bit `index` (a signed bit offset,
// Intel SDM vol. 2 BT): words at (index sar 4) * 2, dwords at (index sar 5) * 4.
template <AluOperand T> constexpr int32_t ALU_BitOffsetBytes(T index)
{
    static_assert(sizeof(T) != 1, "bit tests have no byte form");
    if constexpr (sizeof(T) == 2)
        return (static_cast<int16_t>(index) >> 4) * 2;
    else
        return (static_cast<int32_t>(index) >> 5) * 4;
}

namespace alu_detail {

// Materialises the other flags, then sets CF to the bit; returns the bit's mask.
template <AluOperand T> inline T TestBit(T value, uint32_t index)
{
    const T bit = static_cast<T>(T {1} << (index & (sizeof(T) * 8 - 1)));
    LAZYFLAGS_Materialize();
    reg_flags = (reg_flags & ~FLAGBIT_CF) | ALU_FlagIf((value & bit) != 0, FLAGBIT_CF);
    return bit;
}

} // namespace alu_detail

template <AluOperand T> inline void ALU_Bt(T value, uint32_t index)
{
    alu_detail::TestBit(value, index);
}

template <AluOperand T> inline T ALU_Bts(T value, uint32_t index)
{
    return static_cast<T>(value | alu_detail::TestBit(value, index));
}

template <AluOperand T> inline T ALU_Btr(T value, uint32_t index)
{
    return static_cast<T>(value & ~alu_detail::TestBit(value, index));
}

template <AluOperand T> inline T ALU_Btc(T value, uint32_t index)
{
    return static_cast<T>(value ^ alu_detail::TestBit(value, index));
}

// BSF: index of the lowest set bit of `source`; a zero source sets ZF and keeps
// the destination. Only ZF is written; the other flags are left as the
// instruction before set them (made current first).
template <AluOperand T> inline T ALU_Bsf(T destination, T source)
{
    LAZYFLAGS_Materialize();
    ALU_WriteFlags(FLAGBIT_ZF, ALU_FlagIf(source == 0, FLAGBIT_ZF));
    if (source == 0)
        return destination;
    return static_cast<T>(__builtin_ctz(source));
}

// BSR: index of the highest set bit, otherwise as BSF.
template <AluOperand T> inline T ALU_Bsr(T destination, T source)
{
    LAZYFLAGS_Materialize();
    ALU_WriteFlags(FLAGBIT_ZF, ALU_FlagIf(source == 0, FLAGBIT_ZF));
    if (source == 0)
        return destination;
    return static_cast<T>(31 - __builtin_clz(source));
}

// BSWAP reverses the bytes of a 32-bit register.
constexpr uint32_t ALU_Bswap32(uint32_t value)
{
    return __builtin_bswap32(value);
}

// BSWAP under a 16-bit operand size (undefined in the Intel SDM): the 486 clears
// the low word and keeps the high one. Takes and returns the whole register.
constexpr uint32_t ALU_Bswap16(uint32_t reg)
{
    return reg & 0xFFFF0000u;
}
