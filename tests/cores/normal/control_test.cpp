// Control transfer, stack, segment-load and flag instructions of the normal
// core: 16-bit IP wrap rules, LOOP and its count register, far returns, PUSHA/
// POPA, POP with an ESP-based address, segment loads that fault, and the
// instructions that end a slice early. The recompiler runs the same tables
// (each case from an empty code cache) and must translate the forms it knows.
#include <vector>

#include <gtest/gtest.h>

#include "cores/full/corefull.h"
#include "cores/normal/corenormal.h"
#include "cores/simple/coresimple.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "support/core_harness.h"

namespace {

using core_harness::InterpreterCore;
using core_harness::PlaceCode;
using core_harness::RunSlice;
using core_harness::RunUntilHalt;
using core_harness::SetRealSegment;

constexpr uint16_t CODE_SEG = 0x1000;
constexpr LinearAddress STACK_BASE = 0x30000;

class NormalCoreControl : public ::testing::Test {
protected:
    void SetUp() override { core_harness::ResetWithHaltingVectors(); }
};

const std::vector<InterpreterCore>& Cores()
{
    return core_harness::NormalCoreAndRecompiler();
}

TEST_F(NormalCoreControl, NearTransfersWrapAsTheirOperandSizeSays)
{
    struct Case {
        uint32_t eip;
        std::vector<uint8_t> code;
        uint32_t flags;
        uint32_t eip_after; // where the next instruction starts
        const char* why;
    };
    const Case cases[] = {
        {0xFFFE, {0xEB, 0x10}, 0, 0x0010, "JMP SHORT wraps within 16 bits"},
        {0xFFFC, {0xE9, 0x10, 0x00}, 0, 0x000F, "JMP NEAR wraps within 16 bits"},
        {0x1FFFE, {0x74, 0x10}, FLAGBIT_ZF, 0x10010, "JZ keeps bits 16-31 of EIP"},
        {0x1FFFE, {0x75, 0x10}, FLAGBIT_ZF, 0x20000, "a JNZ not taken continues unmasked"},
        {0x0100, {0x66, 0xE9, 0x00, 0x00, 0x01, 0x00}, 0, 0x10106, "32-bit JMP is not masked"},
        {0xFFF0, {0x0F, 0x84, 0x20, 0x00}, FLAGBIT_ZF, 0x0014, "JZ rel16 wraps the low half"},
    };
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            PlaceCode(CODE_SEG, c.eip, c.code);
            core_harness::SetFlags(c.flags);
            RunSlice(core.run, 1);
            EXPECT_EQ(reg_eip, c.eip_after);
            core_harness::ExpectTranslated(core.run, 0);
        }
    }
}

TEST_F(NormalCoreControl, CallAndReturn)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // CALL +3 at 100h pushes 103h; the RET 4 at 106h returns and releases
        // 4 bytes.
        SetUp();
        PlaceCode(CODE_SEG, 0x100, {0xE8, 0x03, 0x00, 0xF4, 0x90, 0x90, 0xC2, 0x04, 0x00});
        reg_esp = 0x1234FFF0; // the upper half of ESP is not part of a 16-bit stack
        RunSlice(core.run, 1);
        EXPECT_EQ(reg_eip, 0x106u);
        EXPECT_EQ(reg_esp, 0x1234FFEEu);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFEE), 0x103);
        RunSlice(core.run, 1);
        EXPECT_EQ(reg_eip, 0x103u);
        EXPECT_EQ(reg_esp, 0x1234FFF4u) << "RET 4 changes only SP on a 16-bit stack";
        core_harness::ExpectTranslated(core.run, 0);

        SetUp();
        reg_esp = 0xFFFE;
        MEM_WriteWord(STACK_BASE + 0xFFFE, 0x0200);
        PlaceCode(CODE_SEG, 0x100, {0xC2, 0x04, 0x00});
        RunSlice(core.run, 1);
        EXPECT_EQ(reg_esp, 0x0004u) << "SP wraps, the upper half stays";
        EXPECT_EQ(reg_eip, 0x200u);
    }
}

