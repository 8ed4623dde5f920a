// Blocks as the translation driver builds them, run on the core harness: the
// instruction limit and the exit through slot 0, the end before an instruction
// the normal core runs, bytes rewritten too often, the cycle test of the
// prologue, LOCK as an instruction of its own, a block over a page end, and a
// page end the block may not cross.
#include "recompiler/translate_block.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/block_exit.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/dynrec.h"
#include "recompiler/dynrec_stats.h"
#include "recompiler/run_level.h"
#include "support/core_harness.h"
#include "support/dynrec_fixture.h"

namespace {

constexpr uint16_t CODE_SEG = 0x1000;

class TranslateBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::DynamicCore();
        core_harness::ResetWithHaltingVectors();
        DYNREC_ResetStats();
    }
};

CacheBlock* TranslateHere()
{
    const LinearAddress address = segment_bases[SEG_CS] + reg_eip;
    return DYNREC_TranslateBlock(dynrec_fixture::PageOf(address), address);
}

uint32_t RunBlock(const CacheBlock* block)
{
    DynrecRunScope level;
    return DYNREC_EnterCode(block->code);
}

std::vector<uint8_t> Nops(size_t count, std::vector<uint8_t> then = {})
{
    std::vector<uint8_t> code(count, 0x90);
    code.insert(code.end(), then.begin(), then.end());
    return code;
}

TEST_F(TranslateBlock, ThirtyTwoInstructionsLeaveThroughSlotZero)
{
    core_harness::PlaceCode(CODE_SEG, 0x10, Nops(40));
    CacheBlock* const block = TranslateHere();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->start, 0x10);
    EXPECT_EQ(block->end, 0x10 + 31);
    EXPECT_EQ(dynrec_stats.instructions_translated, 32u);
    cpu_slice_cycles = 100;
    EXPECT_EQ(RunBlock(block), uint32_t(BLOCK_EXIT_LINK0));
    EXPECT_EQ(reg_eip, 0x10u + 32);
    EXPECT_EQ(cpu_slice_cycles, 100 - 32);
}

// 27h (DAA) has no translator.
TEST_F(TranslateBlock, EndsBeforeAnInstructionItDoesNotTranslate)
{
    struct Case {
        std::vector<uint8_t> code;
        uint32_t advance;
        int32_t charged;
        const char* why;
    };
    const Case cases[] = {
        {{0x27}, 0, 1, "as the first instruction: adds 0, charges 1"},
        {Nops(2, {0x27}), 2, 3, "after two NOPs: EIP onto it, three charged"},
        {Nops(2, {0x2E, 0x66, 0x27}), 2, 3, "EIP onto its first prefix"},
        {{0x0F, 0xFF}, 0, 1, "an 0F opcode without translator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        core_harness::PlaceCode(CODE_SEG, 0x100, c.code);
        CacheBlock* const block = TranslateHere();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->end, 0x100 + c.code.size() - 1) << "its bytes belong to the block";
        cpu_slice_cycles = 50;
        EXPECT_EQ(RunBlock(block), uint32_t(BLOCK_EXIT_INTERPRET));
        EXPECT_EQ(reg_eip, 0x100 + c.advance);
        EXPECT_EQ(cpu_slice_cycles, 50 - c.charged);
    }
}

TEST_F(TranslateBlock, EmptySliceReturnsAtOnce)
{
    core_harness::PlaceCode(CODE_SEG, 0, {0x40, 0xF4}); // INC AX, HLT
    reg_ax = 7;
    for (const int32_t slice : {0, -3}) {
        SCOPED_TRACE(slice);
        DYNREC_ResetStats();
        const core_harness::RunResult run = core_harness::RunSlice(DYNREC_Run, slice);
        EXPECT_EQ(run.returned, 0);
        EXPECT_EQ(run.cycles_left, slice);
        EXPECT_EQ(reg_eip, 0u);
        EXPECT_EQ(reg_ax, 7) << "nothing executed";
        EXPECT_EQ(dynrec_stats.exits[BLOCK_EXIT_CYCLES], 1u);
    }
}

