// The full core in protected and virtual-8086 mode: privilege checks of the
// system instructions, the descriptor-table loads and stores, the 16-bit jump
// in a 32-bit segment, the port permission test of string input, and how
// INT 3 and ICEBP are delivered from virtual-8086 mode.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cores/full/corefull.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

using core_harness::PlaceProtectedCode;
using core_harness::RunUntilHalt;

constexpr LinearAddress CODE = 0x40000;
constexpr LinearAddress TSS_BASE = 0x1800; // the harness's TSS

// Each test works on CPU state set by hand: it places code, picks ring 3 or virtual-8086 mode with
// a helper, runs the core and reads back registers, memory and the vector entered. The helpers
// write only part of the state, so SetUp must have run before them.
class FullCoreProtected : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        core_harness::EnterProtectedMode(true);
        // Offset 102 of a 32-bit TSS holds the 16-bit offset of the I/O map. The string input test
        // overwrites the same word to get the opposite answer.
        MEM_WriteWord(TSS_BASE + 102, 0); // I/O map at the TSS start: ports allowed
    }
    static void EnterRing3()
    {
        segment_values[SEG_CS] = core_harness::PM_USER_CODE;
        cpu_state.cpl = 3;
        for (const SegmentIndex s : {SEG_DS, SEG_ES, SEG_SS})
            segment_values[s] = core_harness::PM_USER_DATA;
        reg_esp = 0x7F000;
    }
    static void EnterVirtual8086()
    {
        reg_flags |= FLAGBIT_VM;
        cpu_state.cpl = 3;
        cpu_state.code_big = false;
        // The two masks are complements: stack offsets wrap within SP while the upper half of ESP
        // is kept.
        cpu_state.stack_mask = 0xFFFF;
        cpu_state.stack_keep_mask = 0xFFFF0000;
        cpu_state.stack_big = false;
        for (const SegmentIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) {
            // The base is the selector times 16, 4000h giving 40000h. No segment load runs here,
            // so both must be written and must agree.
            segment_values[s] = 0x4000;
            segment_bases[s] = 0x40000;
        }
        reg_esp = 0xFFF0;
    }
};

