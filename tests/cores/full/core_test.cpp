// The full core's own rules: cycle accounting, prefixes and addressing, the
// rows that differ from the normal core, string instructions cut at the slice
// end, and the flag rules of its arithmetic rows.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cores/full/corefull.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/core_harness.h"

namespace {

using core_harness::PlaceCode;
using core_harness::RunSlice;
using core_harness::RunUntilHalt;
using core_harness::SetRealSegment;

// The tests place guest bytes through linear addresses, while the guest code reaches them through
// real-mode segments, so DATA and STACK must stay 16 times DATA_SEG and STACK_SEG. Offset 10h in
// DS, for example, is DATA + 10h = 20010h.
constexpr uint16_t CODE_SEG = 0x1000;
constexpr uint16_t DATA_SEG = 0x2000;
constexpr uint16_t STACK_SEG = 0x3000;
constexpr LinearAddress DATA = 0x20000;
constexpr LinearAddress STACK = 0x30000;

// Puts the processor into a known real-mode state. Tests that run several programs call SetUp()
// again between them, so it has to be repeatable within one test.
class FullCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        // An exception enters a handler that halts, so RunUntilHalt also ends for code without its
        // own HLT. EnteredVector() then tells which exception it was, or -1 if there was none.
        core_harness::InstallHaltingVectors();
        SetRealSegment(SEG_DS, DATA_SEG);
        SetRealSegment(SEG_ES, DATA_SEG);
        SetRealSegment(SEG_SS, STACK_SEG);
        // Entering a real-mode exception pushes FLAGS, CS and IP, which takes SP from FFF0h to
        // FFEAh. IP is pushed last, so ReturnIp() finds it at SS:SP.
        reg_esp = 0xFFF0;
        cpu_kind = CPUKIND_AUTO;
    }
    void TearDown() override
    {
        // These globals are changed by the POPF and time stamp tests and would otherwise carry
        // over into the next test.
        pic_irq_check_pending = false;
        cpu_kind = CPUKIND_AUTO;
    }
    // The IP a halting exception handler was entered with (pushed on the stack).
    static uint16_t ReturnIp() { return MEM_ReadWord(STACK + reg_sp); }
};

// A cycle is taken off before each instruction, and the run ends when the count falls below zero.
// A slice of 2 therefore runs two instructions and leaves -1, and a slice of 0 leaves -1 with
// nothing run.
TEST_F(FullCore, EveryInstructionCostsOneCycleChargedBeforeItStarts)
{
    struct Case {
        std::vector<uint8_t> code;
        int32_t cycles;
        uint32_t eip;
        uint16_t ax;
        const char* why;
    };
    const Case cases[] = {
        {{0x40, 0x40}, 0, 0, 0, "an empty slice runs nothing"},
        {{0x26, 0x66, 0x40, 0x40}, 1, 3, 1, "one instruction with all its prefixes"},
        {{0xF0, 0x40, 0x40}, 2, 2, 1, "LOCK is an instruction of its own"},
        {{0x40, 0x40, 0x40}, 2, 2, 2, "two cycles, two instructions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        PlaceCode(CODE_SEG, 0, c.code);
        // The pending record makes the LF_NONE check below mean something even for the empty
        // slice, which runs no instruction that could touch the flags.
        LAZYFLAGS_Record(LF_ADD8, 0xFF, 1, 0); // CF and ZF pending
        const auto run = RunSlice(COREFULL_Run, c.cycles);
        EXPECT_EQ(run.returned, 0);
        EXPECT_EQ(run.cycles_left, -1);
        EXPECT_EQ(reg_eip, c.eip);
        EXPECT_EQ(reg_ax, c.ax);
        EXPECT_EQ(lazy_flag_record.op, LF_NONE) << "the run leaves the flags materialised";
    }
}

TEST_F(FullCore, PrefixesSelectSizesOnceAndAnIllegalOpcodeRestartsAtTheFirstPrefix)
{
    // If the second 66 toggled the size back, B8 would take only 5678h, and 34 12 would run as XOR
    // AL, 12h, leaving EAX at 566Ah.
    PlaceCode(CODE_SEG, 0, {0x66, 0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0xF4});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_eax, 0x12345678u) << "66 66 selects the 32-bit half, it does not toggle";

    SetUp();
    MEM_WriteWord(DATA + 0x12345, 0xBEEF);
    SetRealSegment(SEG_DS, 0);
    // With DS at 0, the offset 32345h is also the linear address. It lies beyond 64 KB, so the
    // word is found only if all of EDI is used and no segment limit steps in. Without the 67
    // prefix the same ModRM byte would mean [BX].
    reg_edi = 0x20000 + 0x12345;
    PlaceCode(CODE_SEG, 0, {0x67, 0x8B, 0x07, 0xF4});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_ax, 0xBEEF) << "67 8B 07 reads [EDI]";

    SetUp();
    // The code sits at 10h so that a saved IP of 10h can be told from 0 and from 12h, where the
    // opcode itself begins after its two prefixes.
    PlaceCode(CODE_SEG, 0x10, {0x26, 0x66, 0x0F, 0x0B});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(core_harness::EnteredVector(), int(EXC_INVALID_OPCODE));
    EXPECT_EQ(ReturnIp(), 0x10) << "the handler returns to the 26 prefix";
}

