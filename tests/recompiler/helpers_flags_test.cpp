// Condition and flag-word helpers: the sixteen conditions against the host's
// SETcc for pending operations of every kind (the record left untouched), and
// STC, CLC, CMC, CLD, STD and SAHF on the flags word.
#include "recompiler/helpers_flags.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cores/alu/alu_test_util.h"
#include "cores/alu/host_reference.h"
#include "machine/cpu/lazyflags.h"
#include "recompiler/helpers_alu.h"
#include "recompiler/helpers_shift.h"

namespace {

using namespace alu_test;

using Condition = uint32_t (*)() noexcept;
// The order is that of the x86 condition codes, the low four bits of a Jcc or SETcc opcode, so an
// index here means the same as the cc handed to host::Condition. Each odd entry is the negation of
// the one before it; moving an entry would compare a helper with the wrong host condition.
constexpr Condition CONDITIONS[16]
    = {DYNREC_ConditionO, DYNREC_ConditionNO, DYNREC_ConditionB, DYNREC_ConditionNB,
        DYNREC_ConditionZ, DYNREC_ConditionNZ, DYNREC_ConditionBE, DYNREC_ConditionNBE,
        DYNREC_ConditionS, DYNREC_ConditionNS, DYNREC_ConditionP, DYNREC_ConditionNP,
        DYNREC_ConditionL, DYNREC_ConditionNL, DYNREC_ConditionLE, DYNREC_ConditionNLE};

TEST(DynrecFlagHelpers, ConditionsMatchHostAndChangeNothing)
{
    // Pending operations of different kinds and widths; each leaves the
    // flags the host computes for the same operation.
    using Pending = void (*)(uint32_t a, uint32_t b);
    const struct {
        const char* name;
        Pending run;
    } pending[] = {
        {"ADD8", [](uint32_t a, uint32_t b) { DYNREC_Add8(a, b); }},
        {"SUB16", [](uint32_t a, uint32_t b) { DYNREC_Sub16(a, b); }},
        {"CMP32", [](uint32_t a, uint32_t b) { DYNREC_Cmp32(a, b); }},
        {"SBB8", [](uint32_t a, uint32_t b) { DYNREC_Sbb8(a, b); }},
        {"TEST16", [](uint32_t a, uint32_t b) { DYNREC_Test16(a, b); }},
        {"INC32", [](uint32_t a, uint32_t) { DYNREC_Inc32(a); }},
        {"NEG8", [](uint32_t a, uint32_t) { DYNREC_Neg8(a); }},
        {"SAR16", [](uint32_t a, uint32_t b) { DYNREC_Sar16(a, b & 31); }},
        {"SHLD32", [](uint32_t a, uint32_t b) { DYNREC_Shld32(a, b, 1); }},
        {"flags word",
            [](uint32_t a, uint32_t) {
                // Bit 1 of the flags word always reads as 1 on x86, so it is set by hand beside
                // the arithmetic bits taken from a. LF_NONE then says that nothing is pending and
                // the word itself holds the answer.
                reg_flags = (a & FLAGMASK_ARITH) | 0x2;
                lazy_flag_record.op = LF_NONE;
            }},
    };
    const auto values = InterestingValues<uint32_t>(17);
    Mismatches mismatches;
    uint32_t n = 0;
    for (const auto& p : pending) {
        for (uint32_t a : values) {
            for (uint32_t b : values) {
                ++n;
                // The counter varies the state the operation starts from. That matters to SBB8,
                // which reads the carry, to INC32, which keeps it, and to SAR16 when b & 31 is 0
                // and no flag changes.
                PrepareFlags(n, n, n & 1);
                p.run(a, b);
                // Taken after the operation but before CurrentFlags, so the check below covers
                // that call as well as the sixteen conditions.
                const FlagState before = FlagState::Take();
                const uint32_t flags = CurrentFlags();
                for (uint32_t cc = 0; cc < 16; ++cc) {
                    const uint32_t got = CONDITIONS[cc]();
                    // The result has to be exactly 0 or 1; another nonzero value for a true
                    // condition counts as a mismatch.
                    mismatches.Check(
                        got == (host::Condition(cc, flags) ? 1u : 0u) && before.Unchanged(), [&] {
                            char text[96];
                            std::snprintf(text, sizeof text, "%s %x, %x: condition %u gave %u",
                                p.name, a, b, cc, got);
                            return std::string(text);
                        });
                }
            }
        }
    }
}

TEST(DynrecFlagHelpers, EqualCompareAnswersBelowOrEqual)
{
    // Equal operands give ZF = 1 with CF, SF and OF all 0, so BE and LE can only be true through
    // ZF.
    DYNREC_Cmp32(0x12345678, 0x12345678);
    EXPECT_EQ(DYNREC_ConditionBE(), 1u);
    EXPECT_EQ(DYNREC_ConditionLE(), 1u);
    EXPECT_EQ(DYNREC_ConditionNBE(), 0u);
}

TEST(DynrecFlagHelpers, CarryAndDirectionFlags)
{
    struct Case {
        const char* why;
        uint32_t (*helper)() noexcept;
        bool carry;
    };
    const Case cases[] = {
        {"STC", DYNREC_Stc, true},
        {"CLC", DYNREC_Clc, false},
        {"CMC after a carry", DYNREC_Cmc, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reg_flags = 0x2;
        DYNREC_Add8(0xFF, 0x01); // CF, ZF, AF, PF set
        // FFh + 01h leaves 00h with ZF, AF and PF set and OF and SF clear, so this is 54h. STC
        // must then end at 55h, and CLC and CMC at 54h, without losing the flags that were still
        // pending.
        const uint32_t others = CurrentFlags() & ~FLAGBIT_CF;
        c.helper();
        EXPECT_EQ(lazy_flag_record.op, uint32_t(LF_NONE)) << "the flags word is complete";
        EXPECT_EQ(reg_flags & FLAGMASK_ARITH, others | (c.carry ? FLAGBIT_CF : 0));
    }
    DYNREC_Std();
    EXPECT_TRUE(reg_flags & FLAGBIT_DF);
    // The direction is held twice, as DF in the flags word and as a signed step in cpu_state, and
    // both have to change together.
    EXPECT_EQ(cpu_state.direction, -1);
    DYNREC_Cld();
    EXPECT_FALSE(reg_flags & FLAGBIT_DF);
    EXPECT_EQ(cpu_state.direction, 1);
}

TEST(DynrecFlagHelpers, SahfKeepsThePendingOverflowAndEveryOtherBit)
{
    constexpr uint32_t KEPT = FLAGBIT_DF | FLAGBIT_IF | FLAGBIT_AC | FLAGBIT_ID;
    struct Case {
        uint8_t ah;
        uint32_t arithmetic; // CF PF AF ZF SF OF afterwards
        const char* why;
    };
    const Case cases[] = {
        {0xFF, FLAGMASK_ARITH, "AH = FFh sets the five, OF from the pending ADD"},
        {0x00, FLAGBIT_OF, "AH = 00h clears the five"},
        {0x2A, FLAGBIT_OF, "bits 1, 3 and 5 of AH are not flags"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reg_flags = KEPT | 0x2;
        // 7Fh + 01h = 80h also leaves SF and AF set and CF clear. SAHF does not write OF, so the
        // helper has to take it from this pending record before dropping the record.
        DYNREC_Add8(0x7F, 0x01); // OF = 1 pending
        // AH travels in bits 8 to 15. The 55h in AL has the bits of CF, PF, AF and ZF set, so a
        // helper reading the wrong byte would fail the AH = 00h case.
        DYNREC_Sahf(uint32_t(c.ah) << 8 | 0x55);
        EXPECT_EQ(lazy_flag_record.op, uint32_t(LF_NONE));
        EXPECT_EQ(reg_flags, KEPT | 0x2 | c.arithmetic);
    }
}

} // namespace