// 66 F0 01 C0: the operand-size prefix applies to the LOCK, an instruction of
// its own; ADD AX, AX follows with the default size, as on the normal core.
TEST_F(TranslateBlock, LockIsAnInstructionOfItsOwn)
{
    const std::vector<uint8_t> code = {0x66, 0x66, 0xF0, 0x01, 0xC0, 0xF4};
    uint32_t eax[2], flags[2];
    const CoreRunFunction cores[] = {CORENORMAL_Run, DYNREC_Run};
    for (int i = 0; i < 2; ++i) {
        SetUp();
        core_harness::PlaceCode(CODE_SEG, 0, code);
        reg_eax = 0x12348001;
        ASSERT_TRUE(core_harness::RunUntilHalt(cores[i]).halted);
        eax[i] = reg_eax;
        flags[i] = core_harness::Flags();
    }
    EXPECT_EQ(eax[0], 0x12340002u);
    EXPECT_EQ(eax[1], eax[0]);
    EXPECT_EQ(flags[1], flags[0]);

    SetUp();
    core_harness::PlaceCode(CODE_SEG, 0, code);
    cpu_slice_cycles = 10;
    EXPECT_EQ(RunBlock(TranslateHere()), uint32_t(BLOCK_EXIT_INTERPRET));
    EXPECT_EQ(reg_eip, 5u) << "the block stops before the HLT";
    EXPECT_EQ(cpu_slice_cycles, 7) << "the prefixes and the LOCK were one instruction, then ADD";
}

// Bytes the guest rewrote four times while translated code covered them.
TEST_F(TranslateBlock, RewrittenBytesStartNoInstruction)
{
    constexpr uint32_t AT = 3; // NOP NOP NOP, then the rewritten byte
    core_harness::PlaceCode(CODE_SEG, 0, Nops(AT, {0x90, 0xF4}));
    const LinearAddress linear = (uint32_t(CODE_SEG) << 4) + AT;
    for (const uint8_t value : {0xF8, 0xF9, 0xF8, 0x40}) { // CLC, STC, CLC, INC AX
        reg_eip = 0;
        ASSERT_NE(TranslateHere(), nullptr);
        MEM_WriteByte(linear, value);
    }
    CodePageHandlerDynRec* const page = dynrec_fixture::PageOf(linear);
    EXPECT_EQ(page->Rewrites(linear & 0xFFF), 4);

    // From the start: the NOPs translated, the block ends before the byte.
    reg_eip = 0;
    CacheBlock* const block = TranslateHere();
    ASSERT_NE(block, nullptr);
    cpu_slice_cycles = 20;
    EXPECT_EQ(RunBlock(block), uint32_t(BLOCK_EXIT_INTERPRET));
    EXPECT_EQ(reg_eip, AT);
    EXPECT_EQ(cpu_slice_cycles, 20 - int32_t(AT) - 1);

    // At the byte itself no block is made; the run loop runs it on the
    // normal core, one cycle, and goes on.
    reg_eip = AT;
    EXPECT_EQ(TranslateHere(), nullptr);
    DYNREC_ResetStats();
    reg_ax = 0;
    ASSERT_TRUE(core_harness::RunUntilHalt(DYNREC_Run, 20).halted);
    EXPECT_EQ(reg_ax, 1) << "INC AX ran";
    EXPECT_EQ(page->FindBlock(linear), nullptr);
    EXPECT_EQ(dynrec_stats.instructions_interpreted, 2u) << "INC AX, then HLT";
}

