// The code cache on the real memory unit: how closing a block splits its space,
// the overrun limits, the ring wrapping round, exit-slot links and what clears
// them, continuations, and the pool running out.
#include "recompiler/code_cache.h"

#include <string>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/cpu/registers.h"
#include "machine/paging.h"
#include "recompiler/block_exit.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_page.h"
#include "recompiler/run_level.h"
#include "support/dynrec_fixture.h"

namespace {

using namespace dynrec_fixture;

constexpr LinearAddress CODE = 0x20000;

class CodeCache : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }

    // Closes the active record after `written` bytes of host code.
    static CacheBlock* CloseAfter(uint64_t written)
    {
        CacheBlock* const block = DYNREC_ReserveBlockSpace();
        PageOf(CODE)->AddBlock(block, 0);
        block->linear_page = CODE >> 12;
        dynrec_cache.write_pos = block->code + written;
        DYNREC_CloseBlock();
        return block;
    }

    static std::string FatalTextOf(uint64_t written)
    {
        try {
            CloseAfter(written);
        } catch (const FatalError& error) {
            return error.Text();
        }
        return "";
    }

    // The guest jumps to `target` from the running block `from` through an
    // unlinked slot n.
    static CacheBlock* LinkFrom(CacheBlock* from, LinearAddress target, unsigned n)
    {
        dynrec_cache.running_block = from;
        segment_bases[SEG_CS] = 0;
        reg_eip = target;
        return DYNREC_LinkExit(BLOCK_EXIT_LINK0 + n);
    }
};

