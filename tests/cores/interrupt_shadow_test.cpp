// The interrupt shadow on every core (Intel SDM vol. 3, 6.8.3, and
// vol. 2, STI, MOV and POP): after an STI that sets IF, and after MOV SS and
// POP SS, the next instruction runs before an interrupt is taken. Interrupts
// are taken only between slices, so what is tested is where the slice ends
// and that the next instruction always runs in it. The shadow holds the
// single-step trap off for one instruction as well.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "recompiler/dynrec.h"
#include "support/core_harness.h"

namespace {

using core_harness::PlaceCode;

constexpr uint16_t CODE_SEG = 0x1000;
constexpr LinearAddress STACK_BASE = 0x30000; // SS = 3000h, SP = FFF0h

class InterruptShadow : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetWithHaltingVectors();
        cpu_tick_cycles_left = 0;
    }
    void TearDown() override { pic_irq_check_pending = false; }
};

TEST_F(InterruptShadow, NextInstructionRunsBeforeTheSliceEnds)
{
    struct Case {
        std::vector<uint8_t> code; // then INC AX at `next`, then NOPs
        uint32_t flags;
        bool request;    // an interrupt request waits (pic_irq_check_pending)
        int32_t slice;   // cycles the slice starts with
        uint32_t stops;  // EIP when the slice has ended
        int32_t to_tick; // cycles handed back to the tick
        bool shadow;     // the instruction makes one
        const char* why;
    };
    const Case cases[] = {
        {{0xFB}, 0, true, 10, 2, 8, true, "STI with a request: ends after the next instruction"},
        {{0xFB}, 0, false, 10, 10, 0, true, "STI without a request runs the slice out"},
        {{0xFB}, FLAGBIT_IF, true, 10, 10, 0, false, "STI with IF already set makes no shadow"},
        {{0xFB}, 0, false, 1, 2, 0, true, "STI as the slice's last cycle: the next runs too"},
        {{0xFB}, 0, true, 1, 2, 0, true, "the same with a request waiting"},
        {{0x8E, 0xD3}, 0, false, 1, 3, 0, true, "MOV SS as the slice's last cycle"},
        {{0x17}, 0, false, 1, 2, 0, true, "POP SS as the slice's last cycle"},
        {{0x66, 0x17}, 0, false, 1, 3, 0, true, "POP SS with a 32-bit operand"},
        {{0x0F, 0xB2, 0x26, 0x00, 0x02}, 0, false, 1, 5, 0, false, "LSS has no shadow"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            SetUp();
            std::vector<uint8_t> code = c.code;
            code.push_back(0x40); // INC AX
            code.resize(32, 0x90);
            PlaceCode(CODE_SEG, 0, code);
            reg_bx = 0x3000;                            // MOV SS, BX reloads the same stack
            MEM_WriteWord(STACK_BASE + 0xFFF0, 0x3000); // what POP SS pops
            MEM_WriteDword(0x10200, 0x3000FFF0);        // LSS SP, [200h] with DS = 1000h
            core_harness::SetRealSegment(SEG_DS, CODE_SEG);
            core_harness::SetFlags(c.flags);
            pic_irq_check_pending = c.request;
            const core_harness::RunResult run = core_harness::RunSlice(core.run, c.slice);
            EXPECT_EQ(run.returned, 0);
            EXPECT_EQ(segment_values[SEG_SS], 0x3000);
            if (core.run == DYNREC_Run) {
                // The recompiler ends a slice at block exits and hands the rest
                // to the tick, so where the slice ends is its own; the shadow
                // still keeps the next instruction in the slice.
                if (c.shadow) {
                    EXPECT_GE(reg_eip, c.code.size() + 1);
                    EXPECT_EQ(reg_ax, 1) << "INC AX ran";
                }
                continue;
            }
            EXPECT_EQ(reg_eip, c.stops);
            EXPECT_EQ(reg_ax, c.stops > c.code.size() ? 1 : 0) << "INC AX ran";
            EXPECT_LE(run.cycles_left, 0);
            EXPECT_EQ(cpu_tick_cycles_left, c.to_tick);
        }
    }
}

// Under the trap flag (the single-step wrapper runs every core's steps): STI,
// MOV SS and POP SS step together with the instruction after them.
TEST_F(InterruptShadow, SingleStepTrapAfterTheNextInstruction)
{
    struct Case {
        std::vector<uint8_t> code;
        uint16_t trap_return; // the IP vector 1 returns to
        const char* why;
    };
    const Case cases[] = {
        {{0x8E, 0xD3, 0x40, 0x90}, 3, "MOV SS, BX and INC AX are one step"},
        {{0x17, 0x40, 0x90}, 2, "POP SS and INC AX are one step"},
        {{0xFB, 0x40, 0x90}, 2, "STI and INC AX are one step"},
        {{0xFA, 0x40, 0x90}, 1, "CLI is a step of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        PlaceCode(CODE_SEG, 0, c.code);
        reg_bx = 0x3000;
        MEM_WriteWord(STACK_BASE + 0xFFF0, 0x3000);
        core_harness::SetFlags(FLAGBIT_TF);
        cpu_active_core = CORENORMAL_RunTrapStep;
        cpu_slice_cycles = 5;
        CORENORMAL_RunTrapStep();
        EXPECT_EQ(reg_eip, 0x101u) << "vector 1 entered";
        EXPECT_EQ(MEM_ReadWord(segment_bases[SEG_SS] + reg_sp), c.trap_return);
    }
}

} // namespace
