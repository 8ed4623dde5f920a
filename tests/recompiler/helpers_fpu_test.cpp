// The recompiler's x87 routines as generated code calls them: every one
// leaves the host x87 register stack empty (the System V convention wants it
// so at every call, and a compiled prologue may use it), leaves the host's
// control word as it found it, and gives the same result whatever control
// word the host runs with (Linux starts with 037Fh, not 027Fh as Windows).
#include "recompiler/helpers_fpu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

// Guest address of the operands. The store routines write from DATA + 0x10, clear of the ten
// operand bytes at the start.
constexpr uint32_t DATA = 0x20000;

// The 28-byte image FNSTENV writes in 32-bit format. The three words are 16 bits wide in the
// processor, so users mask off the upper halves.
struct HostEnvironment {
    uint32_t control;
    uint32_t status;
    uint32_t tags;
    uint32_t pointers[4];
};
// The assembly below writes 28 bytes whatever the compiler thinks the size is, so a smaller struct
// would let it overwrite the stack.
static_assert(sizeof(HostEnvironment) == 28);

HostEnvironment HostState()
{
    HostEnvironment env;
    // FNSTENV masks all x87 exceptions once it has stored the environment. Loading the same image
    // back undoes that, so looking at the host's state does not alter the control word under test.
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
    return env;
}

void SetHostControlWord(uint16_t value)
{
    asm volatile("fldcw %0" : : "m"(value));
}

// Four registers in use, ST(0) = 2.5, and operands of every format in memory.
void Prepare()
{
    core_harness::ResetCpu();
    FPU_Reset();
    // With top at 4, ST(0) to ST(3) are registers 4 to 7, which the loop below fills in that
    // order. Registers 0 to 3 stay as FPU_Reset left them, giving the load routines room to push.
    fpu_state.top = 4;
    const long double values[4] = {2.5L, -0.75L, 3.0L, 1e10L};
    for (uint32_t i = 0; i < 4; ++i) {
        // An x87 extended value is 80 bits, so only ten bytes are copied; the rest of a long
        // double is padding.
        std::memcpy(&fpu_state.regs[4 + i], &values[i], 10);
        fpu_state.tags[4 + i] = FPU_TAG_VALID;
    }
    // This differs from both host words tried below in rounding as well as precision, so a routine
    // calculating under the host's settings can give a different result.
    FPU_SetControlWord(0x0B7F); // rounding up, 64-bit precision
    const long double third = 1.0L / 3;
    // The whole block is rewritten on each call, so bytes stored by one routine cannot show up in
    // the state of the next.
    std::vector<uint8_t> data(0x100, 0);
    // The ten bytes are AB, seven times AA, then FD 3F. Read as an int16 they give AAABh = -21845,
    // and the word at offset 8, which LoadControlWord uses, is 3FFDh.
    std::memcpy(data.data(), &third, 10); // also a double, a float and integers
    core_harness::WriteBytes(DATA, data);
}

// Turns the guest's x87 state and the operand memory into text, so two runs compare with one
// string test and a failure prints both. Registers appear as raw bits in physical order, which
// tells -0 from +0 and one NaN from another.
std::string Describe()
{
    std::string text;
    char piece[48];
    for (uint32_t i = 0; i < 8; ++i) {
        const int n = std::snprintf(piece, sizeof piece, "%u:%04X/%016llX ", fpu_state.tags[i],
            fpu_state.regs[i].sign_exponent,
            static_cast<unsigned long long>(fpu_state.regs[i].significand));
        text.append(piece, size_t(n));
    }
    const int n = std::snprintf(piece, sizeof piece, "sw %04X top %u cw %04X",
        fpu_state.status_word, fpu_state.top, fpu_state.control_word);
    text.append(piece, size_t(n));
    // From DATA + 0x10 this leaves 112 bytes, enough for the largest image stored there, the 108
    // bytes of a 32-bit FSAVE.
    for (const uint8_t b : core_harness::ReadBytes(DATA, 0x80)) {
        std::snprintf(piece, sizeof piece, " %02X", b);
        // A space and two hex digits, without the terminator.
        text.append(piece, 3);
    }
    return text;
}

// std::function lets plain helpers and lambdas that supply arguments sit in one list and be called
// alike.
struct Helper {
    const char* name;
    std::function<void()> call;
};

