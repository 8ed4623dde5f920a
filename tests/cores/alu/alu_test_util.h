// tests/cores/alu/alu_test_util.h -- what the ALU tests share: operand sets,
// the incoming flag state, and the comparison of flags under a mask of the
// flags the Intel SDM defines for the instruction.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cores/alu/arith.h"
#include "cores/alu/shift.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

namespace alu_test {

template <typename T> constexpr uint32_t kTop = uint32_t {1} << (sizeof(T) * 8 - 1);
template <typename T> constexpr uint32_t kMask = static_cast<T>(~T {0});

// Values where flags change: around 0, the sign bit, the nibble boundary and
// all ones, plus a few seeded random ones.
template <typename T> std::vector<T> InterestingValues(uint32_t seed = 1)
{
    std::vector<T> v = {0, 1, 2, 0x0F, 0x10, 0x7F, 0x80, 0xFF};
    const uint32_t half = kMask<T> / 2;
    for (uint32_t x : {kTop<T> - 1, kTop<T>, kTop<T> + 1, kMask<T> - 1, kMask<T>, half})
        v.push_back(static_cast<T>(x));
    std::mt19937 rng(seed);
    for (int i = 0; i < 24; ++i)
        v.push_back(static_cast<T>(rng()));
    return v;
}

// Operand pairs: every pair for bytes, the interesting values crossed with each
// other plus seeded random pairs for words and dwords.
template <typename T> std::vector<std::pair<T, T>> OperandPairs()
{
    std::vector<std::pair<T, T>> pairs;
    if constexpr (sizeof(T) == 1) {
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t b = 0; b < 256; ++b)
                pairs.emplace_back(static_cast<T>(a), static_cast<T>(b));
    } else {
        const auto values = InterestingValues<T>();
        for (T a : values)
            for (T b : values)
                pairs.emplace_back(a, b);
        std::mt19937 rng(7);
        for (int i = 0; i < 4000; ++i)
            pairs.emplace_back(static_cast<T>(rng()), static_cast<T>(rng()));
    }
    return pairs;
}

// A cheap integer hash, for seeded variety without a generator per case.
constexpr uint32_t Mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Sets up an incoming flag state with CF = `carry` and returns the six flags it
// stands for. Variant 0: the flags word is current. Variants 1 and 2: an
// earlier SUB or SHR is still pending in the lazy record (its flags differ from
// the stale flags word), so operations that read flags must ask the record.
inline uint32_t PrepareFlags(uint32_t variant, uint32_t seed, bool carry)
{
    const uint32_t stale = Mix(seed) & FLAGMASK_ARITH;
    lazy_flag_record = {};
    switch (variant % 3) {
    case 0:
        reg_flags = (stale & ~FLAGBIT_CF) | (carry ? FLAGBIT_CF : 0) | 0x2;
        break;
    case 1: {
        reg_flags = stale | 0x2;
        uint16_t a = static_cast<uint16_t>(Mix(seed + 1)), b = static_cast<uint16_t>(Mix(seed + 2));
        if (a == b)
            b ^= 1;
        if ((a < b) != carry)
            std::swap(a, b);
        ALU_Sub<uint16_t>(a, b);
        break;
    }
    default: {
        reg_flags = stale | 0x2;
        const uint32_t count = Mix(seed + 3) % 31 + 1;
        uint32_t value = Mix(seed + 4) & ~(1u << (count - 1));
        ALU_Shr<uint32_t>(value | (carry ? 1u << (count - 1) : 0), count);
        break;
    }
    }
    const LazyFlagRecord saved = lazy_flag_record;
    const uint32_t saved_flags = reg_flags;
    const uint32_t flags = LAZYFLAGS_Materialize() & FLAGMASK_ARITH;
    lazy_flag_record = saved;
    reg_flags = saved_flags;
    return flags;
}

// The six flags as the lazy record or flags word now has them.
inline uint32_t CurrentFlags()
{
    const LazyFlagRecord saved = lazy_flag_record;
    const uint32_t saved_flags = reg_flags;
    const uint32_t flags = LAZYFLAGS_Materialize() & FLAGMASK_ARITH;
    lazy_flag_record = saved;
    reg_flags = saved_flags;
    return flags;
}

// The lazy record and the flags word, to put back or to compare with later.
struct FlagState {
    LazyFlagRecord record;
    uint32_t flags;
    static FlagState Take() { return {lazy_flag_record, reg_flags}; }
    void Restore() const
    {
        lazy_flag_record = record;
        reg_flags = flags;
    }
    bool Unchanged() const
    {
        return std::memcmp(&record, &lazy_flag_record, sizeof(record)) == 0 && flags == reg_flags;
    }
};

// The shift group by how the Intel SDM defines its flags: Shift for SHL and
// SHR (CF undefined at counts of the width or more), ShiftRight for SAR (CF
// stays the sign), Rotate for ROL and ROR, RotateCarry for RCL and RCR.
enum class ShiftKind { Shift, ShiftRight, Rotate, RotateCarry };

// Flags the Intel SDM defines after a shift or rotate by `count` (vol. 2,
// SAL/SAR/SHL/SHR and RCL/RCR/ROL/ROR): nothing changes for a masked count of
// 0; OF only for a count of 1; AF never after a shift; CF of SHL/SHR not for
// counts at or beyond the width. Rotates leave SF, ZF, AF and PF alone.
template <typename T> uint32_t ShiftDefinedFlags(ShiftKind kind, uint32_t count)
{
    const uint32_t masked = count & 0x1F;
    if (masked == 0)
        return FLAGMASK_ARITH;
    uint32_t defined = FLAGMASK_ARITH;
    if (masked != 1)
        defined &= ~FLAGBIT_OF;
    if (kind == ShiftKind::Shift || kind == ShiftKind::ShiftRight) {
        defined &= ~FLAGBIT_AF;
        if (kind == ShiftKind::Shift && masked >= sizeof(T) * 8)
            defined &= ~FLAGBIT_CF;
    }
    return defined;
}

// Counts mismatches quietly and reports the first few, so a wrong rule shows
// as a handful of concrete cases rather than thousands of lines.
class Mismatches {
public:
    ~Mismatches() { EXPECT_EQ(m_count, 0u) << "mismatching cases in total"; }

    template <typename Describe> void Check(bool ok, Describe&& describe)
    {
        if (ok)
            return;
        if (++m_count <= 8)
            ADD_FAILURE() << describe();
    }

private:
    uint32_t m_count = 0;
};

} // namespace alu_test
