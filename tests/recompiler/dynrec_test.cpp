// The recompiler's run loop: linking blocks as their exits are taken, the
// single-step hand-over to the recompiler's own step wrapper, callbacks and
// faults met by the normal core on its behalf, code on a page that is not
// present, the exception exit, and the single-step core itself.
#include "recompiler/dynrec.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/block_exit.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/dynrec_stats.h"
#include "recompiler/exit_list.h"
#include "support/core_harness.h"
#include "support/dynrec_fixture.h"

namespace {

constexpr uint16_t CODE_SEG = 0x1000;

class DynrecRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::DynamicCore();
        core_harness::ResetWithHaltingVectors();
        DYNREC_ResetStats();
    }
    void TearDown() override
    {
        PAGING_SetEnabled(false);
        cpu_active_core = nullptr;
    }
};

// 64 NOPs and a HLT: three blocks. Their exits through slot 0 are linked the
// first time they find their target translated, and then run straight on.
TEST_F(DynrecRun, ExitsAreLinkedOnceTheirTargetExists)
{
    std::vector<uint8_t> code(64, 0x90);
    code.push_back(0xF4);
    core_harness::PlaceCode(CODE_SEG, 0, code);
    struct Pass {
        uint64_t link_exits, links, translated;
    };
    const Pass passes[] = {
        {2, 0, 3}, // no target yet: looked up and translated each time
        {2, 2, 0}, // both exits find their target now and are linked
        {0, 0, 0}, // the linked blocks run into each other
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(&pass - passes);
        DYNREC_ResetStats();
        reg_eip = 0;
        ASSERT_TRUE(core_harness::RunUntilHalt(DYNREC_Run, 1000).halted);
        EXPECT_EQ(reg_eip, 65u);
        EXPECT_EQ(dynrec_stats.exits[BLOCK_EXIT_LINK0], pass.link_exits);
        EXPECT_EQ(dynrec_stats.links, pass.links);
        EXPECT_EQ(dynrec_stats.blocks_translated, pass.translated);
        EXPECT_EQ(dynrec_stats.exits[BLOCK_EXIT_INTERPRET], 1u) << "the HLT";
    }
}

// A POPF that sets TF, run by the normal core for the recompiler: the trap
// steps go through the recompiler's step wrapper, and the trap strikes after
// the instruction that follows POPF, as on the normal core.
TEST_F(DynrecRun, TrapFlagSetByTheNormalCoreStepsUnderTheRecompiler)
{
    const std::vector<uint8_t> code = {0x68, 0x02, 0x01, 0x9D, 0x40, 0x40, 0xF4}; // PUSH 102h, POPF
    uint16_t trap_return[2];
    const CoreRunFunction cores[] = {CORENORMAL_Run, DYNREC_Run};
    for (int i = 0; i < 2; ++i) {
        SetUp();
        core_harness::PlaceCode(CODE_SEG, 0, code);
        ASSERT_TRUE(core_harness::RunUntilHalt(cores[i], 100).halted);
        EXPECT_EQ(core_harness::EnteredVector(), int(EXC_DEBUG));
        trap_return[i] = MEM_ReadWord(segment_bases[SEG_SS] + reg_sp);
    }
    EXPECT_EQ(trap_return[0], 5);
    EXPECT_EQ(trap_return[1], trap_return[0]);

    SetUp();
    core_harness::PlaceCode(CODE_SEG, 0, code);
    cpu_active_core = DYNREC_Run;
    for (int slice = 0; slice < 4 && cpu_active_core == DYNREC_Run; ++slice) {
        cpu_slice_cycles = 10;
        DYNREC_Run();
    }
    EXPECT_EQ(cpu_active_core, DYNREC_RunTrapStep);
    EXPECT_EQ(reg_eip, 4u) << "after the POPF";
}

// The callback instruction met by the normal core: its number goes to the main
// loop, with EIP after the instruction and the flags made current.
TEST_F(DynrecRun, CallbackNumberReachesTheMainLoop)
{
    core_harness::PlaceCode(CODE_SEG, 0, {0x04, 0x01, 0xFE, 0x38, 0x34, 0x12, 0x90});
    reg_al = 0xFF;
    int64_t returned = 0;
    for (int slice = 0; slice < 4 && returned == 0; ++slice)
        returned = core_harness::RunSlice(DYNREC_Run, 100).returned;
    EXPECT_EQ(returned, 0x1234);
    EXPECT_EQ(reg_eip, 6u);
    EXPECT_TRUE(reg_flags & FLAGBIT_CF) << "flags are materialised before the callback";
}

