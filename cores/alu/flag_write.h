// cores/alu/flag_write.h -- the "direct" way of setting flags, shared by the ALU
// operations that define flags no recorded operation describes (decimal adjust,
// multiply, rotates, bit tests). The cores call it for CLC/STC-like cases too.
#pragma once

#include <cstdint>

#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

// Writes `bits` into the flags named by `mask` and takes the flags word as
// current. Flags outside `mask` keep whatever the flags word held; the caller
// materialises first when they must reflect the last recorded operation.
inline void ALU_WriteFlags(uint32_t mask, uint32_t bits)
{
    reg_flags = (reg_flags & ~mask) | (bits & mask);
    lazy_flag_record.op = LF_NONE;
}

// The flag bit `bit` when `set`, else 0.
constexpr uint32_t ALU_FlagIf(bool set, uint32_t bit)
{
    return set ? bit : 0;
}

// SF, ZF and PF of an 8-bit result, as flags-word bits.
constexpr uint32_t ALU_SignZeroParity8(uint8_t value)
{
    return ALU_FlagIf(value & 0x80, FLAGBIT_SF) | ALU_FlagIf(value == 0, FLAGBIT_ZF)
        | parity_table[value];
}