// Far returns, calls and jumps in real mode, direct and through a pointer in
// memory, at both operand sizes: the CS:IP they reach and the stack they leave.
TEST_F(NormalCoreControl, FarTransfersInRealMode)
{
    struct Case {
        std::vector<uint8_t> code; // at 1000:0100
        uint32_t eip_after;        // past the HLT at the target
        uint32_t esp_after;
        unsigned pushed; // bytes per pushed item of a CALL, or 0
        const char* why;
    };
    // The far pointers at DS:0 (DS = 4000h): 2000:0010, and 2000:00000020 for
    // the 32-bit forms; the stack holds 2000:0030 (and 32-bit 2000:00000040
    // at SP + 8).
    const Case cases[] = {
        {{0xEA, 0x10, 0x00, 0x00, 0x20}, 0x11, 0xFFF0, 0, "JMP 2000:0010"},
        {{0x9A, 0x10, 0x00, 0x00, 0x20}, 0x11, 0xFFEC, 2, "CALL 2000:0010"},
        {{0x66, 0x9A, 0x20, 0x00, 0x00, 0x00, 0x00, 0x20}, 0x21, 0xFFE8, 4, "CALL 2000:00000020"},
        {{0xFF, 0x2E, 0x00, 0x00}, 0x11, 0xFFF0, 0, "JMP FAR [0]"},
        {{0xFF, 0x1E, 0x00, 0x00}, 0x11, 0xFFEC, 2, "CALL FAR [0]"},
        {{0x66, 0xFF, 0x1E, 0x04, 0x00}, 0x21, 0xFFE8, 4, "CALL FAR [4] with a 32-bit offset"},
        {{0xCB}, 0x31, 0xFFF4, 0, "RETF"},
        {{0xCA, 0x04, 0x00}, 0x31, 0xFFF8, 0, "RETF 4"},
        {{0x83, 0xC4, 0x08, 0x66, 0xCB}, 0x41, 0x0000, 0, "RETF with a 32-bit operand"},
    };
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            SetRealSegment(SEG_DS, 0x4000);
            MEM_WriteDword(0x40000, 0x20000010);
            MEM_WriteDword(0x40004, 0x00000020);
            MEM_WriteWord(0x40008, 0x2000);
            MEM_WriteDword(STACK_BASE + 0xFFF0, 0x20000030);
            MEM_WriteDword(STACK_BASE + 0xFFF8, 0x00000040);
            MEM_WriteDword(STACK_BASE + 0xFFFC, 0x2000);
            for (const uint32_t offset : {0x10u, 0x20u, 0x30u, 0x40u})
                core_harness::WriteBytes(0x20000 + offset, {0xF4});
            PlaceCode(CODE_SEG, 0x100, c.code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            EXPECT_EQ(segment_values[SEG_CS], 0x2000);
            EXPECT_EQ(segment_bases[SEG_CS], 0x20000u);
            EXPECT_EQ(reg_eip, c.eip_after);
            EXPECT_EQ(reg_esp, c.esp_after);
            if (c.pushed) {
                EXPECT_EQ(MEM_ReadWord(STACK_BASE + c.esp_after + c.pushed), CODE_SEG);
                EXPECT_EQ(MEM_ReadWord(STACK_BASE + c.esp_after), 0x100 + c.code.size())
                    << "the return address";
            }
            core_harness::ClearRam(0x40000, 16);
            core_harness::ClearRam(0x20000, 0x50);
            core_harness::ExpectTranslated(core.run);
        }
    }
}

TEST_F(NormalCoreControl, LoopCountRegisterFollowsTheAddressSize)
{
    struct Case {
        std::vector<uint8_t> code;
        uint32_t ecx_before, ecx_after;
        uint32_t flags;
        bool jumps;
        const char* why;
    };
    const Case cases[] = {
        {{0xE2, 0xFE}, 0x00010001, 0x00010000, 0, false, "LOOP decrements CX only; CX=0 ends"},
        {{0x67, 0xE2, 0xFD}, 0x00010001, 0x00010000, 0, true, "LOOP with 67 decrements ECX"},
        {{0xE1, 0xFE}, 5, 4, 0, false, "LOOPZ needs ZF"},
        {{0xE1, 0xFE}, 5, 4, FLAGBIT_ZF, true, "LOOPZ with ZF jumps"},
        {{0xE0, 0xFE}, 5, 4, FLAGBIT_ZF, false, "LOOPNZ stops on ZF"},
        {{0xE3, 0xFE}, 0x00010000, 0x00010000, 0, true, "JCXZ looks at CX"},
        {{0x67, 0xE3, 0xFD}, 0x00010000, 0x00010000, 0, false, "JECXZ looks at ECX"},
    };
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            PlaceCode(CODE_SEG, 0x10, c.code);
            reg_ecx = c.ecx_before;
            core_harness::SetFlags(c.flags);
            RunSlice(core.run, 1);
            EXPECT_EQ(reg_ecx, c.ecx_after);
            EXPECT_EQ(reg_eip, c.jumps ? 0x10u : 0x10u + c.code.size());
            core_harness::ExpectTranslated(core.run, 0);
        }
    }
}

