// The x87 escapes under the recompiler against the normal core: every form of
// D8h-DFh, register and memory operands, in 16- and 32-bit code, then random
// sequences over awkward values, run from the same state on both engines must
// leave the same registers, tags, status and control words, memory and FNSAVE
// image; and the cases whose results are known, on both engines alike.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "recompiler/code_cache.h"
#include "recompiler/dynrec_stats.h"
#include "support/core_harness.h"

namespace {

constexpr uint16_t CODE_SEG = 0x1000;
constexpr uint32_t CODE_IP = 0x100;
constexpr LinearAddress CODE32 = 0x40000;
constexpr uint16_t DATA_SEG = 0x2000;
constexpr LinearAddress DATA = 0x20000; // DS:0 in real mode, [ebx] with ebx = DATA in 32-bit code
constexpr uint32_t DATA_SIZE = 0x100;
constexpr LinearAddress IMAGE = 0x21000; // where the FNSAVE image of the result is taken

// Offsets in the data area, one per operand format.
constexpr uint8_t AT_REAL32 = 0x00;
constexpr uint8_t AT_INT32 = 0x04;
constexpr uint8_t AT_REAL64 = 0x08;
constexpr uint8_t AT_INT16 = 0x10;
constexpr uint8_t AT_INT64 = 0x18;
constexpr uint8_t AT_REAL80 = 0x20;
constexpr uint8_t AT_BCD = 0x30;
constexpr uint8_t AT_CONTROL = 0x40;
constexpr uint8_t AT_IMAGE = 0x50; // an environment and register image, 108 bytes at most
constexpr uint8_t AT_STORE = 0x80; // 0CCh bytes in both layouts, reached with a 16-bit displacement
constexpr uint8_t AT_EMPTY_ENV = 0xE0; // an environment whose tag word is FFFFh

// The operand each memory form reads or writes, by escape and reg field.
constexpr uint8_t OPERAND_AT[8][8] = {
    {AT_REAL32, AT_REAL32, AT_REAL32, AT_REAL32, AT_REAL32, AT_REAL32, AT_REAL32, AT_REAL32},
    {AT_REAL32, AT_REAL32, AT_REAL32, AT_REAL32, AT_IMAGE, AT_CONTROL, AT_IMAGE, AT_CONTROL},
    {AT_INT32, AT_INT32, AT_INT32, AT_INT32, AT_INT32, AT_INT32, AT_INT32, AT_INT32},
    {AT_INT32, AT_INT32, AT_INT32, AT_INT32, AT_INT32, AT_REAL80, AT_INT32, AT_REAL80},
    {AT_REAL64, AT_REAL64, AT_REAL64, AT_REAL64, AT_REAL64, AT_REAL64, AT_REAL64, AT_REAL64},
    {AT_REAL64, AT_REAL64, AT_REAL64, AT_REAL64, AT_IMAGE, AT_REAL64, AT_IMAGE, AT_INT16},
    {AT_INT16, AT_INT16, AT_INT16, AT_INT16, AT_INT16, AT_INT16, AT_INT16, AT_INT16},
    {AT_INT16, AT_INT16, AT_INT16, AT_INT16, AT_BCD, AT_INT64, AT_BCD, AT_INT64},
};

FpuRegister Real(long double value)
{
    FpuRegister reg {};
    std::memcpy(&reg, &value, 10);
    return reg;
}

FpuRegister Raw(uint16_t sign_exponent, uint64_t significand)
{
    FpuRegister reg {};
    reg.significand = significand;
    reg.sign_exponent = sign_exponent;
    return reg;
}

long double Value(const FpuRegister& reg)
{
    long double value = 0;
    std::memcpy(&value, &reg, 10);
    return value;
}

// A unit in the reset state with `values` pushed, the first one ending up in
// ST(0); registers not in use hold a stale value.
FpuState Stack(std::vector<long double> values, uint16_t control_word = 0x037F)
{
    FpuState state {};
    for (FpuRegister& reg : state.regs)
        reg = Real(-77.0L);
    for (FpuTag& tag : state.tags)
        tag = FPU_TAG_EMPTY;
    state.tags[FPU_TRANSFER_SLOT] = FPU_TAG_VALID;
    state.control_word = control_word;
    state.control_word_masked = control_word | 0x3F;
    state.rounding_mode = (control_word >> 10) & 3;
    state.top = (8 - values.size()) & 7;
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t reg = (state.top + i) & 7;
        state.regs[reg] = Real(values[i]);
        state.tags[reg] = FPU_TAG_VALID;
    }
    state.status_word = uint16_t(state.top << 11);
    return state;
}

