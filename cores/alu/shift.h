// cores/alu/shift.h -- the shift and rotate group (C0, C1, D0-D3) and the double
// shifts SHLD/SHRD, with their count rules.
//
// How a core uses it: pass the operand and the raw count (1 for D0/D1, CL for
// D2/D3, the immediate for C0/C1 and SHLD/SHRD); each operation reduces the
// count itself and returns the value to store. A count that reduces to 0
// returns the operand unchanged and leaves the flags alone, so storing the
// returned value is always safe. Shifts record lazy flags; rotates write CF
// and OF into the flags word and leave the record at LF_NONE.
//
// Count rules (Intel SDM vol. 2, SAL/SAR/SHL/SHR and RCL/RCR/ROL/ROR): the count
// is masked to 5 bits; RCL/RCR of bytes and words rotate through 9 or 17 bits,
// so the masked count is taken modulo 9 or 17.
#pragma once

#include <cstdint>

#include "cores/alu/arith.h"
#include "cores/alu/flag_write.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

template <AluOperand T> inline constexpr unsigned ALU_WIDTH = sizeof(T) * 8;

template <AluOperand T> inline T ALU_Shl(T value, uint32_t count)
{
    count &= 0x1F;
    if (count == 0)
        return value;
    const T result = static_cast<T>(static_cast<uint32_t>(value) << count);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_SHL8), value, count, result);
    return result;
}

template <AluOperand T> inline T ALU_Shr(T value, uint32_t count)
{
    count &= 0x1F;
    if (count == 0)
        return value;
    const T result = static_cast<T>(static_cast<uint32_t>(value) >> count);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_SHR8), value, count, result);
    return result;
}

// SAR of a byte or word by more than its width gives the same as by the width
// (every bit a copy of the sign), and that is the count recorded.
template <AluOperand T> inline T ALU_Sar(T value, uint32_t count)
{
    count &= 0x1F;
    if (count == 0)
        return value;
    if (ALU_WIDTH<T> < 32 && count > ALU_WIDTH<T>)
        count = ALU_WIDTH<T>;
    const auto signed_value = static_cast<int32_t>(static_cast<std::make_signed_t<T>>(value));
    const T result = static_cast<T>(signed_value >> (count & 31));
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(LF_SAR8), value, count, result);
    return result;
}

namespace alu_detail {

// CF and OF after ROL (CF = bit 0, OF = CF xor top) or ROR (CF = top, OF = top
// xor the bit below), written into the flags word after the other four.
template <AluOperand T> inline void RotateFlags(T result, bool left)
{
    constexpr unsigned W = ALU_WIDTH<T>;
    const uint32_t top = (static_cast<uint32_t>(result) >> (W - 1)) & 1;
    uint32_t carry, overflow;
    if (left) {
        carry = result & 1;
        overflow = carry ^ top;
    } else {
        carry = top;
        overflow = top ^ ((static_cast<uint32_t>(result) >> (W - 2)) & 1);
    }
    LAZYFLAGS_MaterializeExceptCarryOverflow();
    reg_flags = (reg_flags & ~(FLAGBIT_CF | FLAGBIT_OF)) | ALU_FlagIf(carry, FLAGBIT_CF)
        | ALU_FlagIf(overflow, FLAGBIT_OF);
}

// The rotate amount of ROL/ROR, or -1 when nothing at all happens. A byte or
// word rotated by a non-zero multiple of its width keeps its value but still
// gets CF and OF.
template <AluOperand T> inline int RotateCount(uint32_t count)
{
    count &= 0x1F;
    if (count == 0)
        return -1;
    return static_cast<int>(count & (ALU_WIDTH<T> - 1));
}

// RCL/RCR rotate through width + 1 bits.
template <AluOperand T> inline uint32_t RotateThroughCarryCount(uint32_t count)
{
    count &= 0x1F;
    if constexpr (ALU_WIDTH<T> < 32)
        count %= ALU_WIDTH<T> + 1;
    return count;
}

} // namespace alu_detail

template <AluOperand T> inline T ALU_Rol(T value, uint32_t count)
{
    constexpr unsigned W = ALU_WIDTH<T>;
    const int n = alu_detail::RotateCount<T>(count);
    if (n < 0)
        return value;
    const uint32_t v = value;
    const T result = n == 0 ? value : static_cast<T>((v << n) | (v >> (W - n)));
    alu_detail::RotateFlags<T>(result, true);
    return result;
}

template <AluOperand T> inline T ALU_Ror(T value, uint32_t count)
{
    constexpr unsigned W = ALU_WIDTH<T>;
    const int n = alu_detail::RotateCount<T>(count);
    if (n < 0)
        return value;
    const uint32_t v = value;
    const T result = n == 0 ? value : static_cast<T>((v >> n) | (v << (W - n)));
    alu_detail::RotateFlags<T>(result, false);
    return result;
}

