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

// CLC, STC, CMC: the other flags are made current first, since the pending
// operation would otherwise supply CF later.
inline void ALU_ClearCarry()
{
    LAZYFLAGS_Materialize();
    reg_flags &= ~FLAGBIT_CF;
}
inline void ALU_SetCarry()
{
    LAZYFLAGS_Materialize();
    reg_flags |= FLAGBIT_CF;
}
inline void ALU_ComplementCarry()
{
    LAZYFLAGS_Materialize();
    reg_flags ^= FLAGBIT_CF;
}

// CLD and STD: DF and the step of the string instructions that follows it.
inline void ALU_SetDirection(bool down)
{
    if (down) {
        reg_flags |= FLAGBIT_DF;
        cpu_state.direction = -1;
    } else {
        reg_flags &= ~FLAGBIT_DF;
        cpu_state.direction = 1;
    }
}

// SAHF (Intel SDM vol. 2): SF, ZF, AF, PF and CF from bits 7, 6, 4, 2 and 0 of
// AH. OF, which SAHF keeps, is taken from the pending operation before the
// record is dropped; every other bit of the flags word (DF, AC, ID...) stays.
inline void ALU_LoadFlagsFromAh(uint8_t ah)
{
    constexpr uint32_t from_ah = FLAGBIT_SF | FLAGBIT_ZF | FLAGBIT_AF | FLAGBIT_PF | FLAGBIT_CF;
    const uint32_t overflow = ALU_FlagIf(LAZYFLAGS_Overflow(), FLAGBIT_OF);
    reg_flags = (reg_flags & ~(from_ah | FLAGBIT_OF)) | overflow | (ah & from_ah) | 0x2;
    LAZYFLAGS_Discard();
}
