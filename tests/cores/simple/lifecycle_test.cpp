// When the simple core hands the machine to the normal core and when it gets it
// back: paging switched on (the simple core cannot follow page tables), a single
// step (the trap wrapper belongs to the normal core) and HLT (the halted state
// remembers the simple core and reinstalls it).
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "cores/simple/coresimple.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "support/core_harness.h"

namespace {

constexpr LinearAddress DIRECTORY = 0x70000;
constexpr LinearAddress TABLE = 0x71000;
constexpr uint32_t PTE_PRESENT_WRITABLE_USER = 0x7;

// Page tables mapping the first 4 MB onto themselves (Intel SDM vol. 3, 4.3).
void BuildIdentityTables()
{
    MEM_WriteDword(DIRECTORY, TABLE | PTE_PRESENT_WRITABLE_USER);
    for (uint32_t i = 1; i < 1024; ++i)
        MEM_WriteDword(DIRECTORY + i * 4, 0);
    for (uint32_t i = 0; i < 1024; ++i)
        MEM_WriteDword(TABLE + i * 4, (i << 12) | PTE_PRESENT_WRITABLE_USER);
}

class SimpleCoreLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        cpu_active_core = CORENORMAL_Run;
    }
    void TearDown() override
    {
        PAGING_SetEnabled(false);
        PAGING_SetDirectory(0);
        cpu_active_core = CORENORMAL_Run;
    }
};

TEST_F(SimpleCoreLifecycle, MovCr0SettingPagingEndsTheSliceAndInstallsTheNormalCore)
{
    core_harness::EnterProtectedMode(true);
    BuildIdentityTables();
    core_harness::PlaceProtectedCode(0x40000,
        {0xB8, 0x00, 0x00, 0x07, 0x00,    // mov eax,70000h
            0x0F, 0x22, 0xD8,             // mov cr3,eax
            0x0F, 0x20, 0xC0,             // mov eax,cr0
            0x0D, 0x00, 0x00, 0x00, 0x80, // or eax,80000000h
            0x0F, 0x22, 0xC0,             // mov cr0,eax      (ends at 40013h)
            0x25, 0xFF, 0xFF, 0xFF, 0x7F, // and eax,7FFFFFFFh
            0x0F, 0x22, 0xC0, 0xF4});     // mov cr0,eax; hlt
    cpu_tick_cycles_left = 0;
    const auto run = core_harness::RunSlice(CORESIMPLE_Run, 100);
    EXPECT_EQ(reg_eip, 0x40013u) << "the MOV completed, nothing after it ran";
    EXPECT_TRUE(PAGING_IsEnabled());
    EXPECT_EQ(cpu_active_core, CORENORMAL_Run);
    EXPECT_EQ(cpu_tick_cycles_left, 95) << "the unused cycles went back to the tick";
    EXPECT_EQ(run.cycles_left, -1);

    // The next slice runs the normal core, which turns paging off again: the
    // simple core does not come back.
    const auto rest = core_harness::RunUntilHalt(cpu_active_core, 100);
    EXPECT_TRUE(rest.halted);
    EXPECT_FALSE(PAGING_IsEnabled());
    EXPECT_EQ(cpu_active_core, CORENORMAL_Run);
}

TEST_F(SimpleCoreLifecycle, EnteredWithPagingOnTheSliceRunsOnTheNormalCore)
{
    // Linear page 40h is mapped to physical page 50h: the normal core executes the
    // code at 50000h, the RAM array at 40000h holds other code.
    core_harness::EnterProtectedMode(true);
    BuildIdentityTables();
    MEM_WriteDword(TABLE + 0x40 * 4, 0x50000 | PTE_PRESENT_WRITABLE_USER);
    core_harness::WriteBytes(0x40000, {0xB4, 0x11, 0xF4});
    core_harness::WriteBytes(0x50000, {0xB4, 0x66, 0xF4});
    reg_eip = 0x40000;
    PAGING_SetDirectory(DIRECTORY);
    PAGING_SetEnabled(true);
    const auto run = core_harness::RunUntilHalt(CORESIMPLE_Run, 10);
    EXPECT_TRUE(run.halted);
    EXPECT_EQ(reg_ah, 0x66);
    EXPECT_EQ(cpu_active_core, CORENORMAL_Run);
}

TEST_F(SimpleCoreLifecycle, TrapFlagHandsOverToTheNormalCore)
{
    core_harness::InstallHaltingVectors();
    core_harness::SetRealSegment(SEG_SS, 0x3000);
    reg_esp = 0xFFF0;
    // push 0100h; popf; inc ax; inc bx; hlt: the step after POPF traps after INC AX.
    core_harness::PlaceCode(0x1000, 0, {0x68, 0x00, 0x01, 0x9D, 0x40, 0x43, 0xF4});
    core_harness::RunUntilHalt(CORESIMPLE_Run, 20);
    EXPECT_EQ(core_harness::EnteredVector(), EXC_DEBUG);
    EXPECT_EQ(reg_ax, 1);
    EXPECT_EQ(reg_bx, 0);
    EXPECT_EQ(cpu_active_core, CORENORMAL_Run);
}

TEST_F(SimpleCoreLifecycle, HaltResumesOnTheSimpleCore)
{
    core_harness::SetRealSegment(SEG_SS, 0x3000);
    reg_esp = 0xFFF0;
    // Vector 8 at 0800:0000: inc bx; iret. Main code: sti; hlt; inc ax; hlt.
    MEM_WriteWord(8 * 4, 0x0000);
    MEM_WriteWord(8 * 4 + 2, 0x0800);
    core_harness::WriteBytes(0x8000, {0x43, 0xCF});
    core_harness::PlaceCode(0x1000, 0, {0xFB, 0xF4, 0x40, 0xF4});
    core_harness::RunSlice(CORESIMPLE_Run, 10);
    ASSERT_EQ(cpu_active_core, CPU_RunHalted);
    EXPECT_EQ(cpu_state.halt_saved_core, CORESIMPLE_Run);

    CPU_EnterInterrupt(8, 0, reg_eip); // a timer interrupt moves CS:EIP
    cpu_slice_cycles = 10;
    cpu_active_core();
    EXPECT_EQ(cpu_active_core, CORESIMPLE_Run);
    const auto run = core_harness::RunUntilHalt(cpu_active_core, 10);
    EXPECT_TRUE(run.halted);
    EXPECT_EQ(reg_bx, 1);
    EXPECT_EQ(reg_ax, 1);
    EXPECT_EQ(cpu_active_core, CORESIMPLE_Run);
}

} // namespace
