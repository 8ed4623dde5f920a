// BT/BTS/BTR/BTC, BSF/BSR, BSWAP and the sixteen conditions against the host.
#include "cores/alu/bits.h"

#include <string>

#include <gtest/gtest.h>

#include "alu_test_util.h"
#include "cores/alu/arith.h"
#include "cores/alu/condition.h"
#include "cores/alu/shift.h"
#include "host_reference.h"
#include "machine/cpu/lazyflags.h"

namespace {

using namespace alu_test;

// Checks the bit instructions and the condition codes, mostly by running the emulator's function
// and a host reference on the same operands and incoming flags. The emulator takes its flags from
// the global flags word and lazy record, so a state is prepared before the call and read back with
// CurrentFlags after it, while the host receives the flags as an argument. Only the flags the
// instruction defines are compared. Displacements and byte swaps are checked against fixed values
// instead, and the condition tests try both a current flags word and a pending record.
template <typename T> void CheckBitTests()
{
    // Intel SDM vol. 2 BT: CF is the bit, ZF is unaffected, the rest undefined.
    constexpr uint32_t defined = FLAGBIT_CF | FLAGBIT_ZF;
    const struct {
        const char* name;
        T (*mine)(T, uint32_t);
        host::Out<T> (*host)(T, T, uint32_t);
    } cases[] = {
        {"BT",
            [](T v, uint32_t i) {
                ALU_Bt<T>(v, i);
                return v;
            },
            host::Bt<T>},
        {"BTS", ALU_Bts<T>, host::Bts<T>},
        {"BTR", ALU_Btr<T>, host::Btr<T>},
        {"BTC", ALU_Btc<T>, host::Btc<T>},
    };
    const auto values = InterestingValues<T>(13);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T value : values) {
            // Indexes beyond the width (and negative ones) wrap in the register form.
            for (uint32_t index : {0u, 1u, 7u, 15u, 16u, 31u, 32u, 47u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
                ++n;
                const uint32_t flags_in = PrepareFlags(n, n, n & 1);
                const T result = c.mine(value, index);
                const uint32_t flags = CurrentFlags();
                // The host's index operand has the width of T, so FFFFFFF0h becomes FFF0h for
                // words, which selects the same bit 0.
                const auto expected = c.host(value, static_cast<T>(index), flags_in);
                mismatches.Check(
                    result == expected.value && ((flags ^ expected.flags) & defined) == 0,
                    [&] { return std::to_string(value) + " bit " + std::to_string(index); });
            }
        }
    }
}

TEST(AluBits, BitTestsMatchHost)
{
    CheckBitTests<uint16_t>();
    CheckBitTests<uint32_t>();
}

TEST(AluBits, MemoryOperandDisplacement)
{
    // The register index is a signed bit offset from the operand's address.
    struct Case {
        const char* why;
        // Already the result of the call, computed while the table is built; the loop only
        // compares two numbers.
        int32_t bytes;
        int32_t expected;
    };
    // The division rounds down, not towards zero: index -1 in words is unit -1, hence -2 bytes,
    // where truncation would give 0. Index -33 in dwords is unit -2, hence -8 bytes, and the bit
    // meant is bit 31 there, as -64 + 31 = -33.
    const Case cases[] = {
        {"word, index -16: the word at -2", ALU_BitOffsetBytes<uint16_t>(0xFFF0), -2},
        {"word, index -1: the word at -2", ALU_BitOffsetBytes<uint16_t>(0xFFFF), -2},
        {"word, index 15: the same word", ALU_BitOffsetBytes<uint16_t>(15), 0},
        {"word, index 16: the next word", ALU_BitOffsetBytes<uint16_t>(16), 2},
        {"word, index 7FFFh", ALU_BitOffsetBytes<uint16_t>(0x7FFF), 0xFFE},
        {"dword, index -33: two dwords down", ALU_BitOffsetBytes<uint32_t>(0xFFFFFFDF), -8},
        {"dword, index 32: the next dword", ALU_BitOffsetBytes<uint32_t>(32), 4},
        {"dword, index 80000000h", ALU_BitOffsetBytes<uint32_t>(0x80000000), -0x10000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.bytes, c.expected);
    }
}