// RCL: CF is the bit above the operand; the result's CF is the last bit out of
// the top, OF = new CF xor the result's top bit.
template <AluOperand T> inline T ALU_Rcl(T value, uint32_t count)
{
    constexpr unsigned W = ALU_WIDTH<T>;
    const uint32_t n = alu_detail::RotateThroughCarryCount<T>(count);
    if (n == 0)
        return value;
    const uint64_t mask = (uint64_t {1} << (W + 1)) - 1;
    const uint64_t wide
        = (static_cast<uint64_t>(LAZYFLAGS_Materialize() & FLAGBIT_CF) << W) | value;
    const uint64_t rotated = ((wide << n) | (wide >> (W + 1 - n))) & mask;
    const T result = static_cast<T>(rotated);
    const uint32_t carry = static_cast<uint32_t>(rotated >> W) & 1;
    const uint32_t overflow = carry ^ ((static_cast<uint32_t>(result) >> (W - 1)) & 1);
    reg_flags = (reg_flags & ~(FLAGBIT_CF | FLAGBIT_OF)) | ALU_FlagIf(carry, FLAGBIT_CF)
        | ALU_FlagIf(overflow, FLAGBIT_OF);
    return result;
}

// RCR: CF is the last bit out of the bottom, OF = the result's top bit xor the
// bit below it.
template <AluOperand T> inline T ALU_Rcr(T value, uint32_t count)
{
    constexpr unsigned W = ALU_WIDTH<T>;
    const uint32_t n = alu_detail::RotateThroughCarryCount<T>(count);
    if (n == 0)
        return value;
    const uint64_t mask = (uint64_t {1} << (W + 1)) - 1;
    const uint64_t wide
        = (static_cast<uint64_t>(LAZYFLAGS_Materialize() & FLAGBIT_CF) << W) | value;
    const uint64_t rotated = ((wide >> n) | (wide << (W + 1 - n))) & mask;
    const T result = static_cast<T>(rotated);
    const uint32_t carry = static_cast<uint32_t>(rotated >> W) & 1;
    const uint32_t r = result;
    const uint32_t overflow = ((r >> (W - 1)) ^ (r >> (W - 2))) & 1;
    reg_flags = (reg_flags & ~(FLAGBIT_CF | FLAGBIT_OF)) | ALU_FlagIf(carry, FLAGBIT_CF)
        | ALU_FlagIf(overflow, FLAGBIT_OF);
    return result;
}

// The group by the ModRM reg field: ROL ROR RCL RCR SHL SHR SHL(6) SAR
// (reg field 6 is SHL, as on the processor). Always inlined.
template <AluOperand T>
[[gnu::always_inline]] inline T ALU_ShiftGroup(uint32_t reg_field, T value, uint32_t count)
{
    switch (reg_field & 7) {
    case 0:
        return ALU_Rol(value, count);
    case 1:
        return ALU_Ror(value, count);
    case 2:
        return ALU_Rcl(value, count);
    case 3:
        return ALU_Rcr(value, count);
    case 4:
    case 6:
        return ALU_Shl(value, count);
    case 5:
        return ALU_Shr(value, count);
    default:
        return ALU_Sar(value, count);
    }
}

// SHLD: shifts `destination` left, filling from the top of `source`. For 16-bit
// operands every count 1-31 is defined: the pair destination:source is shifted
// as 32 bits and, beyond 16, the source enters a second time.
template <AluOperand T> inline T ALU_Shld(T destination, T source, uint32_t count)
{
    static_assert(sizeof(T) != 1, "SHLD has no byte form");
    count &= 0x1F;
    if (count == 0)
        return destination;
    if constexpr (sizeof(T) == 4) {
        const uint32_t result = (destination << count) | (source >> (32 - count));
        LAZYFLAGS_Record(LF_SHLD32, destination, count, result);
        return result;
    } else {
        const uint32_t pair = (static_cast<uint32_t>(destination) << 16) | source;
        uint32_t shifted = pair << count;
        if (count > 16)
            shifted |= static_cast<uint32_t>(source) << (count - 16);
        const auto result = static_cast<uint16_t>(shifted >> 16);
        LAZYFLAGS_Record(LF_SHLD16, pair, count, result);
        return result;
    }
}

// SHRD: shifts `destination` right, filling from the bottom of `source`; the
// 16-bit form works on source:destination as SHLD does.
template <AluOperand T> inline T ALU_Shrd(T destination, T source, uint32_t count)
{
    static_assert(sizeof(T) != 1, "SHRD has no byte form");
    count &= 0x1F;
    if (count == 0)
        return destination;
    if constexpr (sizeof(T) == 4) {
        const uint32_t result = (destination >> count) | (source << (32 - count));
        LAZYFLAGS_Record(LF_SHRD32, destination, count, result);
        return result;
    } else {
        const uint32_t pair = (static_cast<uint32_t>(source) << 16) | destination;
        uint32_t shifted = pair >> count;
        if (count > 16)
            shifted |= static_cast<uint32_t>(source) << (32 - count);
        const auto result = static_cast<uint16_t>(shifted);
        LAZYFLAGS_Record(LF_SHRD16, pair, count, result);
        return result;
    }
}