TEST_F(CodeCache, LeftOverSpaceOfSixteenBytesStaysWithTheBlock)
{
    const uint64_t region = DYNREC_CODE_REGION_SIZE;
    struct Case {
        uint64_t written;
        uint64_t kept;
        uint64_t rest; // 0: no new record
        const char* why;
    };
    const Case cases[] = {
        {region - 16, region, 0, "16 bytes left: kept"},
        {region - 17, region - 16, 16, "17 left: the block keeps its bytes rounded up to 16"},
        {100, 112, region - 112, "the rest of the region becomes the next record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Reset();
        CacheBlock* const block = CloseAfter(c.written);
        EXPECT_EQ(block->code_size, c.kept);
        if (c.rest) {
            ASSERT_NE(block->next, nullptr);
            EXPECT_EQ(block->next->code, block->code + c.kept);
            EXPECT_EQ(block->next->code_size, c.rest);
        } else {
            EXPECT_EQ(block->next, nullptr);
        }
        for (unsigned n = 0; n < 2; ++n)
            EXPECT_EQ(block->link[n].to, &dynrec_cache.link_blocks[n]);
    }
    // The last case: the next translation goes into the rest; the others wrap.
    EXPECT_EQ(dynrec_cache.active_block, dynrec_cache.first_block->next);
}

TEST_F(CodeCache, OverrunLimits)
{
    const uint64_t region = DYNREC_CODE_REGION_SIZE;
    EXPECT_EQ(FatalTextOf(region + 8192), "") << "the last record may use the 8 KB tail";
    EXPECT_EQ(dynrec_cache.active_block, dynrec_cache.first_block) << "and the ring starts again";
    Reset();
    EXPECT_EQ(FatalTextOf(region + 8193), "CacheBlock overrun 1 8193\n");
    Reset();
    CloseAfter(100);  // 112 bytes
    CloseAfter(9000); // 9008 bytes, then the rest of the region
    dynrec_cache.active_block = dynrec_cache.first_block;
    // The first two records together own 9120 bytes and have a next one.
    EXPECT_EQ(FatalTextOf(9121), "CacheBlock overrun 2 written 9121 size 9120\n");
}

TEST_F(CodeCache, RingWrapsAndTheWriterClearsTheBlocksItMeets)
{
    constexpr uint64_t BLOCK_BYTES = 0xF800;
    std::vector<CacheBlock*> blocks;
    do {
        blocks.push_back(CloseAfter(BLOCK_BYTES));
    } while (dynrec_cache.active_block != dynrec_cache.first_block);
    // The writer goes back to the start instead of using a record that starts
    // more than 7FE000h past the stub page: here the last 8 KB of the region.
    EXPECT_EQ(blocks.size(), (0x7FE000 - DYNREC_STUB_PAGE_SIZE) / BLOCK_BYTES + 1);
    ASSERT_NE(blocks.back()->next, nullptr);
    EXPECT_EQ(blocks.back()->next->code_size, 8192u);
    CodePageHandlerDynRec* const page = PageOf(CODE);
    EXPECT_EQ(page->active_blocks, blocks.size());

    CacheBlock* const again = DYNREC_ReserveBlockSpace();
    EXPECT_EQ(again, blocks.front());
    EXPECT_EQ(again->code, dynrec_cache.area.exec + DYNREC_STUB_PAGE_SIZE);
    EXPECT_EQ(again->page, nullptr) << "its old block was cleared";
    EXPECT_EQ(page->active_blocks, blocks.size() - 1);
    EXPECT_EQ(again->code_size, BLOCK_BYTES) << "large enough: nothing absorbed";
}

TEST_F(CodeCache, SmallRecordsAreAbsorbedUntilEightKilobytes)
{
    CacheBlock* const a = CloseAfter(3000);
    CacheBlock* const b = CloseAfter(3000);
    CacheBlock* const c = CloseAfter(3000);
    CacheBlock* const rest = c->next;
    dynrec_cache.active_block = a;
    CacheBlock* const taken = DYNREC_ReserveBlockSpace();
    EXPECT_EQ(taken, a);
    EXPECT_EQ(taken->code_size, 3008u * 3) << "three records of 3008 bytes";
    EXPECT_EQ(taken->next, rest);
    EXPECT_EQ(b->page, nullptr);
    EXPECT_EQ(c->page, nullptr);
}

TEST_F(CodeCache, ClearingABlockUnlinksEverySlotThatLeadsToIt)
{
    CacheBlock* const target = MakeBlock(CODE + 0x800, 4);
    std::vector<CacheBlock*> linkers;
    for (uint32_t i = 0; i < 10; ++i) {
        linkers.push_back(MakeBlock(CODE + 0x10 * i, 4));
        EXPECT_EQ(LinkFrom(linkers.back(), CODE + 0x800, 0), target);
    }
    EXPECT_EQ(LinkersOf(target, 0), 10u);
    EXPECT_EQ(LinkFrom(linkers[0], CODE + 0x800, 1), target) << "slot 1 of the first block too";
    EXPECT_EQ(LinkersOf(target, 1), 1u);

    target->Clear();
    for (CacheBlock* linker : linkers) {
        EXPECT_EQ(linker->link[0].to, &dynrec_cache.link_blocks[0]);
        EXPECT_EQ(linker->link[0].next_from, nullptr);
    }
    EXPECT_EQ(linkers[0]->link[1].to, &dynrec_cache.link_blocks[1]);
    EXPECT_EQ(LinkersOf(target, 0) + LinkersOf(target, 1), 0u);

    // Clearing a linker takes it off its target's list.
    CacheBlock* const second = MakeBlock(CODE + 0x900, 4);
    LinkFrom(linkers[1], CODE + 0x900, 0);
    LinkFrom(linkers[2], CODE + 0x900, 0);
    linkers[1]->Clear();
    EXPECT_EQ(LinkersOf(second, 0), 1u);
    EXPECT_EQ(second->link[0].from, linkers[2]);
}

TEST_F(CodeCache, LinksOnlyWhereTheLinkStaysValid)
{
    CacheBlock* const source = MakeBlock(CODE, 4);
    MakeBlock(CODE + 0x100, 4);
    MakeBlock(CODE + 0x1000, 4);    // another page
    MakeBlock(CODE + 0x200, 0xE10); // runs on into the next page
    cpu_state.code_big = true;
    MakeBlock(CODE + 0x300, 4); // decoded for 32-bit code
    cpu_state.code_big = false;
    struct Case {
        LinearAddress target;
        bool linked;
        const char* why;
    };
    const Case cases[] = {
        {CODE + 0x180, false, "nothing translated there"},
        {CODE + 0x1000, false, "a block of another code page"},
        {CODE + 0x200, false, "a block with a continuation"},
        {CODE + 0x300, false, "a block of the other code size"},
        {CODE + 0x100, true, "same page, same linear page, same size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CacheBlock* const got = LinkFrom(source, c.target, 0);
        EXPECT_EQ(got != nullptr, c.linked);
        EXPECT_EQ(source->link[0].to != &dynrec_cache.link_blocks[0], c.linked);
    }

    // The running block was cleared while it ran: no link.
    CacheBlock* const cleared = MakeBlock(CODE + 0x400, 4);
    cleared->Clear();
    EXPECT_EQ(LinkFrom(cleared, CODE + 0x100, 1), nullptr);
    EXPECT_EQ(cleared->link[1].to, &dynrec_cache.link_blocks[1]);
}

TEST_F(CodeCache, ABlockAndItsContinuationClearEachOther)
{
    for (bool clear_continuation : {false, true}) {
        SCOPED_TRACE(clear_continuation ? "continuation cleared" : "block cleared");
        Reset();
        CacheBlock* const block = MakeBlock(CODE + 0xFF8, 16);
        CacheBlock* const continuation = block->twin;
        ASSERT_NE(continuation, nullptr);
        EXPECT_EQ(continuation->twin, block);
        EXPECT_EQ(block->end, 4095);
        EXPECT_EQ(continuation->end, 7);
        CodePageHandlerDynRec* const first = PageOf(CODE);
        CodePageHandlerDynRec* const second = PageOf(CODE + 0x1000);
        EXPECT_EQ(continuation->page, second);
        EXPECT_EQ(second->continuations, continuation);

        (clear_continuation ? continuation : block)->Clear();
        EXPECT_EQ(block->page, nullptr);
        EXPECT_EQ(block->twin, nullptr);
        EXPECT_EQ(first->active_blocks + second->active_blocks, 0u);
        EXPECT_EQ(first->coverage[0xFFF] + second->coverage[0], 0);
        EXPECT_EQ(dynrec_cache.free_blocks, continuation) << "the continuation is free again";
    }
}

TEST_F(CodeCache, ContinuationIsTakenOnlyWhileTheNextPageMapsTheSame)
{
    CacheBlock* const block = MakeBlock(CODE + 0xFF8, 16);
    CodePageHandlerDynRec* const page = PageOf(CODE);
    EXPECT_EQ(page->FindBlock(CODE + 0xFF8), block);
    const uint32_t next = (CODE >> 12) + 1;
    PAGING_MapLowPage(next, next + 0x30); // EMS or A20 moves the next page
    EXPECT_EQ(page->FindBlock(CODE + 0xFF8), nullptr);
    PAGING_MapLowPage(next, next);
    EXPECT_EQ(page->FindBlock(CODE + 0xFF8), block);
}

TEST_F(CodeCache, RunningOutOfRecordsIsFatal)
{
    CacheBlock* const saved = dynrec_cache.free_blocks;
    const uint32_t handed_out = dynrec_cache.blocks_handed_out;
    dynrec_cache.free_blocks = nullptr;
    dynrec_cache.blocks_handed_out = DYNREC_BLOCK_COUNT;
    EXPECT_EQ(FatalTextOf(100), "Ran out of CacheBlocks\n") << "no record for the split";
    dynrec_cache.free_blocks = saved;
    dynrec_cache.blocks_handed_out = handed_out;
}

// A helper called from a running block starts a nested run that translates:
// the nested translation must take space elsewhere, and when the nested run
// ends, the block it interrupted is the running block again.
CacheBlock* nested_translation = nullptr;
CacheBlock* running_seen_after = nullptr;

uint32_t TranslateInANestedRun()
{
    {
        DynrecRunScope nested;
        dynrec_cache.running_block = nullptr;
        nested_translation = DYNREC_ReserveBlockSpace();
    }
    running_seen_after = dynrec_cache.running_block;
    return 7;
}

TEST_F(CodeCache, NestedTranslationNeverTakesTheSpaceOfARunningBlock)
{
    CacheBlock* const outer
        = MakeBlock(CODE, 4, CallThenReturn(reinterpret_cast<const void*>(TranslateInANestedRun)));
    dynrec_cache.active_block = outer; // the writer has come round to it
    DynrecRunScope level;
    dynrec_cache.running_block = outer; // as its prologue stores it
    EXPECT_EQ(DYNREC_EnterCode(outer->code), 7u);
    EXPECT_NE(nested_translation, outer);
    EXPECT_EQ(nested_translation, outer->next);
    EXPECT_EQ(outer->page, PageOf(CODE)) << "the running block was not cleared";
    EXPECT_EQ(running_seen_after, outer);
}

} // namespace