// Five registers in use, TOP 3, so that indices wrap and ST(5)-ST(7) are empty.
FpuState FiveInUse()
{
    return Stack({1.5L, -2.25L, 3.0L, 0.1L, 1e300L});
}

template <typename T> void Put(std::vector<uint8_t>& data, uint32_t at, T value)
{
    std::memcpy(data.data() + at, &value, sizeof value);
}

// The data area: one operand per format, the control word 0B7Fh (rounding
// up), an image (in the layout of the code size) of a unit whose TOP is 6 and
// an environment with every register empty.
std::vector<uint8_t> Data(bool code32)
{
    std::vector<uint8_t> data(DATA_SIZE, 0xCC);
    Put(data, AT_REAL32, 2.5f);
    Put(data, AT_INT32, int32_t(100000));
    Put(data, AT_REAL64, 0.3);
    Put(data, AT_INT16, int16_t(-7));
    Put(data, AT_INT64, int64_t(-123456789012LL));
    const long double third = 1.0L / 3;
    std::memcpy(data.data() + AT_REAL80, &third, 10);
    const uint8_t bcd[10] = {0x78, 0x56, 0x34, 0x12, 0x90, 0, 0, 0, 0, 0x80};
    std::memcpy(data.data() + AT_BCD, bcd, 10);
    Put(data, AT_CONTROL, uint16_t(0x0B7F));
    const uint32_t env = code32 ? 28 : 14;
    const uint16_t words[3] = {0x0F7F, 0x3000 | 0x4100, 0x5FFF}; // TOP 6, ST(0) zero, ST(1) valid
    for (int i = 0; i < 3; ++i)
        Put(data, AT_IMAGE + (code32 ? 4 : 2) * i, words[i]);
    const long double regs[2] = {0.0L, -42.5L};
    for (int i = 0; i < 2; ++i)
        std::memcpy(data.data() + AT_IMAGE + env + 10 * i, &regs[i], 10);
    const uint16_t empty[3] = {0x037F, 0x0000, 0xFFFF};
    for (int i = 0; i < 3; ++i)
        Put(data, AT_EMPTY_ENV + (code32 ? 4 : 2) * i, empty[i]);
    return data;
}

// What a run leaves, as text, so that a difference shows where it is.
struct Outcome {
    std::string state;
    std::string data;
    std::string image;
    uint32_t eax = 0;
    bool halted = false;
    uint64_t interpreted = 0;
};

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char piece[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, "%02X", bytes[i]);
        text += piece;
        if (i % 16 == 15)
            text += '\n';
    }
    return text;
}

std::string Describe(const FpuState& s)
{
    std::string text;
    char line[96];
    for (uint32_t i = 0; i < 9; ++i) {
        std::snprintf(line, sizeof line, "R%u %04X %016llX tag %u\n", i, s.regs[i].sign_exponent,
            static_cast<unsigned long long>(s.regs[i].significand), s.tags[i]);
        text += line;
    }
    std::snprintf(line, sizeof line, "cw %04X/%04X sw %04X top %u rc %u\n", s.control_word,
        s.control_word_masked, s.status_word, s.top, s.rounding_mode);
    return text + line;
}

std::string Bytes(const std::vector<uint8_t>& code)
{
    std::string text;
    char piece[4];
    for (const uint8_t b : code) {
        std::snprintf(piece, sizeof piece, "%02X ", b);
        text += piece;
    }
    return text;
}