TEST_F(FullCore, DefaultSegmentsAndOverrides)
{
    // DS, SS and ES each see a different byte at offset 10h.
    SetRealSegment(SEG_ES, 0x4000);
    MEM_WriteByte(DATA + 0x10, 0xD5);
    MEM_WriteByte(STACK + 0x10, 0x55);
    MEM_WriteByte(0x40000 + 0x10, 0xE5);
    struct Case {
        std::vector<uint8_t> code;
        uint8_t al;
        const char* why;
    };
    const Case cases[] = {
        {{0x8A, 0x02}, 0x55, "[BP+SI] defaults to SS"},
        {{0x8A, 0x46, 0x10}, 0x55, "[BP+disp8] defaults to SS"},
        {{0x8A, 0x00}, 0xD5, "[BX+SI] defaults to DS"},
        {{0x26, 0x8A, 0x02}, 0xE5, "ES overrides [BP+SI]"},
        {{0x67, 0x8A, 0x04, 0x24}, 0x55, "[ESP] defaults to SS"},
        {{0x67, 0x8A, 0x45, 0x10}, 0x55, "[EBP+disp8] defaults to SS"},
        {{0x67, 0x8A, 0x04, 0x20}, 0xD5, "SIB index 4 adds nothing: [EAX]"},
        {{0x67, 0x26, 0x8A, 0x45, 0x10}, 0xE5, "ES overrides [EBP+disp8]"},
    };
    // SetUp() is not repeated here because it would move ES back to DATA_SEG. Instead the
    // registers are reloaded for each case so that every addressing form comes to offset 10h, and
    // AL shows which segment base was added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        reg_ebp = 0;
        reg_esi = 0;
        reg_ebx = 0;
        reg_esp = 0x10;
        reg_eax = 0x10;
        std::vector<uint8_t> code = c.code;
        code.push_back(0xF4);
        PlaceCode(CODE_SEG, 0, code);
        // The forms without a prefix that use SI need it to supply the 10h, since BP and BX are 0.
        // ModRM 46h has the 10h as its displacement instead.
        if (c.code[0] == 0x8A && c.code[1] != 0x46) {
            reg_si = 0x10; // [BP+SI] and [BX+SI]
        }
        // The 16-bit form behind an ES prefix also takes its offset from SI. The 67 forms get
        // theirs from ESP, EAX or a displacement.
        if (c.code.size() == 3 && c.code[0] == 0x26)
            reg_si = 0x10;
        RunUntilHalt(COREFULL_Run);
        EXPECT_EQ(reg_al, c.al);
    }
}