// A routine entered from two sites in a loop, through CALL and RET or INT
// and IRET. The return's exit slot is linked to the first site it finds
// translated: returns there go straight on, those to the other site are
// looked up, and neither ever lands at the wrong one. Code written over the
// linked site unlinks it, and the new code runs.
TEST_F(DynrecRun, ReturnsGoStraightToTheSiteTheirSlotIsLinkedTo)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t first_site; // where the first return lands
    };
    const Row rows[] = {
        {"CALL, RET",
            {0xB9, 0x0A, 0x00,    // mov cx, 10
                0xE8, 0x0A, 0x00, // call 10h
                0x40,             // inc ax
                0xE8, 0x06, 0x00, // call 10h
                0x43,             // inc bx
                0xE2, 0xF6,       // loop 3
                0xF4, 0x90, 0x90, // hlt
                0x42, 0xC3},      // 10h: inc dx; ret
            6},
        {"INT, IRET",
            {0xB9, 0x0A, 0x00,                // mov cx, 10
                0xCD, 0x60,                   // int 60h
                0x40,                         // inc ax
                0xCD, 0x60,                   // int 60h
                0x43,                         // inc bx
                0xE2, 0xF8,                   // loop 3
                0xF4, 0x90, 0x90, 0x90, 0x90, // hlt
                0x42, 0xCF},                  // 10h: inc dx; iret
            5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        DYNREC_FlushCache();
        core_harness::PlaceCode(CODE_SEG, 0, row.code);
        MEM_WriteWord(0x60 * 4, 0x10);
        MEM_WriteWord(0x60 * 4 + 2, CODE_SEG);
        const LinearAddress code = uint32_t(CODE_SEG) << 4;
        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE(run);
            if (run == 3)
                MEM_WriteByte(code + row.first_site, 0x46); // inc si over inc ax
            reg_eip = 0;
            reg_eax = reg_ebx = reg_edx = reg_esi = 0;
            DYNREC_ResetStats();
            ASSERT_TRUE(core_harness::RunUntilHalt(DYNREC_Run, 1000).halted);
            EXPECT_EQ(reg_ax, run == 3 ? 0 : 10);
            EXPECT_EQ(reg_si, run == 3 ? 10 : 0);
            EXPECT_EQ(reg_bx, 10);
            EXPECT_EQ(reg_dx, 20);
            if (run == 2) {
                EXPECT_EQ(dynrec_stats.lookups, 10u) << "the second site's returns alone";
            }
        }
    }
}

TEST_F(DynrecRun, ExceptionExit)
{
    reg_eip = 0x10;
    cpu_slice_cycles = 20;
    cpu_state.exception_number = EXC_BLOCK_OVERWRITTEN;
    EXPECT_EQ(DYNREC_ExceptionExit(6, 3), uint32_t(BLOCK_EXIT_OVERWRITTEN))
        << "a refused write is not raised";
    EXPECT_EQ(reg_eip, 0x16u);
    EXPECT_EQ(cpu_slice_cycles, 17);

    core_harness::SetRealSegment(SEG_CS, CODE_SEG);
    reg_eip = 0x10;
    cpu_state.exception_number = EXC_DIVIDE;
    cpu_state.exception_error = 0;
    EXPECT_EQ(DYNREC_ExceptionExit(2, 1), uint32_t(BLOCK_EXIT_NORMAL));
    EXPECT_EQ(core_harness::EnteredVector(), -1);
    EXPECT_EQ(segment_values[SEG_CS], 0xF000) << "vector 0 entered";
    EXPECT_EQ(reg_eip, 0x100u);
    EXPECT_EQ(MEM_ReadWord(segment_bases[SEG_SS] + reg_sp), 0x12)
        << "returning to the faulting one";
}

// Code on a page that is not present: the fetch fault is the guest's. When
// its handler faults the same way again and again, each fault costs a cycle
// and the slice still ends.
TEST_F(DynrecRun, CodeOnAPageThatIsNotPresent)
{
    constexpr uint32_t DIRECTORY = 0x20000;
    constexpr uint32_t TABLE = 0x21000;
    const auto page_tables = [] {
        std::memset(MEM_HostBase() + DIRECTORY, 0, 0x2000);
        MEM_WriteDword(DIRECTORY, TABLE | 7);
        for (uint32_t page = 0; page < 1024; ++page)
            MEM_WriteDword(TABLE + page * 4, page == 8 ? 0 : (page << 12) | 7);
        PAGING_SetDirectory(DIRECTORY);
        PAGING_SetEnabled(true);
    };
    core_harness::EnterProtectedMode(true);
    page_tables();
    core_harness::PlaceProtectedCode(0x7000, {});
    reg_eip = 0x8010;
    paging_tables.cr2 = 0;
    ASSERT_TRUE(core_harness::RunUntilHalt(DYNREC_Run, 100).halted);
    EXPECT_EQ(core_harness::EnteredProtectedVector(), int(EXC_PAGE_FAULT));
    EXPECT_EQ(paging_tables.cr2, 0x8010u);
    EXPECT_EQ(MEM_ReadDword(reg_esp), 0u) << "error code: not present, read, supervisor";
    EXPECT_EQ(MEM_ReadDword(reg_esp + 4), 0x8010u);

    PAGING_SetEnabled(false);
    SetUp();
    core_harness::EnterProtectedMode(true);
    page_tables();
    // The page-fault gate leads onto the missing page itself.
    MEM_WriteDword(0x1000 + 14 * 8, (uint32_t(core_harness::PM_CODE32) << 16) | 0x8000);
    MEM_WriteDword(0x1000 + 14 * 8 + 4, 0x8E00);
    reg_eip = 0x8000;
    const core_harness::RunResult run = core_harness::RunSlice(DYNREC_Run, 50);
    EXPECT_EQ(run.returned, 0);
    EXPECT_LE(run.cycles_left, 0);
    PAGING_SetEnabled(false);
}

TEST_F(DynrecRun, FlushGivesEveryPageBack)
{
    core_harness::PlaceCode(CODE_SEG, 0, {0x90, 0x90, 0xF4});
    ASSERT_TRUE(core_harness::RunUntilHalt(DYNREC_Run, 100).halted);
    const LinearAddress code = uint32_t(CODE_SEG) << 4;
    ASSERT_NE(DYNREC_LinkedCodePage(code), nullptr);
    DYNREC_FlushCache();
    EXPECT_EQ(dynrec_cache.used_pages_first, nullptr);
    EXPECT_EQ(MEM_HandlerOfPage(code >> 12)->flags & PAGE_CODE_CACHED, 0u);
    EXPECT_EQ(dynrec_cache.write_pos, dynrec_cache.first_block->code);
    EXPECT_EQ(dynrec_cache.first_block->next, nullptr) << "one free stretch";
}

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
