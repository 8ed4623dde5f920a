// The register stack, tags, TOP, the status and control words, the stack-fault
// response and the encodings that must do nothing.
#include <cstring>

#include <gtest/gtest.h>

#include "machine/cpu/fpu_state.h"
#include "tests/machine/cpu/fpu_fixture.h"

namespace {
// The tag word as FNSTENV stores it (16-bit layout, +4).
uint16_t StoredTagWord()
{
    FPU_SaveEnvironment(FpuTest::SCRATCH + 128);
    return MEM_ReadWord(FpuTest::SCRATCH + 128 + 4);
}

// Sets status bits through FNSTENV/FLDENV, as a guest would.
void SetStatusBits(uint16_t bits)
{
    const LinearAddress env = FpuTest::SCRATCH + 128;
    FPU_SaveEnvironment(env);
    MEM_WriteWord(env + 2, MEM_ReadWord(env + 2) | bits);
    FPU_LoadEnvironment(env);
}

struct Snapshot {
    FpuState state;
    explicit Snapshot(const FpuState& s) { std::memcpy(&state, &s, sizeof state); }
    bool operator==(const Snapshot& other) const
    {
        return std::memcmp(&state, &other.state, sizeof state) == 0;
    }
};
} // namespace

using FpuStack = FpuTest;

TEST_F(FpuStack, ResetState)
{
    EXPECT_EQ(Status(), 0x0000);
    ExecMemory(0xD9, 7, SCRATCH); // FNSTCW
    EXPECT_EQ(MEM_ReadWord(SCRATCH), 0x037F);
    EXPECT_EQ(StoredTagWord(), 0xFFFF);
    EXPECT_EQ(fpu_state.control_word_masked, 0x037F);
    EXPECT_EQ(fpu_state.tags[FPU_TRANSFER_SLOT], FPU_TAG_VALID);
}

// Constant values: Intel SDM vol. 1, 8.3.8 (the round-to-nearest encodings).
TEST_F(FpuStack, ConstantLoads)
{
    struct Case {
        uint8_t modrm;
        uint64_t significand;
        uint16_t exponent;
        FpuTag tag;
        uint16_t tag_word;
    };
    // Rounded down: the values below the nearest 64-bit ones where those
    // round up (log2(e), pi, log10(2), ln(2)).
    const Case cases[] = {
        {0xE8, 0x8000000000000000ULL, 0x3FFF, FPU_TAG_VALID, 0x3FFF}, // FLD1
        {0xE9, 0xD49A784BCD1B8AFEULL, 0x4000, FPU_TAG_VALID, 0x3FFF}, // FLDL2T
        {0xEA, 0xB8AA3B295C17F0BBULL, 0x3FFF, FPU_TAG_VALID, 0x3FFF}, // FLDL2E
        {0xEB, 0xC90FDAA22168C234ULL, 0x4000, FPU_TAG_VALID, 0x3FFF}, // FLDPI
        {0xEC, 0x9A209A84FBCFF798ULL, 0x3FFD, FPU_TAG_VALID, 0x3FFF}, // FLDLG2
        {0xED, 0xB17217F7D1CF79ABULL, 0x3FFE, FPU_TAG_VALID, 0x3FFF}, // FLDLN2
        {0xEE, 0, 0, FPU_TAG_ZERO, 0x7FFF},                           // FLDZ
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "D9 " << std::hex << int(c.modrm));
        FPU_Reset();
        SetControlWord(0x077F); // round down: the constants follow it
        Exec(0xD9, c.modrm);
        EXPECT_EQ(fpu_state.top, 7u);
        EXPECT_EQ(fpu_state.regs[7].significand, c.significand);
        EXPECT_EQ(fpu_state.regs[7].sign_exponent, c.exponent);
        EXPECT_EQ(Tag(0), c.tag);
        EXPECT_EQ(StoredTagWord(), c.tag_word);
        EXPECT_EQ(Status(), 0x3800);
    }
}

// A constant load raises no exception and keeps the flags raised before; C1
// is cleared, as after any load without a stack overflow.
TEST_F(FpuStack, ConstantLoadsKeepTheFlagsAndClearC1)
{
    for (const uint16_t control : {uint16_t(0x037F), uint16_t(0x077F), uint16_t(0x0B7F)}) {
        SCOPED_TRACE(control);
        FPU_Reset();
        SetControlWord(control);
        SetStatusBits(FPU_SW_C1 | FPU_SW_PE | FPU_SW_IE);
        Exec(0xD9, 0xEB); // FLDPI
        EXPECT_EQ(Status() & (FPU_SW_C1 | FPU_SW_PE | FPU_SW_IE), FPU_SW_PE | FPU_SW_IE);
    }
}