TEST_F(FullCore, SixteenBitAddressesWrapBeforeTheSegmentBase)
{
    // FFFFh + 2 is 10001h, which wraps to offset 1. If the base were added before wrapping, the
    // read would go to 30001h instead of 20001h.
    MEM_WriteByte(DATA + 1, 0x3C);
    reg_bx = 0xFFFF;
    reg_si = 2;
    PlaceCode(CODE_SEG, 0, {0x8A, 0x00, 0xF4});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_al, 0x3C);
}

TEST_F(FullCore, OperandsAcrossPageBoundaries)
{
    // Offset FFDh puts three bytes at the end of one 4 KB page and the last byte, 11h, at the
    // start of the next.
    MEM_WriteDword(DATA + 0xFFD, 0x11223344);
    reg_bx = 0xFFD;
    // The first instruction only reads across the boundary. The second is ADD dword [BX], 1, which
    // both reads and writes back across it.
    PlaceCode(CODE_SEG, 0, {0x66, 0x8B, 0x07, 0x66, 0x81, 0x07, 0x01, 0x00, 0x00, 0x00, 0xF4});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_eax, 0x11223344u);
    EXPECT_EQ(MEM_ReadDword(DATA + 0xFFD), 0x11223345u);
}

TEST_F(FullCore, UndefinedAndAbsentEncodingsRaiseInvalidOpcode)
{
    struct Case {
        std::vector<uint8_t> code;
        const char* why;
    };
    // E0h & C7h clears the reg field of the ModRM byte, giving C0h, which is how the 0F BA case
    // gets /0. No case ends in HLT, because the exception handler does the halting.
    const Case cases[] = {
        {{0xFE, 0x18}, "FE /3"},
        {{0xFE, 0x36, 0x00, 0x01}, "FE /6 with a displacement"},
        {{0xFF, 0x38}, "FF /7"},
        {{0x0F, 0xBA, 0xE0 & 0xC7, 0x05}, "0F BA /0"},
        {{0x66, 0x63, 0x07}, "ARPL with 32-bit operands"},
        {{0x0F, 0x08}, "INVD"},
        {{0x0F, 0x09}, "WBINVD"},
        {{0x8E, 0xC8}, "MOV CS, AX"},
        {{0x8E, 0xF0}, "MOV to segment register 6"},
        {{0x8C, 0xF8}, "MOV from segment register 7"},
        {{0xC4, 0xC0}, "LES with a register operand"},
        {{0x8D, 0xC0}, "LEA with a register operand"},
        {{0x0F, 0x00, 0xC0}, "SLDT in real mode"},
        {{0x0F, 0x01, 0xE8}, "group 7 /5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        // A recognisable EAX shows that a rejected instruction has written nothing to its register
        // operand before raising the exception.
        reg_eax = 0x1234;
        reg_ebx = 0x10;
        PlaceCode(CODE_SEG, 0x20, c.code);
        RunUntilHalt(COREFULL_Run);
        EXPECT_EQ(core_harness::EnteredVector(), int(EXC_INVALID_OPCODE));
        // The saved IP is the start of the instruction even when decoding has already gone past
        // it, as with the four bytes of FE /6 and its displacement.
        EXPECT_EQ(ReturnIp(), 0x20);
        EXPECT_EQ(reg_eax, 0x1234u);
    }
}

TEST_F(FullCore, RepeatedMoveIsCutAtTheSliceEnd)
{
    // The destination is cleared first so that the 0 at 104h proves the copy stopped after four
    // bytes.
    core_harness::ClearRam(DATA + 0x100, 16);
    for (uint32_t i = 0; i < 10; ++i)
        MEM_WriteByte(DATA + i, uint8_t(0xA0 + i));
    reg_cx = 10;
    reg_si = 0;
    reg_di = 0x100;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xA4, 0xF4});
    // Each element uses a cycle, so a slice of 4 moves the bytes to 100h through 103h and leaves
    // CX = 6, SI = 4 and DI = 104h.
    auto run = RunSlice(COREFULL_Run, 4);
    EXPECT_EQ(run.returned, 0);
    EXPECT_EQ(run.cycles_left, -1);
    EXPECT_EQ(reg_cx, 6);
    EXPECT_EQ(reg_eip, 0u) << "EIP stays on the REP prefix";
    EXPECT_EQ(MEM_ReadByte(DATA + 0x103), 0xA3);
    EXPECT_EQ(MEM_ReadByte(DATA + 0x104), 0);
    // The instruction is simply started again from its REP prefix. CX, SI and DI hold all the
    // progress, so nothing else has to be remembered between slices.
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_cx, 0);
    EXPECT_EQ(MEM_ReadByte(DATA + 0x109), 0xA9);

    SetUp();
    reg_cx = 0;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xA4, 0x40});
    run = RunSlice(COREFULL_Run, 1);
    EXPECT_EQ(reg_eip, 3u) << "a count of 0 gives its cycle back: the next instruction runs";
    EXPECT_EQ(reg_ax, 1);
    EXPECT_EQ(reg_cx, 0);
}

