// machine/cpu/fpu_exact.h -- the operands and results for which an x87 load,
// store or compare raises nothing and rounds nothing, told apart by their bits.
//
// For those the outcome of the host instruction is known before it runs: no
// exception flag, C1 clear (it is set only on a stack fault or a round-up,
// Intel SDM vol. 1, 8.1.3.1), and a result that neither the rounding nor the
// precision control can change (precision control applies to the arithmetic
// instructions only, Intel SDM vol. 1, 8.1.5.2). The FPU then skips reading
// the host's status word, which waits for every x87 instruction before it and
// costs more than the conversion itself.
//
// "Ordinary" values are zeros, normals and infinities: no NaN, no denormal,
// no unsupported 80-bit encoding, the operand classes that raise IE or DE on
// a load or a compare (Intel SDM vol. 2, FLD, FCOM, FUCOM, FCOMI).
#pragma once

#include <cstdint>

#include "machine/cpu/fpu_state.h"

// An 80-bit zero, normal (integer bit set) or infinity (the one significand
// 8000000000000000h with the exponent all ones).
inline bool FPU_IsOrdinary(const FpuRegister& value)
{
    const uint32_t exponent = value.sign_exponent & 0x7FFF;
    if (exponent == 0)
        return value.significand == 0;
    if (exponent == 0x7FFF)
        return value.significand == 0x8000000000000000ULL;
    return (value.significand >> 63) != 0;
}

// The same for a 64-bit and a 32-bit real: a denormal has the exponent field
// 0 and a fraction, a NaN the field all ones and a fraction.
inline bool FPU_IsOrdinaryReal64(uint64_t bits)
{
    const uint64_t exponent = (bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((1ULL << 52) - 1);
    return fraction == 0 || (exponent != 0 && exponent != 0x7FF);
}

inline bool FPU_IsOrdinaryReal32(uint32_t bits)
{
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & ((1u << 23) - 1);
    return fraction == 0 || (exponent != 0 && exponent != 0xFF);
}

// A real format by the width of its significand (integer bit included) and
// the unbiased exponents of its normals.
struct FpuRealFormat {
    uint32_t significand_bits;
    int32_t min_exponent;
    int32_t max_exponent;
};
constexpr FpuRealFormat FPU_REAL32_FORMAT = {24, -126, 127};
constexpr FpuRealFormat FPU_REAL64_FORMAT = {53, -1022, 1023};

// The 80-bit value is a zero, an infinity or a normal of `format` exactly: a
// store into that format is exact and raises nothing (no denormal result, no
// overflow, no dropped significand bit).
inline bool FPU_FitsReal(const FpuRegister& value, const FpuRealFormat& format)
{
    if (!FPU_IsOrdinary(value))
        return false;
    const int32_t exponent = int32_t(value.sign_exponent & 0x7FFF);
    if (exponent == 0 || exponent == 0x7FFF)
        return true;
    const int32_t unbiased = exponent - 16383;
    const uint64_t dropped = (1ULL << (64 - format.significand_bits)) - 1;
    return unbiased >= format.min_exponent && unbiased <= format.max_exponent
        && (value.significand & dropped) == 0;
}

// The 80-bit value is an integer a signed integer of `bits` bits holds: FIST
// stores it exactly under every rounding control. Zeros of either sign count
// (both store as 0); the most negative value -2^(bits-1) counts too.
inline bool FPU_FitsInteger(const FpuRegister& value, uint32_t bits)
{
    if (!FPU_IsOrdinary(value))
        return false;
    const int32_t exponent = int32_t(value.sign_exponent & 0x7FFF);
    if (exponent == 0)
        return true;
    if (exponent == 0x7FFF)
        return false;
    const int32_t unbiased = exponent - 16383; // the value is in [2^u, 2^(u+1))
    if (unbiased < 0)
        return false;
    const bool negative = (value.sign_exponent & 0x8000) != 0;
    if (unbiased == int32_t(bits) - 1)
        return negative && value.significand == 0x8000000000000000ULL;
    if (unbiased >= int32_t(bits) - 1)
        return false;
    // Below 2^62, so the shift leaves at least the bit under the point.
    return (value.significand << (unbiased + 1)) == 0;
}
