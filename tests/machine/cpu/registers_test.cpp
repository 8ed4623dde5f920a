// The register file's stack operations, ENTER, POP of a segment register and the
// masked flags write.
#include "machine/cpu/registers.h"

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

// Must match the real-mode SS value set in `SetUp`: 3000h * 16 = 30000h. The tests use it to look
// at stack memory by linear address.
constexpr LinearAddress SS_BASE = 0x30000;

class RegisterFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        core_harness::SetRealSegment(SEG_SS, 0x3000);
    }
    // The three fields have to change together. With a full mask and an empty keep mask, the whole
    // of ESP moves and no high half is preserved.
    static void UseBigStack()
    {
        cpu_state.stack_big = true;
        cpu_state.stack_mask = 0xFFFFFFFF;
        cpu_state.stack_keep_mask = 0;
    }
};

// AH = AAh turns 11223344h into 1122AA44h, and adding 1 to AX then touches only the low half.
// Writing IP likewise leaves the high half of EIP alone.
TEST_F(RegisterFile, HalvesAliasTheirRegister)
{
    reg_eax = 0x11223344;
    reg_ah = 0xAA;
    reg_ax = uint16_t(reg_ax + 1);
    EXPECT_EQ(reg_eax, 0x1122AA45u);
    reg_bl = 0x01;
    reg_bh = 0x02;
    EXPECT_EQ(reg_bx, 0x0201);
    reg_eip = 0x00012345;
    reg_ip = 0xFFFF;
    EXPECT_EQ(reg_eip, 0x0001FFFFu);
}

TEST_F(RegisterFile, PushAndPopStayWithinTheStackMask)
{
    // A 16-bit push at SP 0 writes at SS:FFFE and keeps the high half of ESP.
    reg_esp = 0xABCD0000;
    CPU_PushWord(0x1234);
    EXPECT_EQ(reg_esp, 0xABCDFFFEu);
    EXPECT_EQ(MEM_ReadWord(SS_BASE + 0xFFFE), 0x1234);
    EXPECT_EQ(CPU_PopWord(), 0x1234);
    EXPECT_EQ(reg_esp, 0xABCD0000u);

    // A 32-bit push on a 16-bit stack wraps the same way.
    reg_esp = 0x00000002;
    // 2 - 4 wraps to FFFEh within 16 bits, without borrowing from the high half of ESP. The low
    // word BABEh is stored at that offset.
    CPU_PushDword(0xCAFEBABE);
    EXPECT_EQ(reg_esp, 0x0000FFFEu);
    EXPECT_EQ(MEM_ReadWord(SS_BASE + 0xFFFE), 0xBABE);

    // A 16-bit pop on a 32-bit stack at FFFFFFFEh wraps ESP to 0.
    UseBigStack();
    // With a base of 0, the offset FFFFFFFEh is also the linear address that the pop reads.
    segment_bases[SEG_SS] = 0;
    reg_esp = 0xFFFFFFFE;
    CPU_PopWord();
    EXPECT_EQ(reg_esp, 0u);
}