TEST_F(FullCore, RepeatedCompareStopsAtTheFirstDifference)
{
    core_harness::WriteBytes(DATA, {'a', 'b', 'c', 'X', 'e'});
    core_harness::WriteBytes(DATA + 0x100, {'a', 'b', 'c', 'Y', 'e'});
    // The count is longer than the strings, so only the difference can end the compare. The
    // differing fourth element is still counted, giving CX = 10 - 4 = 6 and SI one past it.
    reg_cx = 10;
    reg_esi = 0;
    reg_edi = 0x100;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xA6, 0xF4});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_cx, 6) << "elements not yet compared";
    EXPECT_EQ(reg_si, 4);
    EXPECT_EQ(core_harness::Flags() & (FLAGBIT_ZF | FLAGBIT_CF), FLAGBIT_CF) << "X < Y";

    SetUp();
    // The source address must come from SI alone: the byte is at DS:FFFFh, and 1234h in the upper
    // half of ESI must neither affect the address nor take the carry of the increment.
    reg_esi = 0x1234FFFF;
    reg_edi = 0;
    MEM_WriteByte(DATA + 0xFFFF, 0x77);
    PlaceCode(CODE_SEG, 0, {0xA4, 0xF4});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_esi, 0x12340000u) << "SI wraps; the high word of ESI stays";
    EXPECT_EQ(MEM_ReadByte(DATA), 0x77);
}

// The first flags value is loaded before the run. Afterwards only the flags in flag_mask are
// compared with want_flags, so a mask of 0 leaves the flags unchecked.
struct FlagCase {
    std::vector<uint8_t> code;
    uint32_t eax, ebx, ecx, flags;
    uint32_t want_eax;
    uint32_t flag_mask, want_flags;
    const char* why;
};

