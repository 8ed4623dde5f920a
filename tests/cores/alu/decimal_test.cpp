// DAA, DAS, AAA, AAS, AAM and AAD against the host processor (run in 32-bit
// compatibility mode, where these instructions exist), then the flags this
// emulator settles where the manuals leave them undefined.
#include "cores/alu/decimal.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "alu_test_util.h"
#include "cores/alu/arith.h"
#include "host_reference.h"
#include "machine/cpu/lazyflags.h"

namespace {

using namespace alu_test;

// Intel SDM vol. 2: DAA/DAS define all but OF; AAA/AAS only CF and AF;
// AAM/AAD only SF, ZF and PF.
constexpr uint32_t kDaaFlags = FLAGMASK_ARITH & ~FLAGBIT_OF;
constexpr uint32_t kAaaFlags = FLAGBIT_CF | FLAGBIT_AF;
constexpr uint32_t kAamFlags = FLAGBIT_SF | FLAGBIT_ZF | FLAGBIT_PF;

// Incoming state `state`: 0-3 the flags word current with each CF/AF pair,
// 4-7 an earlier operation pending in the record.
uint32_t PrepareDecimalFlags(uint32_t state, uint32_t seed)
{
    // Bit 0 of state is CF and bit 1 is AF, so state 2 means AF alone. The other four flags are
    // random.
    if (state < 4) {
        lazy_flag_record = {};
        reg_flags = (Mix(seed) & FLAGMASK_ARITH & ~(FLAGBIT_CF | FLAGBIT_AF))
            | ((state & 1) ? FLAGBIT_CF : 0) | ((state & 2) ? FLAGBIT_AF : 0) | 0x2;
        return reg_flags & FLAGMASK_ARITH;
    }
    // States 4 and 6 leave a SUB pending and 5 and 7 a SHR, with CF clear for 4 and 5 and set for
    // 6 and 7. AF is whatever that operation gives.
    return PrepareFlags(state % 2 + 1, seed, state & 2);
}

// Skipping in SetUp keeps the test body from running, so m_host.Run is not reached on a host that
// lacks 32-bit support.
class AluDecimal : public testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Available())
            GTEST_SKIP() << "the host cannot run 32-bit code (no low memory or no 32-bit code "
                            "selector), so there is no reference for these instructions";
    }
    host::HostDecimal m_host;
};

TEST_F(AluDecimal, MatchesHost)
{
    // The lambdas give instructions with and without an immediate one signature. AAM with base 0
    // has no row because the processor raises a divide error for it; AamByZeroChangesNothing
    // handles that case.
    const struct {
        const char* name;
        uint8_t opcode, immediate;
        void (*mine)(uint8_t immediate);
        uint32_t defined;
    } cases[] = {
        {"DAA", 0x27, 0, [](uint8_t) { ALU_Daa(); }, kDaaFlags},
        {"DAS", 0x2F, 0, [](uint8_t) { ALU_Das(); }, kDaaFlags},
        {"AAA", 0x37, 0, [](uint8_t) { ALU_Aaa(); }, kAaaFlags},
        {"AAS", 0x3F, 0, [](uint8_t) { ALU_Aas(); }, kAaaFlags},
        {"AAM 10", 0xD4, 10, [](uint8_t i) { (void)ALU_Aam(i); }, kAamFlags},
        {"AAM 7", 0xD4, 7, [](uint8_t i) { (void)ALU_Aam(i); }, kAamFlags},
        {"AAD 10", 0xD5, 10, [](uint8_t i) { ALU_Aad(i); }, kAamFlags},
        {"AAD 0", 0xD5, 0, [](uint8_t i) { ALU_Aad(i); }, kAamFlags},
        {"AAD FFh", 0xD5, 0xFF, [](uint8_t i) { ALU_Aad(i); }, kAamFlags},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (uint32_t al = 0; al < 256; ++al) {
            for (uint32_t ah : {0x00u, 0x01u, 0x7Fu, 0xFFu}) {
                // Four values of AH and eight flag states for each AL make 256 * 4 * 8 = 8192
                // cases per row.
                for (uint32_t state = 0; state < 8; ++state) {
                    ++n;
                    const uint32_t flags_in = PrepareDecimalFlags(state, n);
                    // The upper half is not zero and the whole of EAX is compared below, so an
                    // instruction that disturbs more than AX is noticed.
                    const uint32_t eax = 0x12340000u | (ah << 8) | al;
                    reg_eax = eax;
                    c.mine(c.immediate);
                    // Taken before the comparison because the result may be in the flags word or
                    // still pending.
                    const uint32_t flags = CurrentFlags();
                    const auto expected = m_host.Run(c.opcode, c.immediate, eax, flags_in);
                    mismatches.Check(
                        reg_eax == expected.value && ((flags ^ expected.flags) & c.defined) == 0,
                        [&] {
                            char text[128];
                            std::snprintf(text, sizeof text,
                                "AX=%04x flags in %03x: got %04x flags "
                                "%03x, host %04x flags %03x",
                                eax & 0xFFFF, flags_in, reg_eax & 0xFFFF, flags & c.defined,
                                expected.value & 0xFFFF, expected.flags & c.defined);
                            return std::string(text);
                        });
                }
            }
        }
    }
}