// `code` and a HLT from `before` on `core`, with a fresh code cache.
Outcome RunCode(CoreRunFunction core, const std::vector<uint8_t>& code, bool code32,
    const FpuState& before, const std::vector<uint8_t>& data)
{
    core_harness::ResetWithHaltingVectors();
    std::vector<uint8_t> program = code;
    program.push_back(0xF4);
    if (code32) {
        core_harness::EnterProtectedMode(true);
        core_harness::PlaceProtectedCode(CODE32, program);
        reg_ebx = DATA;
    } else {
        core_harness::PlaceCode(CODE_SEG, CODE_IP, program);
        core_harness::SetRealSegment(SEG_DS, DATA_SEG);
        reg_ebx = 0;
    }
    reg_esi = 0;
    reg_eax = 0x12345678;
    core_harness::WriteBytes(DATA, data);
    fpu_state = before;
    DYNREC_FlushCache();
    DYNREC_ResetStats();
    Outcome outcome;
    outcome.halted = core_harness::RunUntilHalt(core, 10000).halted;
    outcome.interpreted = dynrec_stats.instructions_interpreted;
    outcome.eax = reg_eax;
    outcome.state = Describe(fpu_state);
    const std::vector<uint8_t> after = core_harness::ReadBytes(DATA, DATA_SIZE);
    outcome.data = Hex(after.data(), after.size());
    // FNSAVE writes no pointer fields, so they keep the fill on both sides.
    core_harness::WriteBytes(IMAGE, std::vector<uint8_t>(108, 0xCC));
    FPU_SaveState(IMAGE);
    const std::vector<uint8_t> image = core_harness::ReadBytes(IMAGE, 108);
    outcome.image = Hex(image.data(), image.size());
    return outcome;
}

// Both engines from the same state; the recompiler must translate every
// instruction before the HLT (the normal core runs only that).
void ExpectSameOnBothEngines(const std::vector<uint8_t>& code, bool code32, const FpuState& before,
    const std::vector<uint8_t>& data)
{
    const Outcome normal = RunCode(CORENORMAL_Run, code, code32, before, data);
    const Outcome dynamic = RunCode(core_harness::DynamicCore(), code, code32, before, data);
    ASSERT_TRUE(normal.halted);
    EXPECT_TRUE(dynamic.halted);
    EXPECT_LE(dynamic.interpreted, 1u) << "an x87 instruction was left to the normal core";
    EXPECT_EQ(dynamic.state, normal.state);
    EXPECT_EQ(dynamic.data, normal.data);
    EXPECT_EQ(dynamic.image, normal.image);
    EXPECT_EQ(dynamic.eax, normal.eax);
}

// One escape instruction: the register form with `modrm`, or the memory form
// of reg field `reg` at its operand in the data area, [bx + disp8] in 16-bit
// code and [ebx + esi * 2 + disp8] (a SIB byte) in 32-bit code.
std::vector<uint8_t> RegisterForm(uint8_t opcode, uint8_t modrm)
{
    return {opcode, modrm};
}

std::vector<uint8_t> MemoryForm(uint8_t opcode, uint32_t reg, bool code32)
{
    const uint8_t at = OPERAND_AT[opcode - 0xD8][reg];
    if (code32)
        return {opcode, uint8_t(0x44 | (reg << 3)), 0x73, at};
    return {opcode, uint8_t(0x47 | (reg << 3)), at};
}

TEST(RecompilerFpu, EveryRegisterFormAgreesWithTheNormalCore)
{
    for (const bool code32 : {false, true}) {
        const std::vector<uint8_t> data = Data(code32);
        for (unsigned opcode = 0xD8; opcode <= 0xDF; ++opcode) {
            for (unsigned modrm = 0xC0; modrm <= 0xFF; ++modrm) {
                const std::vector<uint8_t> code = RegisterForm(uint8_t(opcode), uint8_t(modrm));
                SCOPED_TRACE(Bytes(code) + (code32 ? "in 32-bit code" : "in 16-bit code"));
                ExpectSameOnBothEngines(code, code32, FiveInUse(), data);
            }
        }
    }
}

TEST(RecompilerFpu, EveryMemoryFormAgreesWithTheNormalCore)
{
    // Each form from a unit with registers in use and from a full one (the
    // loads then overflow and must not read memory).
    const FpuState full = Stack({1.5L, -2.25L, 3.0L, 0.1L, 1e300L, 7.0L, -0.0L, 1e-300L});
    for (const bool code32 : {false, true}) {
        const std::vector<uint8_t> data = Data(code32);
        for (unsigned opcode = 0xD8; opcode <= 0xDF; ++opcode) {
            for (uint32_t reg = 0; reg < 8; ++reg) {
                const std::vector<uint8_t> code = MemoryForm(uint8_t(opcode), reg, code32);
                SCOPED_TRACE(Bytes(code) + (code32 ? "in 32-bit code" : "in 16-bit code"));
                ExpectSameOnBothEngines(code, code32, FiveInUse(), data);
                ExpectSameOnBothEngines(code, code32, full, data);
            }
        }
    }
}