// The condition bits an instruction leaves undefined keep their values: C0,
// C2 and C3 after arithmetic, loads, stores and constants (which define C1
// only), while a compare sets all four.
TEST_F(FpuStack, UndefinedConditionBitsKeepTheirValues)
{
    struct Case {
        uint8_t opcode, modrm; // the reg field for a memory form
        bool memory;
        const char* name;
        uint16_t c_bits_after;
    };
    constexpr uint16_t KEPT = FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C0;
    const Case cases[] = {
        {0xD8, 0xC1, false, "FADD ST(0), ST(1)", KEPT},
        {0xD9, 0xE8, false, "FLD1", KEPT},
        {0xD9, 0xFA, false, "FSQRT", KEPT},
        {0xD9, 2, true, "FST m32real", KEPT},
        {0xDD, 0, true, "FLD m64real", KEPT},
        {0xD8, 0xD1, false, "FCOM ST(1): 2 against 3 is less", FPU_SW_C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        Fill(SCRATCH, 16, 0);
        Push(3);
        Push(2);
        SetStatusBits(KEPT);
        if (c.memory)
            ExecMemory(c.opcode, c.modrm, SCRATCH);
        else
            Exec(c.opcode, c.modrm);
        EXPECT_EQ(Status() & FPU_CC_MASK, c.c_bits_after);
    }
}

// Stack moves on the stack ST0 = 1, ST1 = 2, ST2 = 3 (TOP 5). Values 0 mean
// "don't care" for empty registers.
TEST_F(FpuStack, RegisterMoves)
{
    constexpr FpuTag V = FPU_TAG_VALID, E = FPU_TAG_EMPTY;
    struct Case {
        uint8_t opcode, modrm;
        const char* name;
        uint32_t top;
        long double st[3];
        FpuTag tags[3];
        bool clears_c1;
    };
    const Case cases[] = {
        {0xD9, 0xC1, "FLD ST(1)", 4, {2, 1, 2}, {V, V, V}, true},
        {0xD9, 0xC0, "FLD ST(0)", 4, {1, 1, 2}, {V, V, V}, true},
        {0xD9, 0xCA, "FXCH ST(2)", 5, {3, 2, 1}, {V, V, V}, true},
        {0xDD, 0xC9, "FXCH4 ST(1)", 5, {2, 1, 3}, {V, V, V}, true},
        {0xDF, 0xC9, "FXCH7 ST(1)", 5, {2, 1, 3}, {V, V, V}, true},
        {0xDD, 0xD2, "FST ST(2)", 5, {1, 2, 1}, {V, V, V}, true},
        {0xDD, 0xDA, "FSTP ST(2)", 6, {2, 1, 0}, {V, V, E}, true},
        {0xD9, 0xDA, "FSTP1 ST(2)", 6, {2, 1, 0}, {V, V, E}, true},
        {0xDF, 0xD2, "FSTP8 ST(2)", 6, {2, 1, 0}, {V, V, E}, true},
        {0xDF, 0xDA, "FSTP9 ST(2)", 6, {2, 1, 0}, {V, V, E}, true},
        {0xDD, 0xC1, "FFREE ST(1)", 5, {1, 0, 3}, {V, E, V}, false},
        {0xDF, 0xC1, "FFREEP ST(1)", 6, {0, 3, 0}, {E, V, E}, false},
        {0xDF, 0xC0, "FFREEP ST(0)", 6, {2, 3, 0}, {V, V, E}, false},
        {0xD9, 0xF6, "FDECSTP", 4, {0, 1, 2}, {E, V, V}, true},
        {0xD9, 0xF7, "FINCSTP", 6, {2, 3, 0}, {V, V, E}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        Push(3);
        Push(2);
        Push(1);
        SetStatusBits(FPU_SW_C1);
        Exec(c.opcode, c.modrm);
        EXPECT_EQ(fpu_state.top, c.top);
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "ST(" << i << ")");
            EXPECT_EQ(Tag(i), c.tags[i]);
            if (c.tags[i] != FPU_TAG_EMPTY) {
                EXPECT_EQ(St(i), c.st[i]);
            }
        }
        // The copies, exchanges and TOP moves clear C1; FFREE changes no flag,
        // and no move here is a stack fault.
        EXPECT_EQ(Status() & FPU_SW_C1, c.clears_c1 ? 0 : FPU_SW_C1);
        EXPECT_EQ(Status() & (FPU_SW_IE | FPU_SW_SF), 0);
    }
}