TEST(AluDecimalRules, WorkedCases)
{
    constexpr int X = -1; // not checked
    // The outgoing flags are int rather than bool to leave room for X. Their order, CF AF ZF SF OF
    // PF, is that of the numbers closing each row.
    struct Case {
        const char* why;
        void (*run)();
        uint16_t ax;
        bool carry, adjust; // incoming
        uint16_t ax_after;
        int cf, af, zf, sf, of, pf;
    };
    // The first row traced: the low digit of 9Ah is above 9, so 6 is added and AF set, giving A0h;
    // 9Ah is also above 99h, so 60h is added and CF set, and AL wraps to 00h. In the AAA row for
    // 7Ah, 7Ah + 6 = 80h overflows into the sign, AL keeps the low digit 0 and AH goes up by one,
    // hence 0100h.
    const Case cases[] = {
        {"DAA of 9Ah: AL 00h with CF, AF, ZF", ALU_Daa, 0x009A, false, false, 0x0000, 1, 1, 1, 0, X,
            1},
        {"DAS of 80h without CF or AF keeps AL, OF 0", ALU_Das, 0x0080, false, false, 0x0080, 0, 0,
            0, 1, 0, 0},
        {"DAS of 80h with CF: 20h, OF 1 (sign went from 1 to 0)", ALU_Das, 0x0080, true, false,
            0x0020, 1, 0, 0, 0, 1, 0},
        {"DAS of 03h with AF borrows: FDh with CF", ALU_Das, 0x0003, false, true, 0x00FD, 1, 1, 0,
            1, 0, 0},
        {"AAA of 7Ah: SF and OF from the internal addition, ZF and PF judged on 80h", ALU_Aaa,
            0x007A, false, false, 0x0100, 1, 1, 0, 1, 1, 0},
        {"AAA of 0Ah: SF 0", ALU_Aaa, 0x000A, false, false, 0x0100, 1, 1, 0, 0, 0, X},
        {"AAA of 05h with AF: ZF 0, OF 0", ALU_Aaa, 0x0005, false, true, 0x010B, 1, 1, 0, 0, 0, X},
        {"AAA of 00h without AF: ZF 1", ALU_Aaa, 0x0000, false, false, 0x0000, 0, 0, 1, 0, 0, 1},
        {"AAS of 82h with AF: OF 1, SF of 7Ch", ALU_Aas, 0x0082, false, true, 0xFF0C, 1, 1, 0, 0, 1,
            X},
        {"AAS of 86h with AF: OF 0, SF of 80h", ALU_Aas, 0x0086, false, true, 0xFF00, 1, 1, 0, 1, 0,
            X},
        {"AAS of 8Ah: SF since above 85h", ALU_Aas, 0x008A, false, false, 0xFF04, 1, 1, 0, 1, 0, X},
        {"AAS of 95h: SF from bit 7", ALU_Aas, 0x0095, false, false, 0x0005, 0, 0, 0, 1, 0, X},
        {"AAD 0 keeps AL and clears AH", [] { ALU_Aad(0); }, 0x1234, false, false, 0x0034, 0, 0, 0,
            0, 0, X},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        lazy_flag_record = {};
        // Apart from the chosen CF and AF the arithmetic flags start clear, so a 1 expected in ZF,
        // SF, OF or PF has to come from the instruction.
        reg_flags = 0x2 | (c.carry ? FLAGBIT_CF : 0) | (c.adjust ? FLAGBIT_AF : 0);
        reg_ax = c.ax;
        c.run();
        EXPECT_EQ(reg_ax, c.ax_after);
        // The decimal instructions settle their flags at once. The loop below depends on this,
        // since it reads reg_flags directly without asking the record.
        EXPECT_EQ(lazy_flag_record.op, LF_NONE);
        const struct {
            int expected;
            uint32_t bit;
            const char* name;
        } flags[] = {{c.cf, FLAGBIT_CF, "CF"}, {c.af, FLAGBIT_AF, "AF"}, {c.zf, FLAGBIT_ZF, "ZF"},
            {c.sf, FLAGBIT_SF, "SF"}, {c.of, FLAGBIT_OF, "OF"}, {c.pf, FLAGBIT_PF, "PF"}};
        for (const auto& f : flags) {
            // X skips a flag the case makes no statement about; otherwise the masked bit is
            // reduced to true or false before it is compared.
            if (f.expected != X) {
                EXPECT_EQ((reg_flags & f.bit) != 0, f.expected != 0) << f.name;
            }
        }
    }
}