TEST_F(TranslateBlock, BlockOverAPageEnd)
{
    core_harness::PlaceCode(CODE_SEG, 0x0FF0, Nops(40));
    CacheBlock* const block = TranslateHere();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->end, 4095);
    ASSERT_NE(block->twin, nullptr);
    EXPECT_EQ(block->twin->start, 0);
    EXPECT_EQ(block->twin->end, 15) << "the continuation ends at the last byte fetched";
    cpu_slice_cycles = 40;
    EXPECT_EQ(RunBlock(block), uint32_t(BLOCK_EXIT_LINK0));
    EXPECT_EQ(reg_eip, 0x0FF0u + 32);
}

// Protected mode with paging: page 8000h is not present. The block stops
// before the instruction that needs it, and the normal core's fault comes
// with the CR2, the error code and the EIP it has when the normal core runs
// the code alone. The guest's handler (a stand-in here) maps the page, with a
// HLT on it, and the instruction is run again.
struct FaultSeen {
    uint64_t cr2;
    uint32_t error, eip;
    int count;
};
FaultSeen fault_seen;
constexpr uint32_t DIRECTORY = 0x20000;
constexpr uint32_t TABLE = 0x21000;
constexpr uint32_t HALT_PAGE = 0x30000;

void MapTheMissingPage(uint32_t error_code)
{
    fault_seen = {paging_tables.cr2, error_code, reg_eip, fault_seen.count + 1};
    MEM_WriteDword(TABLE + 8 * 4, HALT_PAGE | 7);
}

