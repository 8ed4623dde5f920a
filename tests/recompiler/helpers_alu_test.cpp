// ALU and sign-extension helpers against the host processor: results and the
// flags after materialising, undefined flags masked, over every byte pair and
// edge and fixed-seed words and dwords, with an operation of each kind still
// pending beforehand. The flag-free twins give the same value and leave the
// lazy record and the flags word exactly as they were.
#include "recompiler/helpers_alu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cores/alu/alu_test_util.h"
#include "cores/alu/host_reference.h"
#include "machine/cpu/lazyflags.h"

namespace {

using namespace alu_test;

// Picks the column of the three-entry helper and twin arrays: 0 for uint8_t, 1 for uint16_t, 2 for
// anything wider, which here is uint32_t.
template <typename T> constexpr unsigned WidthIndex = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;

using Binary = uint32_t (*)(uint32_t, uint32_t) noexcept;
using Unary = uint32_t (*)(uint32_t) noexcept;

// One row per operation. The function arrays carry all three widths, while the host reference is
// already fixed to T, so CheckBinary<T> uses one column of each array.
template <typename T> struct BinaryCase {
    const char* name;
    Binary helper[3];
    Binary twin[3];
    // The third argument is the flags word before the operation, which ADC and SBB need for their
    // carry in.
    host::Out<T> (*host)(T, T, uint32_t);
    bool stores;      // CMP and TEST leave the destination alone
    uint32_t defined; // flags the Intel SDM defines
};

// For each operand pair this runs the flag-setting helper, the host reference and the flag-free
// twin from the same starting flags, then compares the three. Rows are told apart only by the
// stores and defined fields.
template <typename T> void CheckBinary()
{
    constexpr uint32_t ALL = FLAGMASK_ARITH;
    constexpr uint32_t LOGIC = FLAGMASK_ARITH & ~FLAGBIT_AF; // AF undefined after logic ops
    const BinaryCase<T> cases[] = {
        {"ADD", {DYNREC_Add8, DYNREC_Add16, DYNREC_Add32},
            {DYNREC_Add8NoFlags, DYNREC_Add16NoFlags, DYNREC_Add32NoFlags}, host::Add<T>, true,
            ALL},
        {"ADC", {DYNREC_Adc8, DYNREC_Adc16, DYNREC_Adc32},
            {DYNREC_Adc8NoFlags, DYNREC_Adc16NoFlags, DYNREC_Adc32NoFlags}, host::Adc<T>, true,
            ALL},
        {"SUB", {DYNREC_Sub8, DYNREC_Sub16, DYNREC_Sub32},
            {DYNREC_Sub8NoFlags, DYNREC_Sub16NoFlags, DYNREC_Sub32NoFlags}, host::Sub<T>, true,
            ALL},
        {"SBB", {DYNREC_Sbb8, DYNREC_Sbb16, DYNREC_Sbb32},
            {DYNREC_Sbb8NoFlags, DYNREC_Sbb16NoFlags, DYNREC_Sbb32NoFlags}, host::Sbb<T>, true,
            ALL},
        {"CMP", {DYNREC_Cmp8, DYNREC_Cmp16, DYNREC_Cmp32},
            {DYNREC_Cmp8NoFlags, DYNREC_Cmp16NoFlags, DYNREC_Cmp32NoFlags}, host::Cmp<T>, false,
            ALL},
        {"XOR", {DYNREC_Xor8, DYNREC_Xor16, DYNREC_Xor32},
            {DYNREC_Xor8NoFlags, DYNREC_Xor16NoFlags, DYNREC_Xor32NoFlags}, host::Xor<T>, true,
            LOGIC},
        {"AND", {DYNREC_And8, DYNREC_And16, DYNREC_And32},
            {DYNREC_And8NoFlags, DYNREC_And16NoFlags, DYNREC_And32NoFlags}, host::And<T>, true,
            LOGIC},
        {"OR", {DYNREC_Or8, DYNREC_Or16, DYNREC_Or32},
            {DYNREC_Or8NoFlags, DYNREC_Or16NoFlags, DYNREC_Or32NoFlags}, host::Or<T>, true, LOGIC},
        {"TEST", {DYNREC_Test8, DYNREC_Test16, DYNREC_Test32},
            {DYNREC_Test8NoFlags, DYNREC_Test16NoFlags, DYNREC_Test32NoFlags}, host::Test<T>, false,
            LOGIC},
    };
    constexpr unsigned w = WidthIndex<T>;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (const auto& [a, b] : OperandPairs<T>()) {
            ++n;
            // The arguments change with every pair and the last one alternates 1, 0, 1, 0, so the
            // starting flag state varies along the run. The returned word is what the host
            // reference starts from.
            const uint32_t flags_in = PrepareFlags(n, n * 7, n & 1);
            // Must be taken after PrepareFlags and before the helper, because the helper replaces
            // the pending operation that the twin has to see as well.
            const FlagState before = FlagState::Take();
            // Upper argument bits are garbage the helper must ignore.
            const uint32_t result = c.helper[w](a | ~kMask<T>, b | (0xA5A5A5A5u & ~kMask<T>));
            // Read before Restore below, which would discard the state the helper left.
            const uint32_t flags = CurrentFlags();
            const auto expected = c.host(a, b, flags_in);
            // For CMP and TEST the helper's return value is ignored and the untouched first
            // operand stands in, so the host reference must report a as its value too.
            const T stored = c.stores ? T(result) : a;
            // Puts the pending operation back, so that ADC and SBB twins take the same carry in as
            // the helper did.
            before.Restore();
            const uint32_t twin = c.twin[w](a, b);
            // Both values are cut to T, so bits above the operand width may differ between helper
            // and twin.
            const bool twin_ok = before.Unchanged() && (!c.stores || T(twin) == T(result));
            // The XOR leaves a 1 for each flag that differs, and the mask drops the undefined
            // ones. For a logic row, a difference in AF alone gives 0 and passes.
            mismatches.Check(
                stored == expected.value && ((flags ^ expected.flags) & c.defined) == 0 && twin_ok,
                [&] {
                    char text[160];
                    std::snprintf(text, sizeof text,
                        "%u-bit %x, %x flags in %03x: got %x flags %03x, host %x flags %03x, "
                        "twin %x%s",
                        unsigned(sizeof(T) * 8), unsigned(a), unsigned(b), flags_in,
                        unsigned(stored), flags & c.defined, unsigned(expected.value),
                        expected.flags & c.defined, unsigned(T(twin)),
                        before.Unchanged() ? "" : " changed the flags");
                    return std::string(text);
                });
        }
    }
}

