// The arithmetic and compare encodings of D8h, DAh, DCh and DEh in register
// and memory form, and the register operations of D9h: results, tags, TOP and
// C0-C3, with the host's long double arithmetic as the reference.
#include <cfenv>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/machine/cpu/fpu_fixture.h"

namespace {
constexpr uint16_t C0 = FPU_SW_C0, C2 = FPU_SW_C2, C3 = FPU_SW_C3;
// C3 C2 C0 of a compare (Intel SDM vol. 2, FCOM).
constexpr uint16_t GREATER = 0, LESS = C0, EQUAL = C3, UNORDERED = C3 | C2 | C0;
} // namespace

using FpuArith = FpuTest;

// Register forms on ST(0) = 8, ST(1) = 2, ST(2) = 5 (TOP 5).
TEST_F(FpuArith, RegisterForms)
{
    struct Case {
        uint8_t opcode, modrm;
        const char* name;
        uint32_t top;
        long double st0, st1;
    };
    const Case cases[] = {
        {0xD8, 0xC1, "FADD ST,ST(1)", 5, 10, 2},
        {0xD8, 0xC9, "FMUL ST,ST(1)", 5, 16, 2},
        {0xD8, 0xE1, "FSUB ST,ST(1)", 5, 6, 2},
        {0xD8, 0xE9, "FSUBR ST,ST(1)", 5, -6, 2},
        {0xD8, 0xF1, "FDIV ST,ST(1)", 5, 4, 2},
        {0xD8, 0xF9, "FDIVR ST,ST(1)", 5, 0.25, 2},
        {0xD8, 0xC0, "FADD ST,ST(0)", 5, 16, 2},
        {0xDC, 0xC1, "FADD ST(1),ST", 5, 8, 10},
        {0xDC, 0xC9, "FMUL ST(1),ST", 5, 8, 16},
        {0xDC, 0xE1, "FSUBR ST(1),ST", 5, 8, 6},
        {0xDC, 0xE9, "FSUB ST(1),ST", 5, 8, -6},
        {0xDC, 0xF1, "FDIVR ST(1),ST", 5, 8, 4},
        {0xDC, 0xF9, "FDIV ST(1),ST", 5, 8, 0.25},
        {0xDE, 0xC1, "FADDP", 6, 10, 5},
        {0xDE, 0xC9, "FMULP", 6, 16, 5},
        {0xDE, 0xE1, "FSUBRP", 6, 6, 5},
        {0xDE, 0xE9, "FSUBP", 6, -6, 5},
        {0xDE, 0xF1, "FDIVRP", 6, 4, 5},
        {0xDE, 0xF9, "FDIVP", 6, 0.25, 5},
        {0xDE, 0xC2, "FADDP ST(2),ST", 6, 2, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        Push(5);
        Push(2);
        Push(8);
        Exec(c.opcode, c.modrm);
        EXPECT_EQ(fpu_state.top, c.top);
        EXPECT_EQ(St(0), c.st0);
        EXPECT_EQ(St(1), c.st1);
        EXPECT_EQ(Tag(0), FPU_TAG_VALID);
        EXPECT_EQ(Status() & (FPU_CC_MASK | 0x3F), 0); // exact results, no flags
    }
}

// The memory group: reg field 0-7 against an operand of each of the four formats.
TEST_F(FpuArith, MemoryForms)
{
    struct Format {
        uint8_t opcode;
        const char* name;
        uint8_t bytes[8]; // the operand 2 in that format
        uint32_t size;
    };
    const Format formats[] = {
        {0xD8, "m32real", {0x00, 0x00, 0x00, 0x40}, 4},
        {0xDA, "m32int", {0x02, 0x00, 0x00, 0x00}, 4},
        {0xDC, "m64real", {0, 0, 0, 0, 0, 0, 0x00, 0x40}, 8},
        {0xDE, "m16int", {0x02, 0x00}, 2},
    };
    struct Op {
        uint8_t reg;
        uint32_t top; // after the operation, from 6
        long double st0;
        uint16_t cc;
    };
    // ST(0) = 8 over ST(1) = -1.
    const Op ops[] = {
        {0, 6, 10, 0},
        {1, 6, 16, 0},
        {2, 6, 8, GREATER},
        {3, 7, -1, GREATER},
        {4, 6, 6, 0},
        {5, 6, -6, 0},
        {6, 6, 4, 0},
        {7, 6, 0.25, 0},
    };
    for (const auto& f : formats) {
        for (const auto& op : ops) {
            SCOPED_TRACE(testing::Message() << f.name << " /" << int(op.reg));
            FPU_Reset();
            Push(-1);
            Push(8);
            Fill(SCRATCH, 16, 0xAB);
            PutBytes(SCRATCH, f.bytes, f.size);
            ExecMemory(f.opcode, op.reg, SCRATCH);
            EXPECT_EQ(fpu_state.top, op.top);
            EXPECT_EQ(St(0), op.st0);
            EXPECT_EQ(Status() & (C3 | C2 | C0), op.cc);
            EXPECT_EQ(GetBytes(SCRATCH, f.size), std::vector<uint8_t>(f.bytes, f.bytes + f.size));
        }
    }
}

TEST_F(FpuArith, Compares)
{
    struct Case {
        uint8_t opcode, modrm;
        const char* name;
        int pops;
    };
    const Case encodings[] = {
        {0xD8, 0xD1, "FCOM ST(1)", 0},
        {0xD8, 0xD9, "FCOMP ST(1)", 1},
        {0xDC, 0xD1, "FCOM2 ST(1)", 0},
        {0xDC, 0xD9, "FCOMP3 ST(1)", 1},
        {0xDE, 0xD1, "FCOMP5 ST(1)", 1},
        {0xDE, 0xD9, "FCOMPP", 2},
        {0xDD, 0xE1, "FUCOM ST(1)", 0},
        {0xDD, 0xE9, "FUCOMP ST(1)", 1},
        {0xDA, 0xE9, "FUCOMPP", 2},
    };
    const long double qnan = std::nanl("");
    struct Values {
        long double st0, st1;
        uint16_t cc;
        bool ordered_ie;   // FCOM signals on any NaN
        bool unordered_ie; // FUCOM only on signalling ones
    };
    const Values values[] = {
        {3, 2, GREATER, false, false},
        {-3, 2, LESS, false, false},
        {0.0L, -0.0L, EQUAL, false, false},
        {qnan, 1, UNORDERED, true, false},
    };
    for (const auto& e : encodings) {
        for (const auto& v : values) {
            SCOPED_TRACE(testing::Message() << e.name << " " << v.st0 << " vs " << v.st1);
            FPU_Reset();
            Push(9);
            Push(v.st1);
            Push(v.st0);
            Exec(e.opcode, e.modrm);
            const uint16_t status = Status();
            EXPECT_EQ(status & (C3 | C2 | C0), v.cc);
            const bool unordered_form = e.opcode == 0xDD || e.opcode == 0xDA;
            EXPECT_EQ((status & FPU_SW_IE) != 0, unordered_form ? v.unordered_ie : v.ordered_ie);
            EXPECT_EQ(fpu_state.top, 5u + e.pops);
            for (int i = 0; i < e.pops; ++i)
                EXPECT_EQ(fpu_state.tags[5 + i], FPU_TAG_EMPTY);
            EXPECT_EQ(St(2 - e.pops), 9.0L);
        }
    }
}

// D9h E0h-E5h and F0h-FFh against the host. `expect` is computed with the same
// long double operation, so precision differences of the transcendental
// functions are the host x87's own.
TEST_F(FpuArith, D9RegisterOperations)
{
    struct Case {
        uint8_t modrm;
        const char* name;
        long double st0_in, st1_in;
        uint32_t top; // from 6
        long double st0, st1;
        uint16_t cc; // C0-C3, checked under cc_mask
        uint16_t cc_mask;
        long double tolerance = 0; // transcendental results: within a few ulps
    };
    constexpr long double ULPS = 4e-19L;
    const Case cases[] = {
        {0xE0, "FCHS", 2.5, 1, 6, -2.5, 1, 0, 0},
        {0xE1, "FABS", -2.5, 1, 6, 2.5, 1, 0, 0},
        {0xE4, "FTST negative", -2.5, 1, 6, -2.5, 1, LESS, C3 | C2 | C0},
        {0xE4, "FTST zero", -0.0L, 1, 6, -0.0L, 1, EQUAL, C3 | C2 | C0},
        {0xE5, "FXAM negative normal", -2.5, 1, 6, -2.5, 1, C2 | FPU_SW_C1, FPU_CC_MASK},
        {0xE5, "FXAM zero", 0.0L, 1, 6, 0.0L, 1, C3, FPU_CC_MASK},
        {0xE5, "FXAM infinity", INFINITY, 1, 6, INFINITY, 1, C2 | C0, FPU_CC_MASK},
        {0xF0, "F2XM1", 0.5L, 1, 6, 0.41421356237309504880L, 1, 0, 0, ULPS},
        {0xF1, "FYL2X", 8, 3, 7, 9, 0, 0, 0},
        {0xF3, "FPATAN", 1, 1, 7, 0.78539816339744830962L, 0, 0, 0, ULPS},
        {0xF5, "FPREM1", 7, 2, 6, -1, 2, C0,
            C3 | C2 | C0 | FPU_SW_C1}, // quotient 4: C0 C3 C1 = 100
        {0xF8, "FPREM", 7, 2, 6, 1, 2, C3 | FPU_SW_C1, C3 | C2 | C0 | FPU_SW_C1}, // quotient 3: 011
        {0xF9, "FYL2XP1", 0.25L, 2, 7, 0.64385618977472469574L, 0, 0, 0, ULPS},
        {0xFA, "FSQRT", 2, 1, 6, std::sqrt(2.0L), 1, 0, 0},
        {0xFC, "FRNDINT", 2.5, 1, 6, 2, 1, 0, 0},
        {0xFD, "FSCALE", 3, 2.9L, 6, 12, 2.9L, 0, 0},
        {0xFE, "FSIN", 0.5L, 1, 6, 0.47942553860420300027L, 1, 0, C2, ULPS},
        {0xFF, "FCOS", 0.5L, 1, 6, 0.87758256189037271612L, 1, 0, C2, ULPS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        Push(c.st1_in);
        Push(c.st0_in);
        Exec(0xD9, c.modrm);
        EXPECT_EQ(fpu_state.top, c.top);
        if (c.tolerance == 0) {
            EXPECT_EQ(St(0), c.st0);
        } else {
            EXPECT_NEAR(double(St(0) - c.st0), 0.0, double(c.tolerance));
        }
        if (c.top == 6) {
            EXPECT_EQ(St(1), c.st1);
        } else {
            EXPECT_EQ(Tag(7), FPU_TAG_EMPTY); // the popped register
        }
        EXPECT_EQ(Status() & c.cc_mask, c.cc);
    }
}

// The two-result operations: ST(0) and ST(1) after the push, or nothing but C2
// when the operand is out of range (|x| >= 2^63).
TEST_F(FpuArith, TwoResultOperations)
{
    const long double huge = 0x1p63L;
    struct Case {
        uint8_t modrm;
        const char* name;
        long double in;
        bool pushes;
        long double st0, st1;
    };
    const Case cases[] = {
        {0xF2, "FPTAN", 0.5L, true, 1, 0.54630248984379051326L},
        {0xFB, "FSINCOS", 0.5L, true, 0.87758256189037271612L, 0.47942553860420300027L},
        {0xF4, "FXTRACT", 12, true, 1.5L, 3},
        {0xF2, "FPTAN out of range", huge, false, huge, 0},
        {0xFB, "FSINCOS out of range", huge, false, huge, 0},
        {0xFE, "FSIN out of range", huge, false, huge, 0},
        {0xFF, "FCOS out of range", huge, false, huge, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        Push(c.in);
        Exec(0xD9, c.modrm);
        const uint16_t status = Status();
        if (c.pushes) {
            EXPECT_EQ(fpu_state.top, 6u);
            EXPECT_EQ(Tag(0), FPU_TAG_VALID);
            EXPECT_NEAR(double(St(0) - c.st0), 0.0, 4e-19);
            EXPECT_NEAR(double(St(1) - c.st1), 0.0, 4e-19);
            EXPECT_EQ(status & C2, 0);
        } else {
            EXPECT_EQ(fpu_state.top, 7u);
            EXPECT_EQ(FPU_PackTagWord(), 0x3FFF);
            EXPECT_EQ(St(0), c.st0);
            EXPECT_EQ(status & C2, C2);
        }
    }
}

// FXAM of an empty register reports "empty" and the sign of the stale slot.
TEST_F(FpuArith, ExamineEmptyRegister)
{
    for (const long double stale : {-3.0L, 3.0L}) {
        SCOPED_TRACE(stale);
        FPU_Reset();
        Push(stale);
        Exec(0xDD, 0xC0); // FFREE ST(0)
        Exec(0xD9, 0xE5); // FXAM
        EXPECT_EQ(Cc(), C3 | C0 | (stale < 0 ? FPU_SW_C1 : 0));
    }
}

// Precision control (bits 8-9) rounds the significand of the arithmetic.
TEST_F(FpuArith, PrecisionControl)
{
    struct Case {
        uint16_t control_word;
        long double addend;
        long double expect; // 1 + addend at that precision
        const char* why;
    };
    const Case cases[] = {
        {0x037F, 0x1p-40L, 1 + 0x1p-40L, "64-bit precision keeps 2^-40"},
        {0x007F, 0x1p-40L, 1, "24-bit precision drops it"},
        {0x007F, 0x1p-20L, 1 + 0x1p-20L, "24-bit precision keeps 2^-20"},
        {0x027F, 0x1p-60L, 1, "53-bit precision drops 2^-60"},
        {0x0B7F, 0x1p-70L, 1 + 0x1p-63L, "round up at 64-bit precision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FPU_Reset();
        SetControlWord(c.control_word);
        Push(c.addend);
        Push(1);
        Exec(0xD8, 0xC1); // FADD ST, ST(1)
        EXPECT_EQ(St(0), c.expect);
        EXPECT_EQ(Status() & FPU_SW_PE, c.expect == 1 + c.addend ? 0 : FPU_SW_PE);
    }
}

// Rounding control (bits 10-11) against the host's long double arithmetic
// under the same rounding mode.
TEST_F(FpuArith, RoundingControlMatchesHost)
{
    struct Mode {
        uint16_t control_word;
        int host_mode;
    };
    const Mode modes[] = {{0x037F, FE_TONEAREST}, {0x077F, FE_DOWNWARD}, {0x0B7F, FE_UPWARD},
        {0x0F7F, FE_TOWARDZERO}};
    struct Op {
        uint8_t modrm; // D8h register form, ST(0) op ST(1)
        const char* name;
        long double (*host)(long double, long double);
    };
    const Op ops[] = {
        {0xC1, "add", [](long double a, long double b) { return a + b; }},
        {0xE1, "sub", [](long double a, long double b) { return a - b; }},
        {0xC9, "mul", [](long double a, long double b) { return a * b; }},
        {0xF1, "div", [](long double a, long double b) { return a / b; }},
    };
    const long double operands[][2] = {{1, 3}, {-1, 3}, {2, -7}, {1e-10L, 3e5L}};
    for (const auto& m : modes) {
        for (const auto& op : ops) {
            for (const auto& v : operands) {
                SCOPED_TRACE(testing::Message()
                    << std::hex << m.control_word << " " << op.name << " " << v[0] << ", " << v[1]);
                std::fesetround(m.host_mode);
                volatile long double a = v[0], b = v[1];
                const long double expect = op.host(a, b);
                std::fesetround(FE_TONEAREST);
                FPU_Reset();
                SetControlWord(m.control_word);
                Push(v[1]);
                Push(v[0]);
                Exec(0xD8, op.modrm);
                EXPECT_EQ(St(0), expect);
            }
        }
    }
}

// The exception flags the guest sees are those its own operations raised
// since it last cleared them: not flags the host collected from other code,
// and again after FNCLEX when an operation raises them anew.
TEST_F(FpuArith, ExceptionFlagsAreTheGuestsOwn)
{
    constexpr uint16_t FLAGS = 0x003F;
    // Other code on the host leaves the precision flag set.
    volatile long double third = 1.0L;
    third = third / 3.0L;
    Push(1.0L);
    Push(2.0L);
    Exec(0xD8, 0xC1); // FADD ST(0), ST(1): exact
    EXPECT_EQ(Status() & FLAGS, 0);
    Push(0.0L);
    Exec(0xDE, 0xF9); // FDIVP ST(1), ST(0): 3 / 0
    EXPECT_EQ(Status() & FLAGS, FPU_SW_ZE);
    Exec(0xDB, 0xE2); // FNCLEX
    Push(1.0L);
    Exec(0xD8, 0xC1); // 1 + infinity: exact again
    EXPECT_EQ(Status() & FLAGS, 0);
    Exec(0xDD, 0xD8); // FSTP ST(0)
    Push(0.0L);
    Exec(0xDE, 0xF9); // infinity / 0: no zero divide
    EXPECT_EQ(Status() & FLAGS, 0);
    Exec(0xDD, 0xD8);
    Push(5.0L);
    Push(0.0L);
    Exec(0xDE, 0xF9); // 5 / 0
    EXPECT_EQ(Status() & FLAGS, FPU_SW_ZE) << "raised anew after FNCLEX";
    Push(3.0L);
    Exec(0xDE, 0xF9); // inf / 3: nothing new, the zero-divide flag stays
    EXPECT_EQ(Status() & FLAGS, FPU_SW_ZE);
    (void)third;
}