TEST_F(NormalCoreControl, StackInstructions)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // PUSHA; then POPA restores everything and skips the stored SP.
        SetUp();
        reg_eax = 1, reg_ecx = 2, reg_edx = 3, reg_ebx = 4, reg_ebp = 6, reg_esi = 7, reg_edi = 8;
        PlaceCode(CODE_SEG, 0, {0x60, 0xF4, 0x61, 0xF4});
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFF0 - 10), 0xFFF0) << "the SP from before PUSHA";
        reg_eax = 0, reg_ebx = 0;
        reg_esp = 0xFFF0 - 16;
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_esp, 0xFFF0u);
        EXPECT_EQ(reg_eax, 1u);
        EXPECT_EQ(reg_ebx, 4u);
        EXPECT_EQ(reg_edi, 8u);

        // POP [ESP+4] (32-bit addressing) addresses the stack after the pop.
        SetUp();
        reg_esp = 0x100;
        MEM_WriteWord(STACK_BASE + 0x100, 0xBEEF);
        PlaceCode(CODE_SEG, 0, {0x67, 0x8F, 0x44, 0x24, 0x04, 0xF4});
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_esp, 0x102u);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0x106), 0xBEEF);

        // PUSH SP pushes the value before the push; a 16-bit push at SP 0 wraps.
        SetUp();
        reg_esp = 0x12340000;
        PlaceCode(CODE_SEG, 0, {0x54, 0xF4});
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_esp, 0x1234FFFEu);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFFE), 0x0000);

        // ENTER 8,1 (16-bit): saved BP, the new frame pointer, then 8 bytes.
        SetUp();
        reg_ebp = 0x5555;
        PlaceCode(CODE_SEG, 0, {0xC8, 0x08, 0x00, 0x01, 0xF4, 0xC9, 0xF4});
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_bp, 0xFFEE);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFEE), 0x5555);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFEC), 0xFFEE);
        EXPECT_EQ(reg_sp, 0xFFEC - 8);
        // LEAVE undoes it.
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_sp, 0xFFF0);
        EXPECT_EQ(reg_bp, 0x5555);
        core_harness::ExpectTranslated(core.run, 2);
    }
}

TEST_F(NormalCoreControl, FlagInstructions)
{
    // SAHF keeps OF; LAHF reads the low byte; CMC after an ADD that carried.
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        SetUp();
        PlaceCode(CODE_SEG, 0,
            {0x04, 0x80,      // ADD AL,80h: CF, OF from 80h+80h
                0xB4, 0x00,   // MOV AH,0
                0x9E,         // SAHF: clears SF ZF AF PF CF, OF stays
                0xF5,         // CMC
                0x9F,         // LAHF
                0xFD, 0xF4}); // STD
        reg_al = 0x80;
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        const uint32_t flags = core_harness::Flags();
        EXPECT_TRUE(flags & FLAGBIT_OF);
        EXPECT_TRUE(flags & FLAGBIT_CF);
        EXPECT_EQ(reg_ah, 0x03) << "CF and bit 1";
        EXPECT_EQ(cpu_state.direction, -1);
    }
}

// SAHF writes five flags and nothing else: AC and ID, which a 486 or later lets
// POPFD set, stay as they were on every core.
TEST_F(NormalCoreControl, SahfLeavesAcAndIdAlone)
{
    const struct {
        const char* name;
        CoreRunFunction core;
    } cores[] = {{"normal", CORENORMAL_Run}, {"simple", CORESIMPLE_Run}, {"full", COREFULL_Run},
        {"dynamic", core_harness::DynamicCore()}};
    for (const auto& c : cores) {
        SCOPED_TRACE(c.name);
        SetUp();
        cpu_flag_mask = FLAGBIT_AC | FLAGBIT_ID;
        core_harness::SetFlags(FLAGBIT_AC | FLAGBIT_ID | FLAGBIT_CF);
        PlaceCode(CODE_SEG, 0, {0xB4, 0x00, 0x9E, 0xF4}); // MOV AH,0; SAHF; HLT
        ASSERT_TRUE(RunUntilHalt(c.core).halted);
        EXPECT_EQ(core_harness::Flags(), FLAGBIT_AC | FLAGBIT_ID | 0x2);
    }
}

TEST_F(NormalCoreControl, IncKeepsTheCarryOfAnEarlierAdd)
{
    // ADD AL,1 with AL=FFh sets CF; INC BL (to 80h) must not touch it; JC taken.
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        SetUp();
        PlaceCode(CODE_SEG, 0, {0x04, 0x01, 0xFE, 0xC3, 0x72, 0x01, 0xF4, 0xF4});
        reg_al = 0xFF;
        reg_bl = 0x7F;
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_eip, 8u);
        const uint32_t flags = core_harness::Flags();
        EXPECT_TRUE(flags & FLAGBIT_CF);
        EXPECT_TRUE(flags & FLAGBIT_OF) << "INC to 80h overflows";
        core_harness::ExpectTranslated(core.run);
    }
}