TEST_F(FullCore, ArithmeticRowsAndTheirFlags)
{
    constexpr uint32_t CF = FLAGBIT_CF, ZF = FLAGBIT_ZF, SF = FLAGBIT_SF, OF = FLAGBIT_OF,
                       AF = FLAGBIT_AF;
    // Shift counts are taken modulo 32, so CL = 33 shifts 81h once to 02h with CF set. RCL on a
    // byte turns nine bits, AL and CF, so a count of 9 is a full turn. DAA takes 9Ah through A0h
    // to 00h. AAA adds 6 to 7Ah and judges SF and ZF on the 80h, though AL then keeps only its low
    // digit, 0, and AH goes up by one.
    const FlagCase cases[] = {
        {{0xD2, 0xE0}, 0x81, 0, 33, 0, 0x02, CF, CF, "SHL AL, CL=33 shifts by 1"},
        {{0x04, 0xFF, 0xD2, 0xE0}, 0x01, 0, 32, 0, 0x00, CF | ZF, CF | ZF,
            "SHL by 32 changes nothing; the ADD's flags stay"},
        {{0xC0, 0xF8, 0x0C}, 0x80, 0, 0, 0, 0xFF, CF, CF, "SAR AL, 12 fills with the sign"},
        {{0xC0, 0xC0, 0x08}, 0x81, 0, 0, 0, 0x81, CF | OF, CF, "ROL AL, 8: CF = bit 0, OF = 1 ^ 1"},
        {{0xC0, 0xD0, 0x09}, 0x81, 0, 0, CF, 0x81, CF, CF, "RCL AL, 9 changes nothing"},
        {{0x66, 0xD1, 0xD0}, 0x80000000, 0, 0, CF, 0x00000001, CF | OF, CF | OF,
            "RCL EAX, 1 takes the old CF into bit 0"},
        {{0xF6, 0xE3}, 0x10, 0x10, 0, 0, 0x100, CF | OF | ZF, CF | OF | ZF,
            "MUL BL: AX = 100h, ZF from AL"},
        {{0xF6, 0xEB}, 0x80, 0x01, 0, 0, 0xFF80, CF | OF, 0, "IMUL BL: -128 fits"},
        {{0xF6, 0xFB}, 0xFF80, 0x01, 0, 0, 0x0080, 0, 0, "IDIV BL: quotient -128 fits"},
        {{0x27}, 0x9A, 0, 0, 0, 0x00, CF | AF | ZF, CF | AF | ZF, "DAA of 9Ah"},
        {{0x2F}, 0x80, 0, 0, 0, 0x80, OF | CF | AF, 0, "DAS of 80h"},
        {{0x37}, 0x7A, 0, 0, 0, 0x100, SF | OF | CF | AF | ZF, SF | OF | CF | AF,
            "AAA of 7Ah judges SF, ZF on 80h"},
        {{0x37}, 0x0A, 0, 0, 0, 0x100, SF, 0, "AAA of 0Ah"},
        {{0x0F, 0xBC, 0xC3}, 0x5555, 0, 0, 0, 0x5555, ZF, ZF,
            "BSF of 0 sets ZF and keeps the destination"},
        {{0x0F, 0xC8}, 0x12345678, 0, 0, 0, 0x12340000, 0, 0,
            "BSWAP with 16-bit operand size clears the low word"},
        {{0x14, 0x00, 0x40}, 0xFF, 0, 0, CF, 0x01, CF, CF, "INC after ADC keeps ADC's carry"},
        {{0x04, 0x01, 0xB4, 0x00, 0x9E}, 0x7F, 0, 0, 0, 0x0080, OF | SF, OF,
            "SAHF keeps the pending OF and takes SF from AH"},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        reg_eax = c.eax;
        reg_ebx = c.ebx;
        reg_ecx = c.ecx;
        // CF has to be in place before the run, because the RCL and ADC cases take it as an input.
        core_harness::SetFlags(c.flags);
        std::vector<uint8_t> code = c.code;
        code.push_back(0xF4);
        PlaceCode(CODE_SEG, 0, code);
        RunUntilHalt(COREFULL_Run);
        // This shows that the run ended at the appended HLT. A divide error in the IDIV case would
        // halt as well, but in the handler.
        EXPECT_EQ(core_harness::EnteredVector(), -1);
        EXPECT_EQ(reg_eax, c.want_eax);
        EXPECT_EQ(core_harness::Flags() & c.flag_mask, c.want_flags);
    }
}

TEST_F(FullCore, DivideErrorLeavesTheRegistersAlone)
{
    // 1000h / 10h is 100h, one more than AL can hold, so the quotient overflows although the
    // divisor is not zero.
    reg_ax = 0x1000;
    reg_bl = 0x10;
    PlaceCode(CODE_SEG, 0, {0xF6, 0xF3});
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(core_harness::EnteredVector(), int(EXC_DIVIDE));
    EXPECT_EQ(ReturnIp(), 0);
    EXPECT_EQ(reg_ax, 0x1000);
}

TEST_F(FullCore, ExchangeAndAddOnOneRegisterKeepsTheSum)
{
    // Source and destination are the same register here. The old value 1234h goes to the source
    // first and the sum 2468h over it; in the other order AX would end as 1234h.
    reg_ax = 0x1234;
    PlaceCode(CODE_SEG, 0, {0x0F, 0xC1, 0xC0, 0xF4}); // XADD AX, AX
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_ax, 0x2468) << "the destination is written last";
}