// The memory forms in 16-bit code with an address-size prefix, and with a
// segment prefix that names a segment whose base (ES: 0) differs from DS's.
TEST(RecompilerFpu, PrefixedMemoryFormsAgree)
{
    const std::vector<uint8_t> data = Data(false);
    struct Case {
        std::vector<uint8_t> code;
        const char* why;
    };
    const Case cases[] = {
        {{0x67, 0xDD, 0x43, AT_REAL64}, "FLD qword [ebx + 8] in 16-bit code"},
        {{0x26, 0xD8, 0x47, AT_REAL32, 0x26, 0xDD, 0x5F, 0x60}, "FADD/FSTP through ES"},
        {{0x66, 0xD9, 0x77, 0x60}, "FNSTENV: an operand-size prefix keeps the 16-bit image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ExpectSameOnBothEngines(c.code, false, FiveInUse(), data);
    }
}

// Fixed-seed random sequences of x87 forms over zeros, denormals,
// infinities, NaNs and values near 2^63 and 2^64, in registers and memory,
// under random rounding and precision control.
TEST(RecompilerFpu, RandomSequencesLeaveTheSameState)
{
    const FpuRegister values[] = {
        Raw(0x0000, 0),                     // +0
        Raw(0x8000, 0),                     // -0
        Raw(0x0000, 1),                     // smallest denormal
        Raw(0x8000, 0x7FFFFFFFFFFFFFFFULL), // largest negative denormal
        Raw(0x7FFF, 0x8000000000000000ULL), // +infinity
        Raw(0xFFFF, 0x8000000000000000ULL), // -infinity
        Raw(0x7FFF, 0xC000000000000001ULL), // quiet NaN
        Raw(0xFFFF, 0x8000000000000001ULL), // signalling NaN
        Raw(0x403E, 0xFFFFFFFFFFFFFFFFULL), // 2^64 - 1
        Raw(0x403D, 0xFFFFFFFFFFFFFFFFULL), // 2^63 - 1/2
        Raw(0x403E, 0x8000000000000000ULL), // 2^63
        Raw(0xC03E, 0x8000000000000000ULL), // -2^63
        Raw(0x403F, 0x8000000000000000ULL), // 2^64
        Real(1.0L),
        Real(-2.5L),
        Real(0.75L),
        Real(3.0e-4000L),
        Real(1.0e4000L),
    };
    constexpr size_t VALUE_COUNT = sizeof values / sizeof values[0];
    // The same kinds in the memory formats: zeros, denormals, infinities,
    // quiet and signalling NaNs, 2^63 and 2^64 and their neighbours, the
    // integer indefinite and the extremes.
    const uint32_t REAL32_PATTERNS[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x7F800000,
        0xFF800000, 0x7FC00001, 0x7F800001, 0x5F000000, 0x5F7FFFFF, 0x5F800000, 0x3F800000};
    const uint64_t REAL64_PATTERNS[] = {0, 0x8000000000000000ULL, 1, 0x7FF0000000000000ULL,
        0xFFF0000000000000ULL, 0x7FF8000000000001ULL, 0x7FF0000000000001ULL, 0x43E0000000000000ULL,
        0x43DFFFFFFFFFFFFFULL, 0x43F0000000000000ULL, 0xC3E0000000000000ULL, 0x3FF8000000000000ULL};
    const uint16_t INT16_PATTERNS[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
    const uint32_t INT32_PATTERNS[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const uint64_t INT64_PATTERNS[]
        = {0, 1, 0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL};
    std::vector<std::vector<uint8_t>> forms[2];
    for (const bool code32 : {false, true}) {
        for (unsigned opcode = 0xD8; opcode <= 0xDF; ++opcode) {
            for (unsigned modrm = 0xC0; modrm <= 0xFF; ++modrm)
                forms[code32].push_back(RegisterForm(uint8_t(opcode), uint8_t(modrm)));
            for (uint32_t reg = 0; reg < 8; ++reg)
                forms[code32].push_back(MemoryForm(uint8_t(opcode), reg, code32));
        }
    }
    std::mt19937 rng(0x87F9Du);
    int mismatches = 0;
    for (int sequence = 0; sequence < 300 && mismatches < 5; ++sequence) {
        const bool code32 = sequence & 1;
        FpuState before = Stack({});
        const uint16_t control = uint16_t(0x037F & ~0x0F00) | uint16_t((rng() & 0xF) << 8);
        before.control_word = control;
        before.control_word_masked = control | 0x3F;
        before.rounding_mode = (control >> 10) & 3;
        before.top = rng() & 7;
        before.status_word = uint16_t(before.top << 11);
        for (uint32_t i = 0; i < 8; ++i) {
            before.regs[i] = values[rng() % VALUE_COUNT];
            before.tags[i] = rng() % 4 == 0 ? FPU_TAG_EMPTY : FPU_TAG_VALID;
        }
        std::vector<uint8_t> data = Data(code32);
        Put(data, AT_REAL32, REAL32_PATTERNS[rng() % std::size(REAL32_PATTERNS)]);
        Put(data, AT_REAL64, REAL64_PATTERNS[rng() % std::size(REAL64_PATTERNS)]);
        Put(data, AT_INT16, INT16_PATTERNS[rng() % std::size(INT16_PATTERNS)]);
        Put(data, AT_INT32, INT32_PATTERNS[rng() % std::size(INT32_PATTERNS)]);
        Put(data, AT_INT64, INT64_PATTERNS[rng() % std::size(INT64_PATTERNS)]);
        std::memcpy(data.data() + AT_REAL80, &values[rng() % VALUE_COUNT], 10);
        std::vector<uint8_t> code;
        for (int i = 0; i < 8; ++i) {
            const std::vector<uint8_t>& form = forms[code32][rng() % forms[code32].size()];
            code.insert(code.end(), form.begin(), form.end());
        }
        SCOPED_TRACE("sequence " + std::to_string(sequence) + ": " + Bytes(code));
        const Outcome normal = RunCode(CORENORMAL_Run, code, code32, before, data);
        const Outcome dynamic = RunCode(core_harness::DynamicCore(), code, code32, before, data);
        const bool same = dynamic.image == normal.image && dynamic.state == normal.state
            && dynamic.data == normal.data && dynamic.eax == normal.eax;
        mismatches += !same;
        EXPECT_LE(dynamic.interpreted, 1u);
        EXPECT_EQ(dynamic.image, normal.image);
        EXPECT_EQ(dynamic.state, normal.state);
        EXPECT_EQ(dynamic.data, normal.data);
        EXPECT_EQ(dynamic.eax, normal.eax);
    }
}

// Results known in advance, on both engines alike.
struct KnownCase {
    const char* why;
    std::vector<uint8_t> code; // 16-bit code
    FpuState before;
    std::function<void(const FpuState& before)> check;
};

uint16_t Cc(uint16_t status)
{
    return status & (FPU_SW_C0 | FPU_SW_C1 | FPU_SW_C2 | FPU_SW_C3);
}

long double St(uint32_t i)
{
    return Value(fpu_state.regs[FPU_Sti(i)]);
}

TEST(RecompilerFpu, KnownResultsOnBothEngines)
{
    const FpuRegister two_to_64 = Raw(0x403F, 0x8000000000000000ULL);
    FpuState sincos_state = Stack({0.0L});
    sincos_state.regs[sincos_state.top] = two_to_64;
    std::vector<uint8_t> nine_pushes(18);
    for (size_t i = 0; i < 18; i += 2) {
        nine_pushes[i] = 0xD9;
        nine_pushes[i + 1] = 0xE8; // FLD1
    }
    const KnownCase cases[] = {
        {"FLD ST(1) pushes the old ST(1)", {0xD9, 0xC1}, FiveInUse(),
            [](const FpuState&) {
                EXPECT_EQ(fpu_state.top, 2u);
                EXPECT_EQ(St(0), -2.25L);
                EXPECT_EQ(St(1), 1.5L);
                EXPECT_EQ(St(2), -2.25L);
            }},
        {"FSUBRP ST(1),ST(0) stores ST(0) - ST(1) and pops", {0xDE, 0xE1}, FiveInUse(),
            [](const FpuState&) {
                EXPECT_EQ(fpu_state.top, 4u);
                EXPECT_EQ(St(0), 3.75L);
                EXPECT_EQ(fpu_state.tags[3], FPU_TAG_EMPTY);
            }},
        {"FCOMPP pops twice", {0xDE, 0xD9}, FiveInUse(),
            [](const FpuState&) {
                EXPECT_EQ(fpu_state.top, 5u);
                EXPECT_EQ(Cc(fpu_state.status_word), 0) << "1.5 > -2.25";
                EXPECT_EQ(St(0), 3.0L);
            }},
        {"DE D8 and DE DA-DF change nothing",
            {0xDE, 0xD8, 0xDE, 0xDA, 0xDE, 0xDB, 0xDE, 0xDC, 0xDE, 0xDD, 0xDE, 0xDE, 0xDE, 0xDF},
            FiveInUse(),
            [](const FpuState& before) { EXPECT_EQ(Describe(fpu_state), Describe(before)); }},
        {"FXAM of an empty register: C3 and C0, whatever the slot holds", {0xD9, 0xE5}, Stack({}),
            [](const FpuState&) {
                EXPECT_EQ(Cc(fpu_state.status_word) & ~FPU_SW_C1, FPU_SW_C3 | FPU_SW_C0);
            }},
        {"FSINCOS of 2^64 sets C2 and leaves the stack", {0xD9, 0xFB}, sincos_state,
            [two_to_64](const FpuState&) {
                EXPECT_EQ(fpu_state.top, 7u);
                EXPECT_NE(fpu_state.status_word & FPU_SW_C2, 0);
                EXPECT_EQ(fpu_state.regs[7].significand, two_to_64.significand);
                EXPECT_EQ(fpu_state.regs[7].sign_exponent, two_to_64.sign_exponent);
                EXPECT_EQ(fpu_state.tags[6], FPU_TAG_EMPTY);
            }},
        {"FIST m16 of 2.5 rounding to nearest", {0xDF, 0x97, AT_STORE, 0}, Stack({2.5L}),
            [](const FpuState&) { EXPECT_EQ(MEM_ReadWord(DATA + AT_STORE), 2); }},
        {"FIST m16 of 2.5 rounding up", {0xDF, 0x97, AT_STORE, 0}, Stack({2.5L}, 0x0B7F),
            [](const FpuState&) { EXPECT_EQ(MEM_ReadWord(DATA + AT_STORE), 3); }},
        {"FNSTENV in 16-bit code writes three words and masks every exception",
            {0xD9, 0xB7, AT_STORE, 0}, Stack({1.0L}, 0x0360),
            [](const FpuState&) {
                EXPECT_EQ(MEM_ReadWord(DATA + AT_STORE), 0x0360);
                EXPECT_EQ(MEM_ReadWord(DATA + AT_STORE + 2), 0x3800);
                EXPECT_EQ(MEM_ReadWord(DATA + AT_STORE + 4), 0x3FFF);
                EXPECT_EQ(MEM_ReadWord(DATA + AT_STORE + 6), 0xCCCC)
                    << "the pointers are not written";
                EXPECT_EQ(fpu_state.control_word, 0x037F);
            }},
        {"FLDENV with a tag word of FFFFh empties every register", {0xD9, 0xA7, AT_EMPTY_ENV, 0},
            FiveInUse(),
            [](const FpuState&) {
                for (uint32_t i = 0; i < 8; ++i)
                    EXPECT_EQ(fpu_state.tags[i], FPU_TAG_EMPTY);
                EXPECT_EQ(fpu_state.top, 0u);
                EXPECT_EQ(fpu_state.control_word, 0x037F);
            }},
        {"nine pushes: the ninth is a stack overflow with the masked response", nine_pushes,
            Stack({}),
            [](const FpuState&) {
                EXPECT_EQ(fpu_state.top, 7u);
                EXPECT_EQ(fpu_state.status_word & (FPU_SW_IE | FPU_SW_SF | FPU_SW_C1),
                    FPU_SW_IE | FPU_SW_SF | FPU_SW_C1);
                EXPECT_EQ(fpu_state.regs[7].significand, FPU_REAL_INDEFINITE.significand);
                EXPECT_EQ(fpu_state.regs[7].sign_exponent, FPU_REAL_INDEFINITE.sign_exponent);
                EXPECT_EQ(St(1), 1.0L);
            }},
        {"FSTP of an empty ST(0) is a stack underflow and pops", {0xDD, 0xD8}, Stack({}),
            [](const FpuState&) {
                EXPECT_EQ(fpu_state.top, 1u);
                EXPECT_EQ(fpu_state.status_word & (FPU_SW_IE | FPU_SW_SF | FPU_SW_C1),
                    FPU_SW_IE | FPU_SW_SF);
            }},
        {"DB E3 resets the unit", {0xDB, 0xE3}, FiveInUse(),
            [](const FpuState&) {
                EXPECT_EQ(fpu_state.control_word, 0x037F);
                EXPECT_EQ(fpu_state.status_word, 0);
                EXPECT_EQ(fpu_state.top, 0u);
                for (uint32_t i = 0; i < 8; ++i)
                    EXPECT_EQ(fpu_state.tags[i], FPU_TAG_EMPTY);
            }},
        {"DB E6 and E7 do nothing and the code runs on", {0xDB, 0xE6, 0xDB, 0xE7, 0xD9, 0xEE},
            FiveInUse(),
            [](const FpuState&) {
                EXPECT_EQ(fpu_state.top, 2u);
                EXPECT_EQ(St(0), 0.0L);
                EXPECT_EQ(fpu_state.tags[2], FPU_TAG_ZERO);
            }},
        {"FNSTSW AX after a compare: condition bits and TOP", {0xD8, 0xD1, 0xDF, 0xE0}, FiveInUse(),
            [](const FpuState&) { EXPECT_EQ(reg_ax, 0x1800); }},
    };
    const std::vector<uint8_t> data = Data(false);
    for (const KnownCase& c : cases) {
        for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
            SCOPED_TRACE(std::string(c.why) + " on " + core.name);
            core_harness::ResetWithHaltingVectors();
            std::vector<uint8_t> program = c.code;
            program.push_back(0xF4);
            core_harness::PlaceCode(CODE_SEG, CODE_IP, program);
            core_harness::SetRealSegment(SEG_DS, DATA_SEG);
            reg_ebx = 0;
            core_harness::WriteBytes(DATA, data);
            fpu_state = c.before;
            DYNREC_FlushCache();
            DYNREC_ResetStats();
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10000).halted);
            EXPECT_LE(dynrec_stats.instructions_interpreted, 1u);
            c.check(c.before);
        }
    }
}