TEST_F(NormalCoreControl, SoftwareInterruptsAndIret)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // INT 21h pushes FLAGS, CS, IP after the INT; IRET comes back.
        SetUp();
        MEM_WriteWord(0x21 * 4, 0x0300);
        MEM_WriteWord(0x21 * 4 + 2, CODE_SEG);
        core_harness::WriteBytes((CODE_SEG << 4) + 0x300, {0xCF});
        PlaceCode(CODE_SEG, 0x10, {0xCD, 0x21, 0xF4});
        core_harness::SetFlags(FLAGBIT_IF);
        RunSlice(core.run, 1);
        EXPECT_EQ(reg_eip, 0x300u);
        EXPECT_FALSE(reg_flags & FLAGBIT_IF);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFEA), 0x12);
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_eip, 0x13u);
        EXPECT_TRUE(reg_flags & FLAGBIT_IF);
        core_harness::ExpectTranslated(core.run);

        // INTO with OF clear does nothing; with OF set it enters vector 4.
        SetUp();
        PlaceCode(CODE_SEG, 0, {0xCE, 0x04, 0x7F, 0xCE}); // INTO; ADD AL,7Fh; INTO
        reg_al = 1;
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(core_harness::EnteredVector(), 4);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFEA), 4) << "return address after the second INTO";
    }
}

TEST_F(NormalCoreControl, CallbackInstructionReturnsItsNumber)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        SetUp();
        PlaceCode(CODE_SEG, 0, {0x04, 0x01, 0xFE, 0x38, 0x34, 0x12, 0x90}); // ADD; callback 1234h
        reg_al = 0xFF;
        const auto run = RunSlice(core.run, 100);
        EXPECT_EQ(run.returned, 0x1234);
        EXPECT_EQ(reg_eip, 6u);
        EXPECT_EQ(run.cycles_left, 98);
        EXPECT_TRUE(reg_flags & FLAGBIT_CF) << "flags are materialised before the callback";
        core_harness::ExpectTranslated(core.run, 0);
    }
}

TEST_F(NormalCoreControl, InstructionsThatEndTheSlice)
{
    struct Case {
        std::vector<uint8_t> code;
        uint16_t pushed_flags; // for POPF, or IRET back to 1000:0001
        bool irq_pending;
        bool ends;
        const char* why;
    };
    const Case cases[] = {
        {{0xFB}, 0, false, false, "STI without a request"},
        {{0x9D}, FLAGBIT_IF, true, true, "POPF setting IF with a request pending"},
        {{0x9D}, 0, true, false, "POPF leaving IF clear"},
        {{0xCF}, FLAGBIT_IF, true, true, "IRET setting IF with a request pending"},
        {{0xCF}, 0, true, false, "IRET leaving IF clear"},
    };
    // The recompiler charges its blocks at their ends: a slice that runs out
    // ends at the end of a block, below 0.
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            if (c.code[0] == 0xCF) {
                MEM_WriteWord(STACK_BASE + 0xFFF0, 0x0001);
                MEM_WriteWord(STACK_BASE + 0xFFF2, CODE_SEG);
                MEM_WriteWord(STACK_BASE + 0xFFF4, c.pushed_flags);
            } else {
                MEM_WriteWord(STACK_BASE + 0xFFF0, c.pushed_flags);
            }
            std::vector<uint8_t> code = c.code;
            code.resize(256, 0x90);
            PlaceCode(CODE_SEG, 0, code);
            pic_irq_check_pending = c.irq_pending;
            const auto run = RunSlice(core.run, 10);
            pic_irq_check_pending = false;
            if (c.ends) {
                EXPECT_EQ(run.cycles_left, 9);
                EXPECT_EQ(reg_eip, 1u);
            } else if (core.run == CORENORMAL_Run) {
                EXPECT_EQ(run.cycles_left, -1);
            } else {
                EXPECT_LT(run.cycles_left, 0);
            }
        }
    }
}

