// Leaving translated code when something it called throws: a fatal error or a
// quit request raised under a helper (in a nested run of the machine, in a
// device's page handler, in the stack and x87 helpers' memory access) reaches the code
// that entered the block, with every run level and loop depth unwound; outside
// generated code the guard lets exceptions pass untouched.
#include "recompiler/run_level.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "frontend/event_pump.h"
#include "machine/cpu/fpu_state.h"
#include "machine/main_loop.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/checked_memory.h"
#include "recompiler/code_cache.h"
#include "recompiler/helper_guard.h"
#include "recompiler/helpers_fpu.h"
#include "recompiler/helpers_stack.h"
#include "support/dynrec_fixture.h"

namespace {

using namespace dynrec_fixture;

constexpr LinearAddress CODE = 0x40000;
constexpr uint32_t DEVICE_PAGE = 0x90;

int64_t FailingLoop()
{
    UTIL_FatalError("nested run failed at depth %d", MACHINE_RunDepth());
}

// A helper that runs the machine in a nested loop, as a page fault or a
// callback does.
uint32_t RunNestedLoop()
{
    MACHINE_SetLoop(FailingLoop);
    return uint32_t(MACHINE_RunLoop());
}

// A memory-mapped device whose accesses end the run.
class FailingDevice final : public PageHandler {
public:
    FailingDevice()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override
    {
        UTIL_FatalError("device read at %x", unsigned(address));
    }
    void WriteByte(LinearAddress address, uint8_t) override
    {
        UTIL_FatalError("device write at %x", unsigned(address));
    }
};
FailingDevice failing_device;

class RunLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        MEM_AssignPageHandler(DEVICE_PAGE, 1, &failing_device);
        PAGING_FlushTlb();
    }
    void TearDown() override
    {
        MACHINE_RestoreMainLoop();
        MEM_RestoreRamHandler(DEVICE_PAGE, 1);
        PAGING_FlushTlb();
    }

    // Enters the block at its own run level; the text of the fatal error that
    // comes out, or "" when the block returned.
    static std::string FatalTextOfRunning(CacheBlock* block)
    {
        try {
            DynrecRunScope level;
            DYNREC_EnterCode(block->code);
        } catch (const FatalError& error) {
            return error.Text();
        }
        return "";
    }
};

TEST_F(RunLevel, FatalErrorUnderAHelperReachesTheCallerOfTheBlock)
{
    struct Case {
        const void* helper;
        uint32_t argument;
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {reinterpret_cast<const void*>(DynrecGuarded<RunNestedLoop>::Call), 0,
            "nested run failed at depth 1\n", "a guarded routine's nested run"},
        {reinterpret_cast<const void*>(DYNREC_ReadByteChecked), DEVICE_PAGE * 4096 + 0x10,
            "device read at 90010\n", "a checked read served by a device"},
        {reinterpret_cast<const void*>(DYNREC_Push16), 0x1234, "device write at 90ffe\n",
            "a push onto a stack in device memory"},
        {reinterpret_cast<const void*>(DYNREC_FpuLoadReal64), DEVICE_PAGE * 4096 + 0x20,
            "device read at 90020\n", "an x87 load from device memory"},
        {reinterpret_cast<const void*>(DYNREC_FpuSaveState), DEVICE_PAGE * 4096 + 0x30,
            "device write at 90030\n", "an x87 state image written to device memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        segment_bases[SEG_SS] = DEVICE_PAGE * 4096 - 0xF000; // SS:FFFE on the device page
        reg_esp = 0;
        FPU_Reset(); // an empty register stack, so that the load reads its operand
        CacheBlock* const block = MakeBlock(CODE, 4, CallThenReturn(c.helper, c.argument));
        dynrec_cache.running_block = block;
        EXPECT_EQ(FatalTextOfRunning(block), c.text);
        EXPECT_EQ(MACHINE_RunDepth(), 0);
        EXPECT_EQ(dynrec_run_level, nullptr);
        EXPECT_EQ(dynrec_cache.running_block, block) << "given back by the closed level";
        MACHINE_RestoreMainLoop();
    }
    // Translated code runs as before afterwards.
    CacheBlock* const plain = MakeBlock(CODE + 0x100, 4, {0xB8, 0x05, 0x00, 0x00, 0x00, 0xC3});
    DynrecRunScope level;
    EXPECT_EQ(DYNREC_EnterCode(plain->code), 5u);
}

// A quit request thrown two run levels deep: the inner block's helper throws,
// the inner level hands it to its caller, which is the outer block's guarded
// helper, and the outer level hands it on.
CacheBlock* inner_block = nullptr;

uint32_t ThrowQuit()
{
    throw QuitRequest {3};
}

uint32_t RunInnerBlock()
{
    DynrecRunScope inner;
    dynrec_cache.running_block = inner_block;
    return DYNREC_EnterCode(inner_block->code);
}

TEST_F(RunLevel, QuitRequestLeavesNestedLevelsInTurn)
{
    inner_block = MakeBlock(CODE + 0x200, 4,
        CallThenReturn(reinterpret_cast<const void*>(DynrecGuarded<ThrowQuit>::Call)));
    CacheBlock* const outer = MakeBlock(
        CODE, 4, CallThenReturn(reinterpret_cast<const void*>(DynrecGuarded<RunInnerBlock>::Call)));
    int code = -1;
    try {
        DynrecRunScope level;
        dynrec_cache.running_block = outer;
        DYNREC_EnterCode(outer->code);
    } catch (const QuitRequest& quit) {
        code = quit.code;
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(dynrec_run_level, nullptr);
}

TEST_F(RunLevel, OutsideGeneratedCodeTheGuardLetsExceptionsPass)
{
    EXPECT_THROW(DynrecGuarded<RunNestedLoop>::Call(), FatalError) << "no run level";
    MACHINE_RestoreMainLoop();
    DynrecRunScope level;
    EXPECT_THROW(DYNREC_ReadByteChecked(DEVICE_PAGE * 4096), FatalError)
        << "a level between blocks";
    EXPECT_EQ(MACHINE_RunDepth(), 0);
}

} // namespace