// FNSTENV in 32-bit code: three dwords with ones in the upper halves, and
// the 16 pointer bytes after them left alone.
TEST(RecompilerFpu, StoreEnvironmentInThirtyTwoBitCode)
{
    const std::vector<uint8_t> data = Data(true);
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        core_harness::ResetWithHaltingVectors();
        core_harness::EnterProtectedMode(true);
        // fnstenv [ebx + AT_STORE]
        core_harness::PlaceProtectedCode(CODE32, {0xD9, 0xB3, AT_STORE, 0, 0, 0, 0xF4});
        reg_ebx = DATA;
        core_harness::WriteBytes(DATA, data);
        fpu_state = Stack({1.0L, 0.0L}, 0x0360);
        DYNREC_FlushCache();
        ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10000).halted);
        EXPECT_EQ(MEM_ReadDword(DATA + AT_STORE), 0xFFFF0360u);
        EXPECT_EQ(MEM_ReadDword(DATA + AT_STORE + 4), 0xFFFF3000u);
        EXPECT_EQ(MEM_ReadDword(DATA + AT_STORE + 8), 0xFFFF4FFFu) << "ST(1) zero, ST(0) valid";
        for (uint32_t i = AT_STORE + 12; i < AT_STORE + 28u; ++i)
            EXPECT_EQ(MEM_ReadByte(DATA + i), 0xCC);
    }
}

} // namespace