TEST_F(FpuStack, FldzThenFld1TagsAndTop)
{
    Exec(0xD9, 0xEE);
    Exec(0xD9, 0xE8);
    EXPECT_EQ(fpu_state.top, 6u);
    EXPECT_EQ(StoredTagWord(), 0x4FFF);
    EXPECT_EQ(Status(), 0x3000);
}

// A full stack and an empty one are masked invalid operations: the run goes on
// with IE and SF set, C1 telling overflow (1) from underflow (0), and the real
// indefinite in the register.
TEST_F(FpuStack, StackFaultsTakeTheMaskedResponse)
{
    for (int i = 0; i < 8; ++i)
        Push(i + 1);
    EXPECT_EQ(Status() & (FPU_SW_IE | FPU_SW_SF), 0);
    Push(9);
    EXPECT_EQ(Status() & (FPU_SW_IE | FPU_SW_SF | FPU_SW_C1), FPU_SW_IE | FPU_SW_SF | FPU_SW_C1);
    EXPECT_EQ(fpu_state.top, 7u);
    EXPECT_EQ(fpu_state.regs[7].significand, 0xC000000000000000ULL);
    EXPECT_EQ(fpu_state.regs[7].sign_exponent, 0xFFFF);
    EXPECT_EQ(Tag(1), FPU_TAG_VALID);
    EXPECT_EQ(St(1), 8.0L); // the registers below are untouched

    FPU_Reset();
    Push(4);
    Push(5);
    for (int i = 0; i < 7; ++i)
        Exec(0xD9, 0xC1); // FLD ST(1): six fill the stack, the seventh overflows
    EXPECT_EQ(Status() & (FPU_SW_IE | FPU_SW_SF | FPU_SW_C1), FPU_SW_IE | FPU_SW_SF | FPU_SW_C1);

    FPU_Reset();
    SetStatusBits(FPU_SW_C1);
    ExecMemory(0xD9, 3, SCRATCH); // FSTP m32 with ST(0) empty
    EXPECT_EQ(Status() & (FPU_SW_IE | FPU_SW_SF | FPU_SW_C1), FPU_SW_IE | FPU_SW_SF);
    EXPECT_EQ(fpu_state.top, 1u);
    EXPECT_EQ(StoredTagWord(), 0xFFFF);
}

