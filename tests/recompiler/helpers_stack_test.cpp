// Stack and string helpers on the real memory unit: stack-size masking of the
// pushes and pops, PUSHA/POPA and LEAVE on a 16-bit stack, and the REP string
// helpers cut at the end of the slice.
#include "recompiler/helpers_stack.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

constexpr uint32_t STACK_BASE = 0x30000;

class DynrecStackHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        core_harness::SetRealSegment(SEG_SS, STACK_BASE >> 4);
        CPU_SetStackSize(false);
    }
};

TEST_F(DynrecStackHelpers, PushAndPopMoveOnlyTheStackSizeBits)
{
    reg_esp = 0xABCD0000; // SP = 0 on a 16-bit stack
    DYNREC_Push16(0x1234);
    EXPECT_EQ(reg_esp, 0xABCDFFFEu);
    EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFFE), 0x1234);
    DYNREC_Push32(0xCAFEBABE);
    EXPECT_EQ(reg_esp, 0xABCDFFFAu);
    EXPECT_EQ(DYNREC_Pop32(), 0xCAFEBABEu);
    EXPECT_EQ(DYNREC_Pop16() & 0xFFFF, 0x1234u);
    EXPECT_EQ(reg_esp, 0xABCD0000u) << "SP wraps back to 0";

    CPU_SetStackSize(true);
    reg_esp = 0x00010000;
    DYNREC_Push16(0x5678);
    EXPECT_EQ(reg_esp, 0x0000FFFEu) << "a 32-bit stack moves all of ESP";
    EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFFE), 0x5678);
}

TEST_F(DynrecStackHelpers, PushaPopaAndLeaveKeepTheUpperHalves)
{
    const uint32_t values[8] = {0x11110001, 0x22220002, 0x33330003, 0x44440004, 0x5555F000,
        0x66660006, 0x77770007, 0x88880008};
    for (unsigned i = 0; i < 8; ++i)
        guest_registers.gpr[i].dword = values[i];
    DYNREC_Pusha16();
    EXPECT_EQ(reg_esp, 0x5555F000u - 16);
    EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xF000 - 10), 0xF000) << "SP as it was before PUSHA";
    for (unsigned i = 0; i < 8; ++i)
        guest_registers.gpr[i].word = 0;
    MEM_WriteWord(STACK_BASE + 0xF000 - 10, 0xBEEF); // the SP slot is skipped
    reg_sp = 0xF000 - 16;
    DYNREC_Popa16();
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint32_t expected = i == REG_ESP ? 0x55550000 | 0xF000 : values[i];
        EXPECT_EQ(guest_registers.gpr[i].dword, expected);
    }

    // LEAVE on a 16-bit stack: SP takes only the low half of EBP.
    reg_ebp = 0x9999E000;
    MEM_WriteWord(STACK_BASE + 0xE000, 0x4321);
    DYNREC_Leave16();
    EXPECT_EQ(reg_esp, 0x5555E002u);
    EXPECT_EQ(reg_ebp, 0x99994321u);
}

class DynrecStringHelpers : public ::testing::Test {
protected:
    static constexpr uint32_t SOURCE = 0x40000;
    static constexpr uint32_t DEST = 0x50000;

    void SetUp() override
    {
        core_harness::ResetCpu();
        for (uint32_t i = 0; i < 256; ++i)
            MEM_WriteByte(SOURCE + i, uint8_t(i + 1));
        std::memset(MEM_HostBase() + DEST, 0, 0x10000);
    }
};

TEST_F(DynrecStringHelpers, RepMovsbStopsAtTheEndOfTheSlice)
{
    struct Case {
        int32_t cycles;
        uint32_t remaining, copied;
        int32_t cycles_after;
        const char* why;
    };
    const Case cases[] = {
        {40, 60, 40, 0, "40 cycles: 40 bytes, 60 to go, the slice used up"},
        {99, 1, 99, 0, "99 cycles"},
        {100, 0, 100, 0, "exactly 100: all copied, the slice used up"},
        {101, 0, 100, 101, "the run fits: no cycles beyond the instruction's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::memset(MEM_HostBase() + DEST, 0, 256);
        reg_esi = 0xAAAA0000;
        reg_edi = 0xBBBB0000;
        cpu_slice_cycles = c.cycles;
        EXPECT_EQ(DYNREC_RepMovsbA16(0xFFFF0000 | 100, 1, SOURCE, DEST) & 0xFFFF, c.remaining);
        EXPECT_EQ(cpu_slice_cycles, c.cycles_after);
        EXPECT_EQ(reg_esi, 0xAAAA0000 + c.copied);
        EXPECT_EQ(reg_edi, 0xBBBB0000 + c.copied);
        EXPECT_EQ(MEM_ReadByte(DEST + c.copied - 1), uint8_t(c.copied));
        EXPECT_EQ(MEM_ReadByte(DEST + c.copied), 0);
    }
}

TEST_F(DynrecStringHelpers, IndexRegistersWrapAndStepByTheElementSize)
{
    // STOSB at DI = FFFFh goes on at DI = 0; the upper half of EDI stays.
    reg_edi = 0x1234FFFF;
    reg_al = 0xAB;
    cpu_slice_cycles = 10;
    EXPECT_EQ(DYNREC_RepStosbA16(2, 1, DEST), 0u);
    EXPECT_EQ(reg_edi, 0x12340001u);
    EXPECT_EQ(MEM_ReadByte(DEST + 0xFFFF), 0xAB);
    EXPECT_EQ(MEM_ReadByte(DEST), 0xAB);

    // REP STOSW with CX = 0 does nothing at all.
    reg_edi = 0x100;
    EXPECT_EQ(DYNREC_RepStoswA16(0, 1, DEST), 0u);
    EXPECT_EQ(reg_edi, 0x100u);
    EXPECT_EQ(cpu_slice_cycles, 10);

    // LODSD backwards with 32-bit addressing: ESI moves by 4 down, whole.
    reg_esi = 0x10000 + 8;
    EXPECT_EQ(DYNREC_RepLodsdA32(2, uint32_t(-1), SOURCE - 0x10000), 0u);
    EXPECT_EQ(reg_esi, 0x10000u);
    EXPECT_EQ(reg_eax, 0x08070605u) << "the last element read, at offset 4";

    // MOVSW backwards with 16-bit addressing through offset 0.
    reg_esi = 0x0002;
    reg_edi = 0x0002;
    EXPECT_EQ(DYNREC_RepMovswA16(3, uint32_t(-1), SOURCE, DEST), 0u);
    EXPECT_EQ(reg_si, 0xFFFC);
    EXPECT_EQ(reg_di, 0xFFFC);
    EXPECT_EQ(MEM_ReadWord(DEST + 2), 0x0403);
    EXPECT_EQ(MEM_ReadWord(DEST + 0), 0x0201);
}

} // namespace