TEST_F(FullCoreProtected, PrivilegedInstructionsAtRing3RaiseGeneralProtection)
{
    struct Case {
        std::vector<uint8_t> code;
        const char* why;
    };
    const Case cases[] = {
        {{0xF4}, "HLT"},
        {{0x0F, 0x06}, "CLTS"},
        {{0x0F, 0x01, 0x15, 0x00, 0x00, 0x05, 0x00}, "LGDT"},
        {{0x0F, 0x01, 0x1D, 0x00, 0x00, 0x05, 0x00}, "LIDT"},
        {{0x0F, 0x01, 0x3D, 0x00, 0x00, 0x05, 0x00}, "INVLPG"},
        {{0x0F, 0x00, 0xD0}, "LLDT"},
        {{0x0F, 0x22, 0xC0}, "MOV CR0, EAX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A delivered fault leaves the CPU in its handler's state, so every case starts from a
        // fresh reset.
        SetUp();
        const uint32_t gdt_base = cpu_state.gdt_base;
        // TS is set beforehand so that a CLTS that got through would show as a changed CR0.
        const uint32_t cr0 = cpu_state.cr0 | 0x8;
        cpu_state.cr0 = cr0;
        EnterRing3();
        std::vector<uint8_t> code = c.code;
        // A CLTS that did not fault would run on into this HLT, which raises the same vector at
        // ring 3 but saves 40002h. The return address check tells the two apart.
        code.push_back(0xF4);
        PlaceProtectedCode(CODE, code);
        RunUntilHalt(COREFULL_Run, 10);
        EXPECT_EQ(core_harness::EnteredProtectedVector(), int(EXC_GENERAL_PROTECTION));
        // A fault from ring 3 to ring 0 pushes SS, ESP, EFLAGS, CS, EIP and the error code. EIP is
        // the fifth dword, so it lies 20 bytes below the stack top.
        EXPECT_EQ(MEM_ReadDword(0x8FFF0 - 20), CODE) << "the fault returns to the instruction";
        EXPECT_EQ(cpu_state.gdt_base, gdt_base);
        EXPECT_EQ(cpu_state.cr0, cr0) << "CR0.TS stays";
    }
}

TEST_F(FullCoreProtected, DescriptorTableRegisters)
{
    // The operand in memory is a limit word followed by a base dword. The top byte ABh is there to
    // be dropped.
    MEM_WriteWord(0x50000, 0x1234);
    MEM_WriteDword(0x50002, 0xAB345678);
    PlaceProtectedCode(CODE,
        {0x66, 0x0F, 0x01, 0x15, 0x00, 0x00, 0x05, 0x00, // LGDT with 16-bit operand size
            0x0F, 0x01, 0x05, 0x10, 0x00, 0x05, 0x00,    // SGDT [50010h]
            0xF4});
    const uint32_t old_limit = cpu_state.gdt_limit;
    const uint32_t old_base = cpu_state.gdt_base;
    RunUntilHalt(COREFULL_Run, 10);
    EXPECT_EQ(cpu_state.gdt_base, 0x345678u) << "a 16-bit LGDT keeps 24 bits of the base";
    EXPECT_EQ(cpu_state.gdt_limit, 0x1234u);
    EXPECT_EQ(MEM_ReadWord(0x50010), 0x1234);
    EXPECT_EQ(MEM_ReadDword(0x50012), 0x345678u) << "SGDT writes all 32 bits";
    // cpu_state outlives the test body, so the loaded values are taken out again.
    cpu_state.gdt_limit = old_limit;
    cpu_state.gdt_base = old_base;
}

TEST_F(FullCoreProtected, SixteenBitJumpInAThirtyTwoBitSegmentTruncatesEip)
{
    // The four bytes end at 40004h, and adding 10h gives 40014h. The 16-bit operand size then cuts
    // this to 0014h.
    PlaceProtectedCode(CODE, {0x66, 0xE9, 0x10, 0x00});
    // The slice is kept to 1 because the jump lands at 14h, where the test has placed no code.
    core_harness::RunSlice(COREFULL_Run, 1);
    EXPECT_EQ(reg_eip, 0x0014u);
}

TEST_F(FullCoreProtected, DeniedStringInputMovesNothing)
{
    MEM_WriteWord(TSS_BASE + 102, 0x68); // map beyond the TSS limit: every port denied
    EnterRing3();
    reg_ecx = 5;
    reg_edi = 0x50000;
    reg_edx = 0x300;
    MEM_WriteByte(0x50000, 0x77);
    PlaceProtectedCode(CODE, {0xF3, 0x6C, 0xF4}); // REP INSB
    RunUntilHalt(COREFULL_Run, 10);
    EXPECT_EQ(core_harness::EnteredProtectedVector(), int(EXC_GENERAL_PROTECTION));
    // Untouched count, index and memory show that the port is checked before the first element
    // moves. A later check would leave ECX at 4 or EDI advanced.
    EXPECT_EQ(reg_ecx, 5u);
    EXPECT_EQ(reg_edi, 0x50000u);
    EXPECT_EQ(MEM_ReadByte(0x50000), 0x77);
}

TEST_F(FullCoreProtected, Int3FromVirtual8086ModeTakesTheIoplTestIcebpDoesNot)
{
    struct Case {
        uint8_t opcode;
        int vector;
        const char* why;
    };
    const Case cases[] = {
        {0xCC, int(EXC_GENERAL_PROTECTION), "INT 3 is a software interrupt: IOPL 0 refuses it"},
        {0xF1, int(EXC_DEBUG), "ICEBP enters vector 1 whatever IOPL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        EnterVirtual8086();
        // Linear 40100h is CS base 40000h plus the IP of 100h set below.
        core_harness::WriteBytes(0x40000 + 0x100, {c.opcode, 0xF4});
        reg_eip = 0x100;
        RunUntilHalt(COREFULL_Run, 10);
        EXPECT_EQ(core_harness::EnteredProtectedVector(), c.vector);
    }
}

} // namespace