TEST_F(FullCore, StackAndLoopForms)
{
    struct Case {
        std::vector<uint8_t> code;
        uint32_t ecx, esp, ebp;
        uint32_t want_eip, want_esp;
        const char* why;
    };
    // LOOP with 67 takes ECX from 10001h to 10000h and jumps to 3 + 10h = 13h, while plain LOOP
    // takes CX from 1 to 0 and falls through to 2. RET 4 pops IP at FFFEh, which wraps SP to 0,
    // and then adds 4.
    const Case cases[] = {
        {{0x67, 0xE2, 0x10}, 0x00010001, 0xFFF0, 0, 0x13, 0xFFF0, "LOOP with 67 counts with ECX"},
        {{0xE2, 0x10}, 0x00010001, 0xFFF0, 0, 0x02, 0xFFF0, "LOOP counts with CX"},
        {{0xE3, 0x10}, 0x00010000, 0xFFF0, 0, 0x12, 0xFFF0, "JCXZ looks at CX only"},
        {{0xC9}, 0, 0xABCD0000, 0x1234FFF0, 0x01, 0xABCDFFF2,
            "LEAVE on a 16-bit stack keeps the high word of ESP"},
        {{0xC2, 0x04, 0x00}, 0, 0x5678FFFE, 0, 0x4321, 0x56780004,
            "RET 4 with SP = FFFEh wraps SP only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        reg_ecx = c.ecx;
        reg_esp = c.esp;
        reg_ebp = c.ebp;
        MEM_WriteWord(STACK + 0xFFFE, 0x4321);
        MEM_WriteWord(STACK + 0x0000, 0x4321);
        // LEAVE first copies BP = FFF0h into SP and then pops BP from this word, so SP ends at
        // FFF2h.
        MEM_WriteWord(STACK + 0xFFF0, 0x9999);
        PlaceCode(CODE_SEG, 0, c.code);
        // A single cycle runs just the instruction under test, since there is no code at the
        // places it jumps to.
        RunSlice(COREFULL_Run, 1);
        EXPECT_EQ(reg_eip, c.want_eip);
        EXPECT_EQ(reg_esp, c.want_esp);
    }
}

TEST_F(FullCore, PopfLeavesTheRunOnlyForAWaitingInterrupt)
{
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "interrupt waiting" : "nothing waiting");
        SetUp();
        // The popped value turns interrupts on, which a waiting interrupt needs, and sets TF to
        // show that no single-step trap follows.
        MEM_WriteWord(STACK + 0xFFF0, uint16_t(FLAGBIT_IF | FLAGBIT_TF | 2));
        pic_irq_check_pending = pending;
        PlaceCode(CODE_SEG, 0, {0x9D, 0x40, 0x40});
        const auto run = RunSlice(COREFULL_Run, 3);
        EXPECT_EQ(run.returned, 0);
        EXPECT_EQ(reg_eip, pending ? 1u : 3u);
        // With an interrupt waiting, the run stops after POPF and hands back the 2 unused cycles
        // of 3. Otherwise both INCs run and use up the slice.
        EXPECT_EQ(run.cycles_left, pending ? 2 : -1);
        EXPECT_EQ(cpu_active_core, COREFULL_Run) << "TF set by POPF is not acted on";
        EXPECT_EQ(core_harness::EnteredVector(), -1);
    }
}

TEST_F(FullCore, CallbackInstructionReturnsItsNumber)
{
    // FE 38 is followed by a 16-bit number, low byte first. The run ends at once with that number,
    // although cycles are left, and EIP is already past the four bytes, so the caller can resume
    // at the INC.
    PlaceCode(CODE_SEG, 0, {0xFE, 0x38, 0x2A, 0x00, 0x40});
    const auto run = RunSlice(COREFULL_Run, 10);
    EXPECT_EQ(run.returned, 0x2A);
    EXPECT_EQ(reg_eip, 4u);
}