TEST_F(NormalCoreControl, SegmentLoads)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // MOV CS,AX is invalid; MOV SS,AX gives the cycle back; LDS loads both.
        SetUp();
        PlaceCode(CODE_SEG, 0, {0x8E, 0xC8});
        RunUntilHalt(core.run);
        EXPECT_EQ(core_harness::EnteredVector(), 6);

        SetUp();
        MEM_WriteWord(0x50000 + 0x10, 0x1111);
        MEM_WriteWord(0x50000 + 0x12, 0x2222);
        SetRealSegment(SEG_DS, 0x5000);
        PlaceCode(CODE_SEG, 0, {0xC5, 0x36, 0x10, 0x00, 0xF4}); // LDS SI,[10h]
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_si, 0x1111);
        EXPECT_EQ(segment_values[SEG_DS], 0x2222);
        EXPECT_EQ(segment_bases[SEG_DS], 0x22220u);
        core_harness::ExpectTranslated(core.run);

        // MOV EAX,DS clears the upper half; MOV [BX],DS writes two bytes.
        SetUp();
        SetRealSegment(SEG_DS, 0x4000);
        reg_eax = 0xFFFFFFFF;
        reg_ebx = 0x20;
        MEM_WriteDword(0x40020, 0xAAAAAAAA);
        PlaceCode(CODE_SEG, 0, {0x66, 0x8C, 0xD8, 0x8C, 0x1F, 0xF4});
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_eax, 0x4000u);
        EXPECT_EQ(MEM_ReadDword(0x40020), 0xAAAA4000u);
    }
}

// Protected mode ------------------------------------------------------------

class NormalCoreProtected : public NormalCoreControl {
protected:
    void SetUp() override
    {
        NormalCoreControl::SetUp();
        core_harness::EnterProtectedMode(false);
    }
};

TEST_F(NormalCoreProtected, FaultingSegmentLoadsRestartAtTheFirstPrefix)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // 26 8E D8 = ES: MOV DS,AX with a selector beyond the GDT: #GP(selector).
        SetUp();
        reg_eax = 0x0100;
        core_harness::PlaceProtectedCode(0x20000, {0x26, 0x8E, 0xD8});
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(core_harness::EnteredProtectedVector(), 13);
        EXPECT_EQ(MEM_ReadDword(0x9FFF0 - 16), 0x0100u) << "error code: the selector";
        EXPECT_EQ(MEM_ReadDword(0x9FFF0 - 12), 0x20000u) << "return EIP: the ES prefix";
        EXPECT_EQ(segment_values[SEG_DS], core_harness::PM_DATA);
        core_harness::ExpectTranslated(core.run);

        // LDS with a faulting selector leaves the offset register unchanged.
        SetUp();
        reg_esi = 0x7777;
        MEM_WriteWord(0x30000, 0x1234);
        MEM_WriteWord(0x30002, 0x0100);
        core_harness::PlaceProtectedCode(0x20000, {0x67, 0xC5, 0x35, 0x00, 0x00, 0x03, 0x00});
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(core_harness::EnteredProtectedVector(), 13);
        EXPECT_EQ(MEM_ReadDword(0x9FFF0 - 12), 0x20000u) << "return EIP: the LDS";
        EXPECT_EQ(reg_esi, 0x7777u);
        EXPECT_EQ(segment_values[SEG_DS], core_harness::PM_DATA);
        core_harness::ExpectTranslated(core.run);
    }
}

TEST_F(NormalCoreProtected, WriteThroughReadableCodeSegment)
{
    // MOV [DI],AL with DS = a readable code segment raises #GP(selector & FFFCh);
    // MOV [SI],AL (ModRM 04) is not checked.
    ASSERT_FALSE(CPU_SetSegGeneral(SEG_DS, core_harness::PM_READABLE_CODE));
    reg_edi = 0x40000;
    reg_al = 0x99;
    core_harness::PlaceProtectedCode(0x20000, {0x88, 0x05});
    ASSERT_TRUE(RunUntilHalt(CORENORMAL_Run).halted);
    EXPECT_EQ(core_harness::EnteredProtectedVector(), 13);
    EXPECT_EQ(MEM_ReadDword(0x9FFF0 - 16), uint32_t(core_harness::PM_READABLE_CODE));
    EXPECT_EQ(MEM_ReadByte(0x40000), 0);

    SetUp();
    CPU_SetSegGeneral(SEG_DS, core_harness::PM_READABLE_CODE);
    reg_esi = 0x4000;
    reg_al = 0x99;
    core_harness::PlaceProtectedCode(0x20000, {0x88, 0x04, 0xF4});
    ASSERT_TRUE(RunUntilHalt(CORENORMAL_Run).halted)
        << std::hex << segment_values[SEG_CS] << ":" << reg_eip;
    EXPECT_EQ(MEM_ReadByte(0x4000), 0x99);
    MEM_WriteByte(0x4000, 0);
}

} // namespace
