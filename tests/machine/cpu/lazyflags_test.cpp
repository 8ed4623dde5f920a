// The lazy flag record: every LazyFlagOp at every width, written as the
// instruction writers write it (high bits stale), read through each getter and
// the materialisers, compared with the flags the host processor produces.
#include "machine/cpu/lazyflags.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cores/alu/host_reference.h"
#include "machine/cpu/registers.h"

namespace {

// A fixed bijective bit mixer, so each run sees the same operands and a failing case can be
// repeated. Zero maps to zero.
constexpr uint32_t Mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

enum class Family {
    Add,
    Or,
    Adc,
    Sbb,
    And,
    Sub,
    Xor,
    Cmp,
    Inc,
    Dec,
    Test,
    Shl,
    Shr,
    Sar,
    Neg,
    Shld,
    Shrd
};

// A flag whose bit is clear in `defined` may differ from the host without failing the test.
struct Expected {
    uint32_t flags;   // host flags
    uint32_t defined; // the flags the Intel SDM defines for these operands
};

// Runs the instruction on the host at width T and fills the record the way the
// writer of `op` does, with garbage above the operation's width.
template <typename T>
Expected RunAndRecord(
    Family family, LazyFlagOp op, uint32_t a32, uint32_t b32, bool carry, uint32_t garbage)
{
    constexpr uint32_t W = sizeof(T) * 8;
    const T a = static_cast<T>(a32), b = static_cast<T>(b32);
    // The garbage lands just above the operand: at width 8, garbage 1 gives 100h. Shifting a
    // 32-bit value by 32 is undefined in C++, and a 32-bit operand has no spare high bits, so that
    // width gets 0.
    const uint32_t stale = W == 32 ? 0 : garbage << W;
    // The host instruction and the emulated flags word start from the same flags. ADC and SBB
    // consume this CF, while INC and DEC pass it through, so a getter that falls back to
    // `reg_flags` for CF must find the value the host was given.
    const uint32_t flags_in
        = (Mix(garbage) & FLAGMASK_ARITH & ~FLAGBIT_CF) | (carry ? FLAGBIT_CF : 0);
    reg_flags = flags_in | 0x2;
    LazyFlagRecord& r = lazy_flag_record;
    r.op = op;
    r.carry_in = 0;
    // Puts the same stale bits on both operands and the result, so a getter that forgets to narrow
    // any of them to the operation's width can give a wrong answer.
    auto two = [&](host::Out<T> out, uint32_t defined) {
        r.operand1 = a | stale;
        r.operand2 = b | stale;
        r.result = out.value | stale;
        return Expected {out.flags, defined};
    };
    // AF is undefined after OR, AND, XOR and TEST, so the logic mask leaves it out.
    constexpr uint32_t all = FLAGMASK_ARITH, logic = FLAGMASK_ARITH & ~FLAGBIT_AF;
    // Shift counts as the writers record them: 1-31, SAR clamped to the width.
    uint32_t count = b32 % 31 + 1;
    // Captures `count` by reference, so it must be called after the case below has clamped or
    // reduced the count. OF is defined only for a count of 1, and for SHL and SHR the CF is
    // undefined once the count reaches the width. SHL8 by 9 therefore drops AF, OF and CF, while
    // SHL32 keeps CF because its count stops at 31.
    auto shift_defined = [&](bool cf_limited) {
        uint32_t d = all & ~FLAGBIT_AF;
        if (count != 1)
            d &= ~FLAGBIT_OF;
        if (cf_limited && count >= W)
            d &= ~FLAGBIT_CF;
        return d;
    };
    switch (family) {
    case Family::Add:
        return two(host::Add<T>(a, b, flags_in), all);
    case Family::Or:
        return two(host::Or<T>(a, b, flags_in), logic);
    case Family::And:
        return two(host::And<T>(a, b, flags_in), logic);
    case Family::Xor:
        return two(host::Xor<T>(a, b, flags_in), logic);
    case Family::Sub:
        return two(host::Sub<T>(a, b, flags_in), all);
    case Family::Adc:
        // Operands and result alone can't always tell whether a carry occurred: with operand FFh
        // and carry-in 1 the 8-bit result equals the first operand, just as it does when adding 0.
        // The record therefore carries the incoming CF too.
        r.carry_in = carry;
        return two(host::Adc<T>(a, b, flags_in), all);
    case Family::Sbb:
        r.carry_in = carry;
        return two(host::Sbb<T>(a, b, flags_in), all);
    case Family::Cmp: {
        const auto out = host::Cmp<T>(a, b, flags_in);
        // CMP stores no result, but the record needs the difference to derive flags from, so it is
        // computed here. The cast drops the high bits that integer promotion adds for narrow
        // types.
        return two({static_cast<T>(a - b), out.flags}, all);
    }
    case Family::Test: {
        const auto out = host::Test<T>(a, b, flags_in);
        // As with CMP, the record takes a value that the instruction itself discards, here the AND
        // of the operands.
        return two({static_cast<T>(a & b), out.flags}, logic);
    }
    case Family::Inc:
    case Family::Dec:
    case Family::Neg: {
        // INC and DEC leave CF as it was, so the host output holds the CF from `flags_in`. CF
        // still counts as defined, which makes the getter prove that it preserves the old carry.
        // NEG sets its own CF.
        const auto out = family == Family::Inc ? host::Inc<T>(a, flags_in)
            : family == Family::Dec            ? host::Dec<T>(a, flags_in)
                                               : host::Neg<T>(a, flags_in);
        r.operand1 = a | stale;
        r.operand2 = garbage; // not written by these writers
        r.result = out.value | stale;
        return {out.flags, all};
    }
    case Family::Shl:
    case Family::Shr:
    case Family::Sar: {
        // Beyond the width, SAR only keeps shifting in copies of the sign, so the clamp changes
        // neither result nor CF: SAR8 by 20 becomes SAR8 by 8, and both leave CF equal to the sign
        // bit. That is why CF stays defined for SAR at every count.
        if (family == Family::Sar && count > W)
            count = W;
        const auto out = family == Family::Shl ? host::Shl<T>(a, uint8_t(count), flags_in)
            : family == Family::Shr            ? host::Shr<T>(a, uint8_t(count), flags_in)
                                               : host::Sar<T>(a, uint8_t(count), flags_in);
        r.operand1 = a | stale;
        // The count is recorded without stale bits, unlike the operands above and below it.
        r.operand2 = count;
        r.result = out.value | stale;
        return {out.flags, shift_defined(family != Family::Sar)};
    }
    case Family::Shld:
    case Family::Shrd: {
        // An empty `Expected` has no defined flags, so no flag would be compared. The table below
        // has no 8-bit row for these families.
        if constexpr (W == 8) {
            return {}; // no byte form
        }
        // Maps 1-31 onto 1-16: 16 becomes 1, and 31 becomes 16.
        if (W == 16)
            count = count % 16 + 1; // beyond 16 the host result is undefined
        const auto out = family == Family::Shld ? host::Shld<T>(a, b, uint8_t(count), flags_in)
                                                : host::Shrd<T>(a, b, uint8_t(count), flags_in);
        // The 16-bit forms record destination and source as one 32-bit value, in the order the
        // shift moves through them. SHLD has the destination on top, so the last bit out is bit 32
        // - count; SHRD has it at the bottom, so that bit is count - 1. The 32-bit forms record
        // only the destination, since both operands would not fit.
        if constexpr (W == 16)
            r.operand1 = family == Family::Shld ? (uint32_t(a) << 16) | b : (uint32_t(b) << 16) | a;
        else
            r.operand1 = a;
        r.operand2 = count;
        r.result = out.value | stale;
        return {out.flags, shift_defined(false)};
    }
    }
    // Reached only if `family` holds no listed enumerator.
    return {};
}

// `width` is in bits and has to agree with the width in the name of `op`, because it selects the
// host operand type. A mismatch would compare flags of two different widths.
struct OpCase {
    LazyFlagOp op;
    Family family;
    unsigned width;
};

// Only operations listed here are compared with the host, so a new `LazyFlagOp` needs a row of its
// own. LF_NONE is absent because it describes no instruction; the tests further down cover it.
constexpr OpCase kOps[] = {
    {LF_ADD8, Family::Add, 8},
    {LF_ADD16, Family::Add, 16},
    {LF_ADD32, Family::Add, 32},
    {LF_OR8, Family::Or, 8},
    {LF_OR16, Family::Or, 16},
    {LF_OR32, Family::Or, 32},
    {LF_ADC8, Family::Adc, 8},
    {LF_ADC16, Family::Adc, 16},
    {LF_ADC32, Family::Adc, 32},
    {LF_SBB8, Family::Sbb, 8},
    {LF_SBB16, Family::Sbb, 16},
    {LF_SBB32, Family::Sbb, 32},
    {LF_AND8, Family::And, 8},
    {LF_AND16, Family::And, 16},
    {LF_AND32, Family::And, 32},
    {LF_SUB8, Family::Sub, 8},
    {LF_SUB16, Family::Sub, 16},
    {LF_SUB32, Family::Sub, 32},
    {LF_XOR8, Family::Xor, 8},
    {LF_XOR16, Family::Xor, 16},
    {LF_XOR32, Family::Xor, 32},
    {LF_CMP8, Family::Cmp, 8},
    {LF_CMP16, Family::Cmp, 16},
    {LF_CMP32, Family::Cmp, 32},
    {LF_INC8, Family::Inc, 8},
    {LF_INC16, Family::Inc, 16},
    {LF_INC32, Family::Inc, 32},
    {LF_DEC8, Family::Dec, 8},
    {LF_DEC16, Family::Dec, 16},
    {LF_DEC32, Family::Dec, 32},
    {LF_TEST8, Family::Test, 8},
    {LF_TEST16, Family::Test, 16},
    {LF_TEST32, Family::Test, 32},
    {LF_SHL8, Family::Shl, 8},
    {LF_SHL16, Family::Shl, 16},
    {LF_SHL32, Family::Shl, 32},
    {LF_SHR8, Family::Shr, 8},
    {LF_SHR16, Family::Shr, 16},
    {LF_SHR32, Family::Shr, 32},
    {LF_SAR8, Family::Sar, 8},
    {LF_SAR16, Family::Sar, 16},
    {LF_SAR32, Family::Sar, 32},
    {LF_NEG8, Family::Neg, 8},
    {LF_NEG16, Family::Neg, 16},
    {LF_NEG32, Family::Neg, 32},
    {LF_SHLD16, Family::Shld, 16},
    {LF_SHLD32, Family::Shld, 32},
    {LF_SHRD16, Family::Shrd, 16},
    {LF_SHRD32, Family::Shrd, 32},
};

// Turns the run-time width into the template argument. The default branch takes 32, so any width
// other than 8 or 16 runs as a 32-bit operation.
Expected RunAndRecordAtWidth(const OpCase& c, uint32_t a, uint32_t b, bool carry, uint32_t garbage)
{
    switch (c.width) {
    case 8:
        return RunAndRecord<uint8_t>(c.family, c.op, a, b, carry, garbage);
    case 16:
        return RunAndRecord<uint16_t>(c.family, c.op, a, b, carry, garbage);
    default:
        return RunAndRecord<uint32_t>(c.family, c.op, a, b, carry, garbage);
    }
}

// Operands that hit the edges of every width, then seeded random ones.
uint32_t Operand(uint32_t n, uint32_t salt)
{
    static constexpr uint32_t edges[] = {
        0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0F};
    constexpr uint32_t count = sizeof edges / sizeof edges[0];
    // The first 144 values of n walk through every ordered pair of the 12 edges, the first operand
    // changing fastest. For example, n = 15 gives edges[3] = 80h for salt 0 and edges[1] = 1 for
    // salt 1.
    if (n < count * count)
        return salt == 0 ? edges[n % count] : edges[n / count];
    // Doubling n keeps the two salts on separate inputs: n = 144 mixes 288 for one operand and 289
    // for the other.
    return Mix(n * 2 + salt);
}

// For each table row and operand pair, the order matters: run the host and fill the record, read
// the getters, then materialise. Materialising ends the pending state, so getters called after it
// would read the flags word instead of the record.
TEST(LazyFlags, GettersAndMaterializeMatchHostForEveryOperation)
{
    const struct {
        const char* name;
        bool (*getter)();
        uint32_t bit;
    } getters[] = {
        {"Carry", LAZYFLAGS_Carry, FLAGBIT_CF},
        {"Parity", LAZYFLAGS_Parity, FLAGBIT_PF},
        {"Adjust", LAZYFLAGS_Adjust, FLAGBIT_AF},
        {"Zero", LAZYFLAGS_Zero, FLAGBIT_ZF},
        {"Sign", LAZYFLAGS_Sign, FLAGBIT_SF},
        {"Overflow", LAZYFLAGS_Overflow, FLAGBIT_OF},
    };
    for (const auto& c : kOps) {
        SCOPED_TRACE("LazyFlagOp " + std::to_string(c.op));
        uint32_t failures = 0;
        // Stops after four failing operand sets per operation, so one broken operation does not
        // flood the log or hide the others.
        for (uint32_t n = 0; n < 3000 && failures < 4; ++n) {
            const uint32_t a = Operand(n, 0), b = Operand(n, 1);
            const bool carry = n & 1;
            // Setting bit 0 guarantees that the stale part is nonzero at widths 8 and 16, whatever
            // the mixer returns.
            const uint32_t garbage = Mix(n + 99) | 1;
            const Expected expected = RunAndRecordAtWidth(c, a, b, carry, garbage);
            // Both globals are saved because the first materialiser overwrites them, and the
            // second one must start from the identical state.
            const LazyFlagRecord recorded = lazy_flag_record;
            const uint32_t flags_word = reg_flags;
            std::string errors;
            for (const auto& g : getters) {
                // Flags that are undefined for these operands are skipped, since the host's choice
                // for them is no standard to hold the getters to.
                if ((expected.defined & g.bit) && g.getter() != ((expected.flags & g.bit) != 0))
                    errors += std::string(" ") + g.name;
            }
            EXPECT_EQ(lazy_flag_record.op, recorded.op) << "getters change nothing";
            const uint32_t materialized = LAZYFLAGS_Materialize();
            // XOR marks the differing bits, and the mask keeps those that count.
            if (((materialized ^ expected.flags) & expected.defined) != 0)
                errors += " Materialize";
            // The return value must equal the stored flags word, and the record must be marked as
            // consumed. Otherwise a later read would derive flags from the old operation again.
            if (materialized != reg_flags || lazy_flag_record.op != LF_NONE)
                errors += " Materialize-state";
            if ((materialized & ~FLAGMASK_ARITH) != (flags_word & ~FLAGMASK_ARITH))
                errors += " Materialize-other-bits";
            // The same record once more through the variant that keeps CF/OF.
            lazy_flag_record = recorded;
            reg_flags = flags_word;
            LAZYFLAGS_MaterializeExceptCarryOverflow();
            // These two bits must keep their values from before the call, even where the recorded
            // operation would give others; the remaining defined flags must still match the host.
            constexpr uint32_t kept = FLAGBIT_CF | FLAGBIT_OF;
            if ((reg_flags & kept) != (flags_word & kept)
                || ((reg_flags ^ expected.flags) & expected.defined & ~kept) != 0
                || lazy_flag_record.op != LF_NONE)
                errors += " MaterializeExceptCarryOverflow";
            if (!errors.empty()) {
                ++failures;
                ADD_FAILURE() << "operands " << a << ", " << b << " carry " << carry << ":"
                              << errors;
            }
        }
    }
}

// These expectations are worked out by hand, so they hold independently of the host comparison and
// include states that no instruction writer produces.
TEST(LazyFlags, WorkedCases)
{
    constexpr int X = -1; // not checked
    struct Case {
        const char* why;
        LazyFlagRecord record;
        uint32_t flags_word;
        int cf, af, zf, sf, of;
    };
    // Records list operand1, operand2, result, op and carry_in. In the SBB8 case 5 - FFh - 1 is 5
    // - 256, which leaves 5 again but borrows, so CF is 1 although the result equals the first
    // operand. In the ADD16 case only the low halves count: FFFFh + 1 gives 0 with CF, AF and ZF
    // set, while the high half ABCDh of the result must not clear ZF.
    const Case cases[] = {
        {"SHR8 of 80h by 1", {0x80, 1, 0x40, LF_SHR8, 0}, 0, 0, 1, 0, 0, 1},
        {"SBB8 5 - FFh - 1 = 5 borrows", {5, 0xFF, 5, LF_SBB8, 1}, 0, 1, X, 0, 0, X},
        {"ADC8 x + FFh + 1 = x carries", {0x42, 0xFF, 0x42, LF_ADC8, 1}, 0, 1, X, 0, 0, X},
        {"INC8 to 80h keeps CF", {0x7F, 0, 0x80, LF_INC8, 0}, FLAGBIT_CF, 1, 1, 0, 1, 1},
        {"DEC8 to 7Fh keeps CF clear", {0x80, 0, 0x7F, LF_DEC8, 0}, 0, 0, 1, 0, 0, 1},
        {"SHL8 by 9: CF 0", {0xFF, 9, 0x00, LF_SHL8, 0}, 0, 0, 1, 1, 0, X},
        {"SHL8 by 8: CF = bit 0", {0x01, 8, 0x00, LF_SHL8, 0}, 0, 1, 1, 1, 0, X},
        {"SHL16 by 17: CF 0", {0xFFFF, 17, 0x0000, LF_SHL16, 0}, 0, 0, 1, 1, 0, X},
        {"SAR8 of 80h by 9: CF is the sign", {0x80, 9, 0xFF, LF_SAR8, 0}, 0, 1, 1, 0, 1, 0},
        {"NEG8 of 0", {0, 0, 0, LF_NEG8, 0}, 0, 0, 0, 1, 0, 0},
        {"NEG32 of 80000000h", {0x80000000, 0, 0x80000000, LF_NEG32, 0}, 0, 1, 0, 0, 1, 1},
        {"ADD16 with zero low half, stale high half", {0x1FFFF, 0x20001, 0xABCD0000, LF_ADD16, 0},
            0, 1, 1, 1, 0, 0},
        {"LF_NONE reads the flags word", {0, 0, 0, LF_NONE, 0}, FLAGBIT_ZF | FLAGBIT_OF, 0, 0, 1, 0,
            1},
        {"a value never recorded reads the flags word", {0xFF, 0xFF, 0, 50, 0},
            FLAGBIT_CF | FLAGBIT_SF, 1, 0, 0, 1, 0},
        {"SHLD16 by 1 from 4000h:0000h: OF from the destination",
            {0x40000000, 1, 0x8000, LF_SHLD16, 0}, 0, 0, 0, 0, 1, 1},
        {"SHRD16 by 1 from 0000h:8000h: OF from the destination",
            {0x00008000, 1, 0x4000, LF_SHRD16, 0}, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        lazy_flag_record = c.record;
        reg_flags = c.flags_word | 0x2;
        const struct {
            int expected;
            bool (*getter)();
            const char* name;
        } flags[] = {{c.cf, LAZYFLAGS_Carry, "CF"}, {c.af, LAZYFLAGS_Adjust, "AF"},
            {c.zf, LAZYFLAGS_Zero, "ZF"}, {c.sf, LAZYFLAGS_Sign, "SF"},
            {c.of, LAZYFLAGS_Overflow, "OF"}};
        for (const auto& f : flags) {
            if (f.expected != X) {
                EXPECT_EQ(f.getter(), f.expected != 0) << f.name;
            }
        }
    }
}

// The leftover result of 0 and carry_in of 1 are bait: if they were used, ZF would appear in the
// flags word. With LF_NONE both materialisers must leave it as it is.
TEST(LazyFlags, MaterializeWithNothingPendingChangesNothing)
{
    lazy_flag_record = {0x12, 0x34, 0, LF_NONE, 1};
    reg_flags = 0x2 | FLAGBIT_IF | FLAGBIT_CF | FLAGBIT_SF;
    EXPECT_EQ(LAZYFLAGS_Materialize(), 0x2 | FLAGBIT_IF | FLAGBIT_CF | FLAGBIT_SF);
    LAZYFLAGS_MaterializeExceptCarryOverflow();
    EXPECT_EQ(reg_flags, 0x2 | FLAGBIT_IF | FLAGBIT_CF | FLAGBIT_SF);
    EXPECT_EQ(lazy_flag_record.op, LF_NONE);
}

TEST(LazyFlags, MaterializeKeepsTheOtherFlagsBits)
{
    // ADD8 FFh + 1: CF, ZF, AF, PF set; the system bits must survive.
    constexpr uint32_t system
        = 0x2 | FLAGBIT_TF | FLAGBIT_IF | FLAGBIT_DF | FLAGBIT_IOPL | FLAGBIT_NT | FLAGBIT_AC;
    lazy_flag_record = {0xFF, 0x01, 0x00, LF_ADD8, 0};
    // SF and OF are left over from earlier and do not belong to the addition, so materialising
    // must clear them as well as set the new flags.
    reg_flags = system | FLAGBIT_SF | FLAGBIT_OF;
    EXPECT_EQ(LAZYFLAGS_Materialize(), system | FLAGBIT_CF | FLAGBIT_ZF | FLAGBIT_AF | FLAGBIT_PF);
}

// The pending FFh + 1 would give CF set and SF clear. After the discard the getters report the
// opposite, which shows that they read the flags word and not the dropped record.
TEST(LazyFlags, DiscardTakesTheFlagsWordAsCurrent)
{
    lazy_flag_record = {0xFF, 0x01, 0x00, LF_ADD8, 0};
    reg_flags = 0x2 | FLAGBIT_SF;
    LAZYFLAGS_Discard();
    EXPECT_EQ(lazy_flag_record.op, LF_NONE);
    EXPECT_EQ(reg_flags, 0x2 | FLAGBIT_SF);
    EXPECT_FALSE(LAZYFLAGS_Carry());
    EXPECT_TRUE(LAZYFLAGS_Sign());
}

// Entries hold 4, the position of PF in the flags word, rather than 1, so they can be merged in
// without a shift. 96h has four 1 bits and yields 4; 07h has three and yields 0.
TEST(LazyFlags, ParityTableHoldsThePfBit)
{
    // Intel SDM vol. 1, 3.4.3.1: PF is set for an even number of 1 bits.
    const struct {
        uint8_t byte;
        uint16_t entry;
    } cases[] = {{0x00, 4}, {0x01, 0}, {0x03, 4}, {0x07, 0}, {0x80, 0}, {0xFF, 4}, {0x96, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(parity_table[c.byte], c.entry);
    }
}

} // namespace