TEST_F(FullCore, SegmentRegisterMoves)
{
    // All bits are set beforehand so that a write of only the low word would leave FFFFh in the
    // upper half of EAX.
    reg_eax = 0xFFFFFFFF;
    PlaceCode(CODE_SEG, 0, {0x66, 0x8C, 0xD8, 0xF4}); // MOV EAX, DS
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(reg_eax, uint32_t(DATA_SEG)) << "a register destination takes the whole selector";

    SetUp();
    MEM_WriteDword(DATA + 0x20, 0xFFFFFFFF);
    reg_ebx = 0x20;
    PlaceCode(CODE_SEG, 0, {0x66, 0x8C, 0x1F, 0xF4}); // MOV [BX], DS
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(MEM_ReadDword(DATA + 0x20), 0xFFFF0000u | DATA_SEG) << "memory takes a word";
}

TEST_F(FullCore, BitTestsWithARegisterOffsetMoveTheAddress)
{
    MEM_WriteWord(DATA + 0x10, 0);
    // Bit offset 17 with 16-bit operands is one word on, so BT tests bit 1 at 10h + 2 = 12h. The
    // immediate form reduces 17 to 1 and stays on the word at 10h, where that bit is clear.
    MEM_WriteWord(DATA + 0x12, 0x0002);
    reg_ebx = 0x10;
    reg_ecx = 17; // bit 1 of the next word
    // PUSHF saves the first result at SS:FFEEh, because the second BT overwrites CF.
    PlaceCode(CODE_SEG, 0,
        {0x0F, 0xA3, 0x0F, 0x9C,            // BT [BX], CX; PUSHF
            0x0F, 0xBA, 0x27, 0x11, 0xF4}); // BT [BX], 17 (word, bit 1 of [BX])
    RunUntilHalt(COREFULL_Run);
    EXPECT_EQ(MEM_ReadWord(STACK + 0xFFEE) & FLAGBIT_CF, FLAGBIT_CF) << "register offset moves";
    EXPECT_EQ(core_harness::Flags() & FLAGBIT_CF, 0u) << "an immediate offset does not";
}

TEST_F(FullCore, TimeStampCounterCountsCyclesPerTick)
{
    struct Case {
        CpuKind kind;
        bool max_mode;
        int64_t counter; // -1: #UD
        const char* why;
    };
    // Ten whole ticks count 10 * 1000, and with 500 of 1000 cycles left another 500 are done,
    // which makes 10500. In max mode the same half tick counts 35000 on top of 700000.
    const Case cases[] = {
        {CPUKIND_PENTIUM_SLOW, false, 10500, "1000 per tick, half a tick executed"},
        {CPUKIND_PENTIUM_SLOW, true, 735000, "max mode counts 70000 per tick"},
        {CPUKIND_486, false, -1, "no RDTSC before the Pentium"},
    };
    // TearDown() does not restore these globals, so the test does it itself. The checks in between
    // are EXPECTs, which carry on after a failure; an ASSERT would return before the restore.
    const uint64_t saved_ticks = pic_elapsed_ticks;
    const int32_t saved_per_tick = cpu_cycles_per_tick;
    const int32_t saved_left = cpu_tick_cycles_left;
    const bool saved_max = cpu_max_mode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        // This has to follow SetUp(), which sets the kind back to CPUKIND_AUTO.
        cpu_kind = c.kind;
        cpu_max_mode = c.max_mode;
        pic_elapsed_ticks = 10;
        cpu_cycles_per_tick = 1000;
        // With nothing held back in the tick, the cycles still to run are exactly those left in
        // the slice.
        cpu_tick_cycles_left = 0;
        PlaceCode(CODE_SEG, 0, {0x0F, 0x31, 0xF4});
        RunSlice(COREFULL_Run, 501); // 500 cycles of the tick left after RDTSC's own
        if (c.counter < 0) {
            EXPECT_EQ(core_harness::EnteredVector(), int(EXC_INVALID_OPCODE));
        } else {
            EXPECT_EQ((uint64_t(reg_edx) << 32) | reg_eax, uint64_t(c.counter));
        }
    }
    pic_elapsed_ticks = saved_ticks;
    cpu_cycles_per_tick = saved_per_tick;
    cpu_tick_cycles_left = saved_left;
    cpu_max_mode = saved_max;
}

} // namespace