// An empty register read by an operation is a stack underflow, whatever its
// slot still holds: the destination takes the real indefinite (Intel SDM vol.
// 1, 8.5.1.2).
TEST_F(FpuStack, ReadingAnEmptyRegisterIsAStackUnderflow)
{
    struct Case {
        uint8_t opcode, modrm;
        const char* name;
        uint32_t top; // after
    };
    const Case cases[] = {
        {0xD8, 0xC1, "FADD ST(0), ST(1)", 6},
        {0xD9, 0xC1, "FLD ST(1)", 5},
        {0xD9, 0xFD, "FSCALE", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        Push(5);
        Push(2);
        Exec(0xDD, 0xD9); // FSTP ST(1): ST(0) = 2
        Exec(0xDD, 0xC0); // FFREE ST(0): empty, but its slot still holds 2
        Push(10);         // ST(1) is now that empty register
        SetStatusBits(FPU_SW_C1);
        Exec(c.opcode, c.modrm);
        EXPECT_EQ(fpu_state.top, c.top);
        EXPECT_EQ(fpu_state.regs[c.top].sign_exponent, 0xFFFF);
        EXPECT_EQ(fpu_state.regs[c.top].significand, 0xC000000000000000ULL);
        EXPECT_EQ(Tag(0), FPU_TAG_VALID);
        EXPECT_EQ(Status() & (FPU_SW_IE | FPU_SW_SF | FPU_SW_C1), FPU_SW_IE | FPU_SW_SF);
    }
}

TEST_F(FpuStack, ExceptionFlagsStickUntilCleared)
{
    struct Case {
        const char* name;
        void (*clear)();
        uint16_t status_after;
    };
    const Case cases[] = {
        {"FNCLEX keeps C0-C3", [] { FpuTest::Exec(0xDB, 0xE2); }, FPU_SW_C3 | FPU_SW_C0 | 0x3000},
        {"FNINIT", [] { FpuTest::Exec(0xDB, 0xE3); }, 0},
        {"FNSAVE", [] { FpuTest::ExecMemory(0xDD, 6, FpuTest::SCRATCH); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        Push(0);
        Push(1);
        Exec(0xD8, 0xF1); // FDIV ST(0), ST(1): 1 / 0
        Exec(0xD8, 0xC1); // FADD: a clean operation after it
        EXPECT_EQ(Status() & FPU_SW_ZE, FPU_SW_ZE);
        SetStatusBits(FPU_SW_C3 | FPU_SW_C0);
        c.clear();
        EXPECT_EQ(Status(), c.status_after);
    }
}

TEST_F(FpuStack, FnstswToMemoryFoldsTop)
{
    Exec(0xD9, 0xEE); // FLDZ
    Exec(0xD9, 0xEE);
    ExecMemory(0xDD, 7, SCRATCH);
    EXPECT_EQ(MEM_ReadWord(SCRATCH), 0x3000);
    EXPECT_EQ(fpu_state.status_word & FPU_SW_TOP, 0x3000);
}

TEST_F(FpuStack, ControlWordLoadAndStore)
{
    SetControlWord(0x0C72);
    EXPECT_EQ(fpu_state.control_word, 0x0C72);
    EXPECT_EQ(fpu_state.control_word_masked, 0x0C7F);
    EXPECT_EQ(fpu_state.rounding_mode, 3u);
    ExecMemory(0xD9, 7, SCRATCH);
    EXPECT_EQ(MEM_ReadWord(SCRATCH), 0x0C72);
}

// Encodings with no effect at all, not even on the status word or memory.
TEST_F(FpuStack, IgnoredEncodingsChangeNothing)
{
    const uint8_t registers[][2] = {
        {0xD9, 0xD0},
        {0xD9, 0xD3},
        {0xD9, 0xD7},
        {0xD9, 0xE2},
        {0xD9, 0xE3},
        {0xD9, 0xE6},
        {0xD9, 0xE7},
        {0xD9, 0xEF},
        {0xDA, 0xC1},
        {0xDA, 0xE8},
        {0xDA, 0xEA},
        {0xDA, 0xF9},
        {0xDB, 0xC1},
        {0xDB, 0xE0},
        {0xDB, 0xE1},
        {0xDB, 0xE4},
        {0xDB, 0xE5},
        {0xDB, 0xE6},
        {0xDB, 0xE7},
        {0xDB, 0xE9},
        {0xDB, 0xF1},
        {0xDD, 0xF1},
        {0xDD, 0xF9},
        {0xDE, 0xD8},
        {0xDE, 0xDA},
        {0xDF, 0xE1},
        {0xDF, 0xE8},
        {0xDF, 0xF1},
        {0xDF, 0xF9},
    };
    const uint8_t memory[][2]
        = {{0xD9, 1}, {0xDB, 1}, {0xDB, 4}, {0xDB, 6}, {0xDD, 1}, {0xDD, 5}, {0xDF, 1}};
    const auto prepare = [] {
        FPU_Reset();
        Push(1.5L);
        Push(-2.25L);
        SetStatusBits(FPU_SW_C1 | FPU_SW_PE);
        FPU_StatusWithTop();
        Fill(SCRATCH, 32, 0x5A);
    };
    for (const auto& r : registers) {
        SCOPED_TRACE(testing::Message() << std::hex << int(r[0]) << " " << int(r[1]));
        prepare();
        const Snapshot before(fpu_state);
        Exec(r[0], r[1]);
        EXPECT_TRUE(Snapshot(fpu_state) == before);
    }
    for (const auto& m : memory) {
        SCOPED_TRACE(testing::Message() << std::hex << int(m[0]) << " /" << int(m[1]));
        prepare();
        const Snapshot before(fpu_state);
        ExecMemory(m[0], m[1], SCRATCH);
        EXPECT_TRUE(Snapshot(fpu_state) == before);
        EXPECT_EQ(GetBytes(SCRATCH, 32), std::vector<uint8_t>(32, 0x5A));
    }
}