TEST(DynrecAluHelpers, TwoOperandOperationsMatchHost)
{
    CheckBinary<uint8_t>();
    CheckBinary<uint16_t>();
    CheckBinary<uint32_t>();
}

// Same scheme as CheckBinary, but each value is tried under six starting states, and all flags are
// compared because no row has undefined ones.
template <typename T> void CheckUnary()
{
    const struct {
        const char* name;
        Unary helper[3];
        Unary twin[3]; // none for NOT
        host::Out<T> (*host)(T, uint32_t);
    } cases[] = {
        {"INC", {DYNREC_Inc8, DYNREC_Inc16, DYNREC_Inc32},
            {DYNREC_Inc8NoFlags, DYNREC_Inc16NoFlags, DYNREC_Inc32NoFlags}, host::Inc<T>},
        {"DEC", {DYNREC_Dec8, DYNREC_Dec16, DYNREC_Dec32},
            {DYNREC_Dec8NoFlags, DYNREC_Dec16NoFlags, DYNREC_Dec32NoFlags}, host::Dec<T>},
        {"NEG", {DYNREC_Neg8, DYNREC_Neg16, DYNREC_Neg32},
            {DYNREC_Neg8NoFlags, DYNREC_Neg16NoFlags, DYNREC_Neg32NoFlags}, host::Neg<T>},
        {"NOT", {DYNREC_Not8, DYNREC_Not16, DYNREC_Not32}, {}, host::Not<T>},
    };
    constexpr unsigned w = WidthIndex<T>;
    std::vector<T> values = InterestingValues<T>(3);
    // Bytes are few enough to test completely, so the selected values are replaced by all 256.
    if constexpr (sizeof(T) == 1) {
        values.clear();
        // The counter is wider than a byte because a uint8_t could never reach 256 and the loop
        // would not end.
        for (uint32_t v = 0; v < 256; ++v)
            values.push_back(T(v));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T a : values) {
            for (uint32_t variant = 0; variant < 6; ++variant) {
                ++n;
                // The variant picks the starting state while n keeps counting across values, so
                // one variant does not repeat the same second argument.
                const uint32_t flags_in = PrepareFlags(variant, n, variant & 1);
                const FlagState before = FlagState::Take();
                const T result = T(c.helper[w](a));
                const uint32_t flags = CurrentFlags(); // INC and DEC keep CF, NOT all
                const auto expected = c.host(a, flags_in);
                bool twin_ok = true;
                // The empty initialiser in the NOT row leaves null pointers, so that row skips the
                // twin and twin_ok stays true.
                if (c.twin[w]) {
                    before.Restore();
                    twin_ok = T(c.twin[w](a)) == result && before.Unchanged();
                }
                // Only the host flags are masked. CurrentFlags must therefore return nothing
                // outside 0x8D5, or the comparison fails.
                mismatches.Check(
                    result == expected.value && flags == (expected.flags & 0x8D5) && twin_ok, [&] {
                        char text[128];
                        std::snprintf(text, sizeof text,
                            "%u-bit %x flags in %03x: got %x flags %03x, host %x flags %03x",
                            unsigned(sizeof(T) * 8), unsigned(a), flags_in, unsigned(result), flags,
                            unsigned(expected.value), expected.flags & 0x8D5);
                        return std::string(text);
                    });
            }
        }
    }
}