TEST_F(TranslateBlock, PageThatIsNotPresentEndsTheBlockBeforeIt)
{
    struct Case {
        std::vector<uint8_t> code; // ends at 7FFFh
        const char* why;
    };
    const Case cases[] = {
        {Nops(6), "the next instruction starts on the page"},
        {Nops(5, {0x66}), "the instruction's prefix is before the page end"},
        {{0x8B, 0xC0, 0x90, 0x90, 0xB8}, "a move whose immediate is on the page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FaultSeen seen[2];
        const CoreRunFunction cores[] = {CORENORMAL_Run, DYNREC_Run};
        for (int i = 0; i < 2; ++i) {
            SetUp();
            core_harness::EnterProtectedMode(true);
            std::memset(MEM_HostBase() + DIRECTORY, 0, 0x2000);
            std::memset(MEM_HostBase() + HALT_PAGE, 0xF4, 0x1000);
            MEM_WriteDword(DIRECTORY, TABLE | 7);
            for (uint32_t page = 0; page < 1024; ++page)
                MEM_WriteDword(TABLE + page * 4, page == 8 ? 0 : (page << 12) | 7);
            PAGING_SetDirectory(DIRECTORY);
            PAGING_SetEnabled(true);
            cpu_state.cr0 |= 0x80000000u;
            paging_fault_delivery = MapTheMissingPage;
            fault_seen = {};
            core_harness::PlaceProtectedCode(0x8000 - LinearAddress(c.code.size()), c.code);
            EXPECT_TRUE(core_harness::RunUntilHalt(cores[i], 100).halted);
            seen[i] = fault_seen;
            paging_fault_delivery = PAGING_DeliverFaultToGuest;
            PAGING_SetEnabled(false);
        }
        EXPECT_EQ(seen[0].count, 1);
        EXPECT_EQ(seen[0].cr2, 0x8000u);
        EXPECT_EQ(seen[1].count, seen[0].count);
        EXPECT_EQ(seen[1].cr2, seen[0].cr2);
        EXPECT_EQ(seen[1].error, seen[0].error);
        EXPECT_EQ(seen[1].eip, seen[0].eip);
    }
}

// Encodings the CPU refuses are never refused at translation time: the block
// ends before them and the normal core raises what the processor raises, at
// every privilege level (a block translated at CPL 0 may run at CPL 3).
TEST_F(TranslateBlock, NoEncodingStopsTheTranslation)
{
    struct Case {
        std::vector<uint8_t> code; // 32-bit protected-mode code, then HLT
        uint32_t cpl;
        int vector; // #UD 6, #GP 13, none -1
        const char* why;
    };
    const Case cases[] = {
        {{0xFE, 0xD0}, 0, 6, "FE /2"},
        {{0xFE, 0x30}, 0, 6, "FE /6 with a memory operand"},
        {{0x0F, 0x00, 0xF0}, 0, 6, "0F 00 /6"},
        {{0x0F, 0x01, 0x28}, 0, 6, "0F 01 /5 with a memory operand"},
        {{0x0F, 0x01, 0xC0}, 0, 6, "0F 01 /0 with a register operand"},
        {{0x8E, 0xC8}, 0, 6, "MOV CS, AX"},
        {{0xDB, 0xE6}, 0, -1, "DB E6, an escape that does nothing"},
        {{0x0F, 0x01, 0x10}, 3, 13, "LGDT at CPL 3"},
        {{0x0F, 0x01, 0x18}, 3, 13, "LIDT at CPL 3"},
        {{0x0F, 0x01, 0x38}, 3, 13, "INVLPG at CPL 3"},
        {{0x0F, 0x00, 0xD0}, 3, 13, "LLDT at CPL 3"},
        {{0x0F, 0x00, 0xD8}, 3, 13, "LTR at CPL 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int vector[2];
        uint32_t eip[2];
        const CoreRunFunction cores[] = {CORENORMAL_Run, DYNREC_Run};
        for (int i = 0; i < 2; ++i) {
            SetUp();
            core_harness::EnterProtectedMode(true);
            if (c.cpl == 3) {
                segment_values[SEG_CS] = core_harness::PM_USER_CODE;
                cpu_state.cpl = 3;
                for (const SegmentIndex s : {SEG_DS, SEG_ES, SEG_SS})
                    CPU_SetSegGeneral(s, core_harness::PM_USER_DATA);
            }
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceProtectedCode(0x7000, code);
            reg_eax = 0x7800; // a harmless memory operand
            core_harness::RunUntilHalt(cores[i], 100);
            vector[i] = core_harness::EnteredProtectedVector();
            eip[i] = reg_eip;
        }
        EXPECT_EQ(vector[0], c.vector);
        EXPECT_EQ(vector[1], vector[0]);
        EXPECT_EQ(eip[1], eip[0]);
    }
}

// The same bytes at one linear address are one block for 16-bit code and
// another for 32-bit code, each decoded in its own size.
TEST_F(TranslateBlock, BlocksAreKeptApartByCodeSize)
{
    // 32-bit: MOV EAX, 1234h; HLT. 16-bit: MOV AX, 1234h; ADD [BX+SI], AL; HLT.
    const std::vector<uint8_t> code = {0x90, 0xB8, 0x34, 0x12, 0x00, 0x00, 0xF4};
    for (const bool code32 : {true, false, true}) {
        SCOPED_TRACE(code32 ? "32-bit code" : "16-bit code");
        uint32_t eax[2], eip[2];
        const CoreRunFunction cores[] = {CORENORMAL_Run, DYNREC_Run};
        for (int i = 0; i < 2; ++i) {
            core_harness::EnterProtectedMode(code32);
            core_harness::PlaceProtectedCode(0x7000, code);
            reg_eax = 0xFFFFFFFF;
            reg_ebx = 0x9000;
            reg_esi = 0;
            ASSERT_TRUE(core_harness::RunUntilHalt(cores[i], 100).halted);
            eax[i] = reg_eax;
            eip[i] = reg_eip;
        }
        EXPECT_EQ(eax[1], eax[0]);
        EXPECT_EQ(eip[1], eip[0]);
    }
    CodePageHandlerDynRec* const page = DYNREC_LinkedCodePage(0x7000);
    ASSERT_NE(page, nullptr);
    const CacheBlock* found[2];
    for (const bool code32 : {false, true}) {
        cpu_state.code_big = code32;
        found[code32] = page->FindBlock(0x7000);
        ASSERT_NE(found[code32], nullptr);
        EXPECT_EQ(found[code32]->code_big, code32);
    }
    EXPECT_NE(found[0], found[1]);
}

} // namespace