TEST_F(RegisterFile, EnterBuildsFrames)
{
    struct Case {
        bool operand_32;
        uint32_t bytes, level;
        uint32_t esp_after, ebp_after;
        const char* why;
    };
    // The first case pushes BP at FFEh and reserves 8 bytes, so SP ends at FF6h. The 32-bit case
    // pushes EBP, one copied pointer and the new frame pointer, then reserves 4 bytes: 1000h - 16
    // = FF0h. With a 16-bit operand only BP is replaced, so 1000h stays in the high half of EBP.
    // Levels count modulo 32, which makes 33 act as 1.
    const Case cases[] = {
        {false, 8, 0, 0x1000 - 2 - 8, 0x10000000 | (0x1000 - 2), "ENTER 8,0 (16-bit)"},
        {false, 0, 1, 0x1000 - 4, 0x10000000 | (0x1000 - 2),
            "level 1 pushes the new frame pointer after the saved BP"},
        {false, 0, 33, 0x1000 - 4, 0x10000000 | (0x1000 - 2), "level 33 is level 1"},
        {true, 4, 2, 0x1000 - 4 - 4 - 4 - 4, 0x1000 - 4, "ENTER 4,2 (32-bit) copies one pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The fixture runs this once per test, so the loop calls it again to give each case a
        // fresh CPU.
        SetUp();
        reg_esp = 0x1000;
        reg_ebp = 0x10000800;
        MEM_WriteDword(SS_BASE + 0x0800 - 4, 0x5A5A5A5A); // the enclosing frame's pointer
        CPU_BuildStackFrame(c.operand_32, c.bytes, c.level);
        EXPECT_EQ(reg_esp, c.esp_after);
        EXPECT_EQ(reg_ebp, c.ebp_after);
        // The 32-bit checks assume level 2, the only 32-bit row. A row with another level would
        // have a different stack layout.
        if (c.operand_32) {
            EXPECT_EQ(MEM_ReadDword(SS_BASE + 0x1000 - 4), 0x10000800u) << "saved EBP";
            EXPECT_EQ(MEM_ReadDword(SS_BASE + 0x1000 - 8), 0x5A5A5A5Au) << "copied pointer";
            EXPECT_EQ(MEM_ReadDword(SS_BASE + 0x1000 - 12), 0x1000u - 4) << "new frame";
        } else {
            EXPECT_EQ(MEM_ReadWord(SS_BASE + 0x1000 - 2), 0x0800) << "saved BP";
            // Level 0 pushes no frame pointer, so this slot is then part of the reserved space.
            if (c.level != 0) {
                EXPECT_EQ(MEM_ReadWord(SS_BASE + 0x1000 - 4), 0x1000 - 2) << "new frame";
            }
        }
    }
}

TEST_F(RegisterFile, PopSegmentRegister)
{
    // Real mode: loads value and base and moves SP by the operand size.
    reg_esp = 0x100;
    MEM_WriteWord(SS_BASE + 0x100, 0x2345);
    // The operand size is 32 bits here, so ESP moves by 4 although a selector is only a word.
    // False means that no fault was raised.
    EXPECT_FALSE(CPU_PopSegmentRegister(SEG_ES, true));
    EXPECT_EQ(segment_values[SEG_ES], 0x2345);
    EXPECT_EQ(segment_bases[SEG_ES], 0x23450u);
    EXPECT_EQ(reg_esp, 0x104u);

    // Protected mode: a selector beyond the GDT faults and leaves ESP alone.
    core_harness::EnterProtectedMode(true);
    reg_esp = 0x5000;
    MEM_WriteWord(0x5000, 0x0200);
    // True reports the fault. ESP and DS must both keep their old values, so that the instruction
    // can be restarted after the handler returns.
    EXPECT_TRUE(CPU_PopSegmentRegister(SEG_DS, false));
    EXPECT_EQ(reg_esp, 0x5000u);
    EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_GENERAL_PROTECTION));
    EXPECT_EQ(segment_values[SEG_DS], core_harness::PM_DATA);
}

TEST_F(RegisterFile, MergeFlags)
{
    struct Case {
        uint32_t kind_mask; // cpu_flag_mask
        uint32_t value, mask;
        uint32_t expected;
        const char* why;
    };
    // In the second case the reserved bits 3, 5 and 15 are dropped from FFFFh, which leaves 7FD7h.
    // Bits 18 (AC) and 21 (ID) make up 240000h and pass only if the kind mask allows them. In the
    // last case IOPL is requested as 3 but keeps its starting value of 0.
    const Case cases[] = {
        {0, 0, FLAGMASK_ALL, 0x2, "bit 1 is always set"},
        {0, 0x240000 | 0xFFFF, FLAGMASK_ALL, 0x7FD7, "a 386 kind never takes AC or ID"},
        {0x240000, 0x240000 | 0x0001, FLAGMASK_ALL, 0x240003, "a 486 kind takes AC and ID"},
        {0, FLAGBIT_DF, FLAGMASK_NO_IOPL, FLAGBIT_DF | 0x2, "DF sets the direction"},
        {0, 0x3000, FLAGMASK_NO_IOPL, 0x2, "IOPL outside the mask stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reg_flags = 0x2;
        cpu_flag_mask = c.kind_mask;
        CPU_MergeFlags(c.value, c.mask);
        EXPECT_EQ(reg_flags, c.expected);
        // The direction step is stored apart from the flags word, so each write has to keep it in
        // agreement with DF.
        EXPECT_EQ(cpu_state.direction, (c.expected & FLAGBIT_DF) ? -1 : 1);
    }
    // The mask is a global that the last case leaves at 0, so the value with AC and ID allowed is
    // put back for whatever runs next.
    cpu_flag_mask = 0x240000;
}

} // namespace