TEST(DynrecAluHelpers, OneOperandOperationsMatchHost)
{
    CheckUnary<uint8_t>();
    CheckUnary<uint16_t>();
    CheckUnary<uint32_t>();
}

TEST(DynrecAluHelpers, IncKeepsTheCarryOfTheOperationItReplaces)
{
    // A pending 8-bit ADD FFh + 1 carried; INC AL of FFh gives 0 and keeps it.
    lazy_flag_record = {};
    // Bit 0, the carry, is clear here, so a carry seen later can only come from the pending ADD.
    reg_flags = 0x2;
    DYNREC_Add8(0xFF, 0x01);
    // INC does not write CF, so the helper has to save the carry of the pending ADD before its own
    // record replaces it.
    EXPECT_EQ(DYNREC_Inc8(0xFF) & 0xFF, 0u);
    EXPECT_EQ(lazy_flag_record.op, uint32_t(LF_INC8));
    EXPECT_EQ(lazy_flag_record.result & 0xFF, 0u);
    // CF comes from the ADD and ZF from the INC, and both must be set.
    EXPECT_EQ(CurrentFlags() & (FLAGBIT_CF | FLAGBIT_ZF), FLAGBIT_CF | FLAGBIT_ZF);

    // ADC after it adds that carry in both forms; only one records it.
    const uint32_t carry_in_before = lazy_flag_record.carry_in = 7;
    // 10h + 20h + 1 = 31h; a lost carry would give 30h. The twin goes first because the recording
    // form replaces the flags, and its own sum does not carry.
    EXPECT_EQ(DYNREC_Adc16NoFlags(0x10, 0x20), 0x31u);
    // The 7 is neither 0 nor 1, so a carry written by the twin would show.
    EXPECT_EQ(lazy_flag_record.carry_in, carry_in_before);
    EXPECT_EQ(DYNREC_Adc16(0x10, 0x20), 0x31u);
    EXPECT_EQ(lazy_flag_record.carry_in, 1u);
}

TEST(DynrecAluHelpers, SignExtensions)
{
    struct Case {
        uint32_t (*helper)(uint32_t) noexcept;
        uint32_t argument;
        uint32_t result;
        // CBW and CWD yield 16 bits, so only the low half of their return value is compared.
        uint32_t mask;
        const char* why;
    };
    // Each helper gets one argument with the sign bit set and one with it clear. CWD and CDQ
    // return just the upper half, all ones or all zeros, not the widened value.
    const Case cases[] = {
        {DYNREC_Cbw, 0x1280, 0xFF80, 0xFFFF, "CBW of 80h"},
        {DYNREC_Cbw, 0xFF7F, 0x007F, 0xFFFF, "CBW of 7Fh ignores AH"},
        {DYNREC_Cwde, 0x12348000, 0xFFFF8000, 0xFFFFFFFF, "CWDE of 8000h"},
        {DYNREC_Cwde, 0xFFFF7FFF, 0x00007FFF, 0xFFFFFFFF, "CWDE of 7FFFh"},
        {DYNREC_Cwd, 0x8000, 0xFFFF, 0xFFFF, "CWD of 8000h"},
        {DYNREC_Cwd, 0xFFFF7FFF, 0x0000, 0xFFFF, "CWD of 7FFFh"},
        {DYNREC_Cdq, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, "CDQ of 80000000h"},
        {DYNREC_Cdq, 0x7FFFFFFF, 0, 0xFFFFFFFF, "CDQ of 7FFFFFFFh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        lazy_flag_record = {};
        // 1 - 2 borrows, leaving a pending operation with CF and SF set, so the check is not made
        // against an empty record.
        DYNREC_Sub8(1, 2);
        const FlagState before = FlagState::Take();
        EXPECT_EQ(c.helper(c.argument) & c.mask, c.result);
        EXPECT_TRUE(before.Unchanged()) << "no flag changes";
    }
}

} // namespace
