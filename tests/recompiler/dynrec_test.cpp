// The recompiler's single-step core: one instruction on the normal core, then
// the debug exception unless the instruction holds it off, then back to the
// recompiler's run function.
#include "recompiler/dynrec.h"

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "support/core_harness.h"

namespace {

TEST(DynrecTrapStep, OneInstructionThenTheDebugException)
{
    struct Case {
        std::vector<uint8_t> code;
        uint32_t vector; // whose handler CS:EIP is at afterwards
        uint16_t ax;
        const char* why;
    };
    const Case cases[] = {
        {{0x40, 0x40}, 1, 1, "INC AX runs, then INT 1"},
        {{0xCC, 0x40}, 3, 0, "INT 3 enters its handler with TF cleared: no INT 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        core_harness::ResetWithHaltingVectors();
        core_harness::PlaceCode(0x1000, 0x10, c.code);
        core_harness::SetFlags(FLAGBIT_TF);
        cpu_active_core = DYNREC_RunTrapStep;
        cpu_slice_cycles = 50;
        EXPECT_EQ(DYNREC_RunTrapStep(), 0);
        EXPECT_EQ(reg_ax, c.ax);
        // The halting vectors lead to F000:(100h + vector).
        EXPECT_EQ(segment_values[SEG_CS], 0xF000);
        EXPECT_EQ(reg_eip, 0x100 + c.vector);
        EXPECT_EQ(cpu_active_core, DYNREC_Run);
        EXPECT_EQ(cpu_slice_cycles, 49);
    }
    cpu_active_core = nullptr;
}

} // namespace