TEST(AluDecimalRules, DaaReadsPendingAdjustAndKeepsTheOverflowOfTheAddBefore)
{
    // 19h + 28h = 41h with AF set by the ADD; DAA gives 47h, CF 0. OF stays as
    // the ADD set it (clear), whether or not its flags were still pending: the
    // stale OF of the flags word must not show through.
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "ADD flags pending" : "ADD flags current");
        lazy_flag_record = {};
        // OF is set on purpose. The ADD clears it, but while its flags are pending this word still
        // shows the old 1.
        reg_flags = 0x2 | FLAGBIT_OF;
        // 9 + 8 carries out of the low digit, so AF is set although the low digit of 41h is only
        // 1; DAA adds 6 because of AF alone.
        reg_al = ALU_Add<uint8_t>(0x19, 0x28);
        // Writes the ADD's flags into the flags word, so DAA finds them there instead of in the
        // record.
        if (!pending)
            LAZYFLAGS_Materialize();
        ALU_Daa();
        EXPECT_EQ(reg_al, 0x47);
        // Equality with AF alone also demands that CF and OF are clear.
        EXPECT_EQ(reg_flags & (FLAGBIT_CF | FLAGBIT_AF | FLAGBIT_OF), FLAGBIT_AF);
    }
}

TEST(AluDecimalRules, AamByZeroChangesNothing)
{
    lazy_flag_record = {};
    reg_flags = 0x2;
    // 80h + 80h = 100h, so the byte result is 00h with a carry. The pending record is what the
    // refused AAM must leave in place.
    ALU_Add<uint8_t>(0x80, 0x80); // pending, CF 1
    reg_ax = 0x1234;
    // True reports the division by zero, and the caller gets AX and the flags as they were before
    // the instruction.
    EXPECT_TRUE(ALU_Aam(0));
    EXPECT_EQ(reg_ax, 0x1234);
    EXPECT_EQ(lazy_flag_record.op, LF_ADD8) << "the pending flags survive";
    EXPECT_FALSE(ALU_Aam(10));
    // 52 splits into 5 in AH and 2 in AL; the old AH of 12h plays no part.
    EXPECT_EQ(reg_ax, 0x0502); // 34h = 52
}

} // namespace
