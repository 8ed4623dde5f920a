// machine/bcd.h -- packed binary-coded decimal, one decimal digit per nibble,
// lowest digit in the low nibble, as the 8254 timer and the MC146818 clock keep
// their counts and dates.
#pragma once

#include <cstdint>

// Digits beyond the eighth do not fit and are dropped.
constexpr uint32_t BCD_FromBinary(uint32_t value)
{
    uint32_t packed = 0;
    for (uint32_t shift = 0; value != 0 && shift < 32; shift += 4) {
        packed |= (value % 10) << shift;
        value /= 10;
    }
    return packed;
}

// Nibbles above 9 count at their face value, as the chips' own counters do.
constexpr uint32_t BCD_ToBinary(uint32_t packed)
{
    uint32_t value = 0;
    for (uint32_t scale = 1; packed != 0; packed >>= 4, scale *= 10)
        value += (packed & 0xF) * scale;
    return value;
}