std::vector<Helper> Helpers()
{
    // The register routines take physical indices, not ST numbers, so these must agree with the
    // top that Prepare sets. The lambdas capture by value because the list outlives these locals.
    const uint32_t st0 = 4, st1 = 5;
    const uint32_t a = DATA;
    return {
        {"Pop", DYNREC_FpuPop},
        {"DecTop", DYNREC_FpuDecTop},
        {"IncTop", DYNREC_FpuIncTop},
        {"Free", [] { DYNREC_FpuFree(6); }},
        {"FreeAndPop", [] { DYNREC_FpuFreeAndPop(6); }},
        {"Init", DYNREC_FpuInit},
        {"ClearExceptions", DYNREC_FpuClearExceptions},
        {"Exchange", [=] { DYNREC_FpuExchange(st0, st1); }},
        {"Copy", [=] { DYNREC_FpuCopy(st0, st1); }},
        {"StoreAndPopAlias", [=] { DYNREC_FpuStoreAndPopAlias(st1); }},
        {"LoadRegister", [=] { DYNREC_FpuLoadRegister(st1); }},
        {"StatusWithTop", [] { DYNREC_FpuStatusWithTop(); }},
        {"Add", [=] { DYNREC_FpuAdd(st0, st1); }},
        {"Mul", [=] { DYNREC_FpuMul(st0, st1); }},
        {"Sub", [=] { DYNREC_FpuSub(st0, st1); }},
        {"Subr", [=] { DYNREC_FpuSubr(st0, st1); }},
        {"Div", [=] { DYNREC_FpuDiv(st0, st1); }},
        {"Divr", [=] { DYNREC_FpuDivr(st0, st1); }},
        {"Compare", [=] { DYNREC_FpuCompare(st0, st1); }},
        {"CompareUnordered", [=] { DYNREC_FpuCompareUnordered(st0, st1); }},
        {"OperandReal32+AddOperand",
            [=] {
                // Memory arithmetic takes two calls: the first is given the address, the second
                // only the destination register and the format. They must run in this order and
                // name the same format, so each pair is tested as one helper.
                DYNREC_FpuOperandReal32(a);
                DYNREC_FpuAddOperand(st0, FPU_FORMAT_REAL32);
            }},
        {"OperandInt32+MulOperand",
            [=] {
                DYNREC_FpuOperandInt32(a);
                DYNREC_FpuMulOperand(st0, FPU_FORMAT_INT32);
            }},
        {"OperandReal64+SubOperand",
            [=] {
                // As a double the bytes are a tiny negative number, so ST(0) less the operand lies
                // just above 2.5. Rounding up must go to the next representable value, while
                // truncation stays at 2.5, which makes the rounding mode visible.
                DYNREC_FpuOperandReal64(a);
                DYNREC_FpuSubOperand(st0, FPU_FORMAT_REAL64);
            }},
        {"OperandInt16+SubrOperand",
            [=] {
                DYNREC_FpuOperandInt16(a);
                DYNREC_FpuSubrOperand(st0, FPU_FORMAT_INT16);
            }},
        {"OperandReal64+DivOperand",
            [=] {
                // The operand is tiny but not zero, so this is an ordinary division and not the
                // divide-by-zero case.
                DYNREC_FpuOperandReal64(a);
                DYNREC_FpuDivOperand(st0, FPU_FORMAT_REAL64);
            }},
        {"OperandReal32+DivrOperand",
            [=] {
                DYNREC_FpuOperandReal32(a);
                DYNREC_FpuDivrOperand(st0, FPU_FORMAT_REAL32);
            }},
        {"OperandReal64+CompareOperand",
            [=] {
                DYNREC_FpuOperandReal64(a);
                DYNREC_FpuCompareOperand(st0, FPU_FORMAT_REAL64);
            }},
        {"ChangeSign", DYNREC_FpuChangeSign},
        {"Abs", DYNREC_FpuAbs},
        {"Test", DYNREC_FpuTest},
        {"Examine", DYNREC_FpuExamine},
        {"Sqrt", DYNREC_FpuSqrt},
        {"RoundInt", DYNREC_FpuRoundInt},
        {"Sin", DYNREC_FpuSin},
        {"Cos", DYNREC_FpuCos},
        {"2xm1", DYNREC_Fpu2xm1},
        {"Prem", DYNREC_FpuPrem},
        {"Prem1", DYNREC_FpuPrem1},
        {"Scale", DYNREC_FpuScale},
        {"Yl2x", DYNREC_FpuYl2x},
        {"Yl2xp1", DYNREC_FpuYl2xp1},
        {"Patan", DYNREC_FpuPatan},
        {"SinCos", DYNREC_FpuSinCos},
        {"Ptan", DYNREC_FpuPtan},
        {"Extract", DYNREC_FpuExtract},
        {"LoadOne", DYNREC_FpuLoadOne},
        {"LoadL2t", DYNREC_FpuLoadL2t},
        {"LoadL2e", DYNREC_FpuLoadL2e},
        {"LoadPi", DYNREC_FpuLoadPi},
        {"LoadLg2", DYNREC_FpuLoadLg2},
        {"LoadLn2", DYNREC_FpuLoadLn2},
        {"LoadZero", DYNREC_FpuLoadZero},
        {"LoadReal32", [=] { DYNREC_FpuLoadReal32(a); }},
        {"LoadReal64", [=] { DYNREC_FpuLoadReal64(a); }},
        {"LoadReal80", [=] { DYNREC_FpuLoadReal80(a); }},
        {"LoadInt16", [=] { DYNREC_FpuLoadInt16(a); }},
        {"LoadInt32", [=] { DYNREC_FpuLoadInt32(a); }},
        {"LoadInt64", [=] { DYNREC_FpuLoadInt64(a); }},
        {"LoadBcd", [=] { DYNREC_FpuLoadBcd(a); }},
        {"StoreReal32", [=] { DYNREC_FpuStoreReal32(a + 0x10); }},
        {"StoreReal64", [=] { DYNREC_FpuStoreReal64(a + 0x10); }},
        {"StoreReal80", [=] { DYNREC_FpuStoreReal80(a + 0x10); }},
        {"StoreInt16", [=] { DYNREC_FpuStoreInt16(a + 0x10); }},
        {"StoreInt32", [=] { DYNREC_FpuStoreInt32(a + 0x10); }},
        {"StoreInt64", [=] { DYNREC_FpuStoreInt64(a + 0x10); }},
        {"StoreBcd", [=] { DYNREC_FpuStoreBcd(a + 0x10); }},
        {"LoadControlWord", [=] { DYNREC_FpuLoadControlWord(a + 8); }},
        {"StoreControlWord", [=] { DYNREC_FpuStoreControlWord(a + 0x10); }},
        {"StoreStatusWord", [=] { DYNREC_FpuStoreStatusWord(a + 0x10); }},
        {"StoreEnvironment", [=] { DYNREC_FpuStoreEnvironment(a + 0x10); }},
        {"LoadEnvironment", [=] { DYNREC_FpuLoadEnvironment(a); }},
        {"SaveState", [=] { DYNREC_FpuSaveState(a + 0x10); }},
        {"RestoreState", [=] { DYNREC_FpuRestoreState(a); }},
    };
}