template <typename T> void CheckBitScans()
{
    const struct {
        const char* name;
        T (*mine)(T, T);
        host::Out<T> (*host)(T, T, uint32_t);
    } cases[] = {
        {"BSF", ALU_Bsf<T>, host::Bsf<T>},
        {"BSR", ALU_Bsr<T>, host::Bsr<T>},
    };
    auto values = InterestingValues<T>(17);
    // With a single bit set, BSF and BSR must agree on its position, so every result from 0 to the
    // top bit occurs. Values such as 0Fh tell them apart: 0 for BSF, 3 for BSR.
    for (unsigned bit = 0; bit < sizeof(T) * 8; ++bit)
        values.push_back(static_cast<T>(T {1} << bit));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T source : values) {
            ++n;
            // A varying destination makes it visible whether a zero source really leaves it alone.
            const T destination = static_cast<T>(Mix(n));
            const uint32_t flags_in = PrepareFlags(n, n, n & 1);
            const T result = c.mine(destination, source);
            const uint32_t flags = CurrentFlags();
            const auto expected = c.host(destination, source, flags_in);
            // Only ZF is defined; for a zero source the destination is kept.
            const T wanted = source == 0 ? destination : expected.value;
            mismatches.Check(result == wanted && ((flags ^ expected.flags) & FLAGBIT_ZF) == 0,
                [&] { return "source " + std::to_string(source); });
        }
    }
}

TEST(AluBits, BitScansMatchHost)
{
    CheckBitScans<uint16_t>();
    CheckBitScans<uint32_t>();
}

TEST(AluBits, ByteSwap)
{
    EXPECT_EQ(ALU_Bswap32(0x12345678u), 0x78563412u);
    // The argument is the whole 32-bit register, so the upper word 1234h has to survive.
    EXPECT_EQ(ALU_Bswap16(0x1234ABCDu), 0x12340000u) << "16-bit form clears the low word";
}

TEST(AluCondition, FlagsWordMatchesHostSetcc)
{
    // Every combination of the five flags the conditions read.
    for (uint32_t combo = 0; combo < 32; ++combo) {
        // Bits 0 to 4 of combo stand for CF, ZF, SF, OF and PF; combo 5, for example, sets CF and
        // SF.
        const uint32_t flags = ((combo & 1) ? FLAGBIT_CF : 0) | ((combo & 2) ? FLAGBIT_ZF : 0)
            | ((combo & 4) ? FLAGBIT_SF : 0) | ((combo & 8) ? FLAGBIT_OF : 0)
            | ((combo & 16) ? FLAGBIT_PF : 0);
        // With an empty record the flags word itself is current, so this test covers the path
        // without a pending operation.
        lazy_flag_record = {};
        reg_flags = flags | 0x2;
        for (uint32_t cc = 0; cc < 16; ++cc) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " cc " + std::to_string(cc));
            EXPECT_EQ(ALU_Condition(cc), host::Condition(cc, flags));
        }
    }
}

TEST(AluCondition, PendingOperationsMatchHostSetcc)
{
    // The conditions computed from a pending record; L, NL, LE and NLE compare
    // SF with OF, which must both be reduced to truth values first.
    Mismatches mismatches;
    for (uint32_t n = 0; n < 3000; ++n) {
        const uint32_t a = Mix(n), b = Mix(n + 12345);
        // Random stale flags: a condition that read this word instead of the pending record would
        // go wrong. SBB below also takes its incoming carry from here.
        reg_flags = (Mix(n + 7) & FLAGMASK_ARITH) | 0x2;
        lazy_flag_record = {};
        switch (n % 6) {
        case 0:
            // Equal operands come up when n is a multiple of 30, so that ZF is set often enough;
            // random dwords would hardly ever match.
            ALU_Sub<uint32_t>(a, n % 5 == 0 ? a : b);
            break;
        case 1:
            ALU_Add<uint16_t>(uint16_t(a), uint16_t(b));
            break;
        case 2:
            ALU_Sbb<uint8_t>(uint8_t(a), uint8_t(b));
            break;
        case 3:
            ALU_Shl<uint32_t>(a, b % 32);
            break;
        case 4:
            // The mask leaves 00h, 01h, 80h and 81h, whose decrements FFh, 00h, 7Fh and 80h reach
            // the sign, zero and overflow cases.
            ALU_Dec<uint8_t>(uint8_t(a & 0x81));
            break;
        default:
            ALU_Shld<uint16_t>(uint16_t(a), uint16_t(b), b % 17);
            break;
        }
        // CurrentFlags puts the record back, so the operation is still pending when ALU_Condition
        // runs below.
        const uint32_t flags = CurrentFlags();
        for (uint32_t cc = 0; cc < 16; ++cc) {
            mismatches.Check(ALU_Condition(cc) == host::Condition(cc, flags),
                [&] { return "case " + std::to_string(n) + " cc " + std::to_string(cc); });
        }
    }
}

} // namespace
