// Protected-mode rules that every interpreter core must get right, checked
// through the cores on the harness's protected-mode machine; the expected
// values follow the rules of the Intel SDM vol. 2 (POP, JMP, CALL, INT n, IRET,
// RET) and vol. 3 (chapter 5, protection; chapter 6, interrupt handling).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

using core_harness::PM_CODE32;
using core_harness::PM_DATA;
using core_harness::PM_DATA16;
using core_harness::PM_DATA16_BASE;

constexpr LinearAddress CODE = 0x40000;

class Protection : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        cpu_kind = CPUKIND_486;
        core_harness::EnterProtectedMode(true);
    }
};

// The stack pointer after POP SS moves by the size of the stack the selector
// came from, not by the size of the stack it names.
TEST_F(Protection, PopSsMovesTheOldStackPointer)
{
    struct Case {
        std::vector<uint8_t> code;
        uint16_t old_ss, new_ss;
        uint32_t esp, esp_after;
        const char* why;
    };
    const Case cases[] = {
        {{0x17}, PM_DATA16, PM_DATA, 0x1234FFFC, 0x12340000,
            "a 32-bit POP SS from a 16-bit stack wraps SP and keeps the upper half"},
        {{0x66, 0x17}, PM_DATA16, PM_DATA, 0x1234FFFE, 0x12340000,
            "a 16-bit POP SS from a 16-bit stack"},
        {{0x66, 0x17}, PM_DATA, PM_DATA16, 0x0009FFFE, 0x000A0000,
            "a 16-bit POP SS from a 32-bit stack moves all of ESP"},
        {{0x17}, PM_DATA16, PM_DATA16, 0x5678FFFC, 0x56780000, "a 16-bit stack to itself"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            SetUp();
            segment_values[SEG_SS] = c.old_ss;
            segment_bases[SEG_SS] = c.old_ss == PM_DATA16 ? PM_DATA16_BASE : 0;
            CPU_SetStackSize(c.old_ss != PM_DATA16);
            reg_esp = c.esp;
            const LinearAddress top
                = segment_bases[SEG_SS] + (c.esp & (c.old_ss == PM_DATA16 ? 0xFFFF : ~0u));
            MEM_WriteDword(top, c.new_ss);
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceProtectedCode(CODE, code);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10).halted);
            EXPECT_EQ(reg_eip, CODE + code.size());
            EXPECT_EQ(segment_values[SEG_SS], c.new_ss);
            EXPECT_EQ(cpu_state.stack_big, c.new_ss != PM_DATA16);
            EXPECT_EQ(reg_esp, c.esp_after);
        }
    }
}

} // namespace