TEST(RecompilerFpuHelpers, LeaveTheHostStackEmptyAndItsControlWordAlone)
{
    for (const Helper& helper : Helpers()) {
        SCOPED_TRACE(helper.name);
        Prepare();
        const HostEnvironment before = HostState();
        // Each register has two tag bits and 11b means empty, so FFFFh is an empty stack. This is
        // asserted before the call because otherwise a value left earlier would be blamed on the
        // helper now running.
        ASSERT_EQ(before.tags & 0xFFFF, 0xFFFFu);
        helper.call();
        const HostEnvironment after = HostState();
        EXPECT_EQ(after.tags & 0xFFFF, 0xFFFFu) << "a value was left on the host stack";
        // Only the control word is compared, not the status word, since calculating may set
        // exception flags there.
        EXPECT_EQ(after.control & 0xFFFF, before.control & 0xFFFF);
    }
}

TEST(RecompilerFpuHelpers, ResultsDoNotDependOnTheHostControlWord)
{
    // 24-bit precision with truncation, and the Windows default of 53 bits.
    for (const uint16_t host_control : {uint16_t(0x0C7F), uint16_t(0x027F)}) {
        for (const Helper& helper : Helpers()) {
            char trace[80];
            std::snprintf(trace, sizeof trace, "%s under host control word %04X", helper.name,
                unsigned(host_control));
            SCOPED_TRACE(trace);
            // The reference run uses the control word the test process already has. Prepare runs
            // again before the second call because most helpers change their own input.
            Prepare();
            helper.call();
            const std::string expected = Describe();
            Prepare();
            const HostEnvironment saved = HostState();
            // The altered word is in force for the helper call alone; Prepare and Describe run
            // under the usual one, so a difference can only come from the helper.
            SetHostControlWord(host_control);
            helper.call();
            // Restored before the comparison, so a failing helper does not spoil the reference run
            // of the next one.
            SetHostControlWord(uint16_t(saved.control));
            EXPECT_EQ(Describe(), expected);
        }
    }
}

} // namespace
