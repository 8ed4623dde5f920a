// Code pages on the real memory unit: guest writes over translated code
// through the memory accessors, the counting of rewritten bytes, the refusal
// of a write into the running block, giving pages back, the pool of 512, ROM,
// and RAM written by DMA past the page handlers.
#include "recompiler/code_page.h"

#include <cstring>

#include <gtest/gtest.h>

#include "config/section.h"
#include "machine/cpu/registers.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/cache_block.h"
#include "recompiler/checked_memory.h"
#include "recompiler/code_cache.h"
#include "support/dynrec_fixture.h"

namespace {

using namespace dynrec_fixture;

// Page-aligned, so offsets added to it are offsets in the code page. The DMA test also depends on
// the value: page register 3 with address 1000h gives 31000h, which is CODE + 0x1000.
constexpr LinearAddress CODE = 0x30000;

// Every test starts from a reset cache and known bytes, so it can tell a write that changes a byte
// from one that stores the value already there.
class CodePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        // Three pages: the code page, the next one for blocks that run over the end, and a third
        // where CS:EIP can lie away from both. The fill goes through the host pointer and so past
        // the page handlers.
        std::memset(MEM_HostBase() + CODE, 0x90, 0x3000);
    }
    void TearDown() override { DYNREC_FlushCache(); }

    // CS:EIP at a linear address (real-mode CS 0).
    static void RunningAt(LinearAddress address)
    {
        // With a base of 0, EIP is itself the linear address. The checked writes take the running
        // block from CS:EIP, so no code has to run here.
        segment_bases[SEG_CS] = 0;
        reg_eip = address;
    }
};

TEST_F(CodePage, PageBecomesACodePageWithoutHostWrites)
{
    CodePageHandlerDynRec* const page = PageOf(CODE + 0x123);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(MEM_HandlerOfPage(CODE >> 12), page);
    // The code page remembers the handler it replaced, because that one is put back when the page
    // is given up.
    EXPECT_EQ(page->old_handler, &ram_page_handler);
    EXPECT_EQ(page->flags, (PAGE_HOST_READ | PAGE_CODE_CACHED));
    EXPECT_EQ(PageOf(CODE + 0xFFF), page) << "the same page is found again";
    // Reads still go straight to host memory; writes reach the code page.
    EXPECT_EQ(MEM_ReadByte(CODE + 5), 0x90);
    EXPECT_NE(paging_tables.read_host[CODE >> 12], 0u);
    EXPECT_EQ(paging_tables.write_host[CODE >> 12], 0u);
}

TEST_F(CodePage, SameValueWriteChangesNothing)
{
    CacheBlock* const block = MakeBlock(CODE + 0x10, 16);
    CodePageHandlerDynRec* const page = block->page;
    MEM_WriteByte(CODE + 0x15, 0x90);
    // Bytes 18h-1Bh all lie inside the block (10h-1Fh), so only the equal value can keep it from
    // being cleared.
    MEM_WriteDword(CODE + 0x18, 0x90909090);
    EXPECT_EQ(block->page, page);
    EXPECT_EQ(page->invalidation, nullptr) << "nothing counted";
    EXPECT_EQ(page->idle_writes_left, DYNREC_IDLE_WRITES);
}

TEST_F(CodePage, CoveredWriteClearsAndCounts)
{
    CacheBlock* const first = MakeBlock(CODE + 0x10, 16);  // 10h-1Fh
    CacheBlock* const second = MakeBlock(CODE + 0x18, 16); // 18h-27h
    CacheBlock* const apart = MakeBlock(CODE + 0x40, 16);
    CodePageHandlerDynRec* const page = first->page;
    // Coverage counts the blocks over a byte: 1Ah lies in 10h-1Fh and in 18h-27h, hence 2.
    // Clearing both must bring it back to 0.
    EXPECT_EQ(page->coverage[0x1A], 2);

    // Stored as 34h at 1Ah and 12h at 1Bh. Both differ from 90h, so each byte counts one rewrite,
    // however many blocks covered it.
    MEM_WriteWord(CODE + 0x1A, 0x1234);
    EXPECT_EQ(MEM_ReadWord(CODE + 0x1A), 0x1234) << "RAM takes the value";
    EXPECT_EQ(first->page, nullptr);
    EXPECT_EQ(second->page, nullptr) << "both blocks over the byte are cleared";
    EXPECT_EQ(apart->page, page);
    EXPECT_EQ(page->coverage[0x1A], 0);
    EXPECT_EQ(page->coverage[0x10], 0);
    EXPECT_EQ(page->Rewrites(0x1A), 1);
    EXPECT_EQ(page->Rewrites(0x1B), 1);
    EXPECT_EQ(page->Rewrites(0x1C), 0);

    // A byte changed while covered, four times over.
    for (uint8_t value = 1; value <= 3; ++value) {
        // The write before has cleared the block, so a new one must cover the byte for the next
        // change to count. The values 1, 2 and 3 each differ from the byte in place; with the word
        // write above that makes 4.
        MakeBlock(CODE + 0x1A, 1);
        MEM_WriteByte(CODE + 0x1A, value);
    }
    EXPECT_EQ(page->Rewrites(0x1A), 4);
    EXPECT_GT(page->Rewrites(0x1A), DYNREC_REWRITE_LIMIT);
}

TEST_F(CodePage, CheckedWriteIntoTheRunningBlockIsRefused)
{
    CacheBlock* const running = MakeBlock(CODE + 0x100, 32);
    CacheBlock* const other = MakeBlock(CODE + 0x200, 32);
    RunningAt(CODE + 0x100);
    cpu_state.exception_number = 0;

    // A result of 1 tells the caller that the store did not happen; 0 means it was carried out.
    // Address 110h lies in the running block's 100h-11Fh.
    EXPECT_EQ(DYNREC_WriteByteChecked(CODE + 0x110, 0xCC), 1u);
    EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_BLOCK_OVERWRITTEN));
    EXPECT_EQ(MEM_ReadByte(CODE + 0x110), 0x90) << "the write was not stored";
    EXPECT_EQ(running->page, nullptr) << "but the block is cleared";

    cpu_state.exception_number = 0;
    EXPECT_EQ(DYNREC_WriteWordChecked(CODE + 0x210, 0xCCCC), 0u);
    EXPECT_EQ(MEM_ReadWord(CODE + 0x210), 0xCCCC) << "another block's bytes are stored";
    EXPECT_EQ(other->page, nullptr);
    EXPECT_EQ(cpu_state.exception_number, 0u);
}

// Translated code's own stores beside its bytes (a boot sector's stack just
// below 7C00h, variables among the instructions) are stored without touching
// the block; a store whose last byte reaches the block clears it, and one into
// the running block is refused, whatever its width.
TEST_F(CodePage, CheckedWritesBesideABlockAreStoredAndOnesReachingItClearIt)
{
    struct Case {
        uint32_t offset; // from the page start; the block covers 100h-11Fh
        unsigned size;
        bool reaches_block;
    };
    // The last byte touched is offset + size - 1: 0FCh with 4 bytes ends at 0FFh and misses the
    // block, while 0FDh with 4 ends at 100h and reaches it. Behind the block, 11Fh is its last
    // byte and 120h the first one free.
    const Case cases[] = {
        {0x0FF, 1, false},
        {0x0FE, 2, false},
        {0x0FC, 4, false},
        {0x120, 1, false},
        {0x120, 4, false},
        {0x0FF, 2, true},
        {0x0FD, 4, true},
        {0x11F, 2, true},
        {0x11E, 4, true},
        {0x110, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << std::hex << c.offset << " size " << c.size);
        for (const bool running : {false, true}) {
            CacheBlock* const block = MakeBlock(CODE + 0x100, 0x20);
            CodePageHandlerDynRec* const page = block->page;
            MEM_WriteByte(CODE + 0x800, uint8_t(running)); // links the page for writes
            ASSERT_EQ(paging_tables.write_handler[CODE >> 12], page);
            // CODE + 2000h is on a different page from the block, so the block does not count as
            // running there.
            RunningAt(running ? CODE + 0x100 : CODE + 0x2000);
            cpu_state.exception_number = 0;
            const LinearAddress address = CODE + c.offset;
            // The same byte in all four places, so checking the first stored byte is enough for
            // every width.
            const uint32_t value = 0xCCCCCCCC;
            const uint32_t result = c.size == 1 ? DYNREC_WriteByteChecked(address, value)
                : c.size == 2                   ? DYNREC_WriteWordChecked(address, value)
                                                : DYNREC_WriteDwordChecked(address, value);
            const bool refused = c.reaches_block && running;
            EXPECT_EQ(result, refused ? 1u : 0u) << "running " << running;
            // A refused store is refused whole: for 0FFh with 2 bytes, even the byte in front of
            // the block keeps its 90h.
            EXPECT_EQ(MEM_ReadByte(address), refused ? 0x90 : 0xCC) << "running " << running;
            EXPECT_EQ(block->page, c.reaches_block ? nullptr : page) << "running " << running;
            EXPECT_EQ(MEM_HandlerOfPage(CODE >> 12), page) << "still a code page";
            // The fill restores the bytes without telling the code page, and the flush then drops
            // the block and the page, so the next round starts from the same state.
            std::memset(MEM_HostBase() + CODE, 0x90, 0x1000);
            DYNREC_FlushCache();
        }
    }
}

TEST_F(CodePage, CheckedWriteIntoItsOwnContinuationIsStored)
{
    CacheBlock* const running = MakeBlock(CODE + 0xFF0, 0x20); // 10h bytes on the next page
    CacheBlock* const continuation = running->twin;
    RunningAt(CODE + 0xFF0);
    EXPECT_EQ(DYNREC_WriteByteChecked(CODE + 0x1004, 0xCC), 0u) << "CS:EIP lies on the other page";
    EXPECT_EQ(MEM_ReadByte(CODE + 0x1004), 0xCC);
    // The write hits only the continuation, but a block and its twin are cleared together.
    EXPECT_EQ(running->page, nullptr);
    EXPECT_EQ(continuation->page, nullptr);
}

TEST_F(CodePage, PageGoesBackAfterSixteenIdleWrites)
{
    CacheBlock* const block = MakeBlock(CODE + 0x10, 4);
    CodePageHandlerDynRec* const page = block->page;
    MEM_WriteByte(CODE + 0x10, 0x01); // clears the page's only block
    EXPECT_EQ(page->active_blocks, 0u);
    // Counts from 1, so this makes one write fewer than the limit. The write that cleared the
    // block is not among the sixteen.
    for (uint32_t i = 1; i < DYNREC_IDLE_WRITES; ++i)
        MEM_WriteByte(CODE + 0x800 + i, uint8_t(i));
    EXPECT_EQ(MEM_HandlerOfPage(CODE >> 12), page) << "15 writes: still a code page";
    MEM_WriteByte(CODE + 0x900, 0x77);
    EXPECT_EQ(MEM_HandlerOfPage(CODE >> 12), &ram_page_handler);
    EXPECT_EQ(dynrec_cache.free_pages, page);
    EXPECT_EQ(MEM_ReadByte(CODE + 0x900), 0x77) << "the 16th write is stored too";
    MEM_WriteByte(CODE + 0x901, 0x78);
    EXPECT_EQ(MEM_ReadByte(CODE + 0x901), 0x78) << "through the RAM handler again";
    EXPECT_NE(paging_tables.write_host[CODE >> 12], 0u);
}

TEST_F(CodePage, FiveHundredThirteenthPageGivesBackTheOldest)
{
    constexpr LinearAddress BASE = 0x200000;
    std::vector<CodePageHandlerDynRec*> pages;
    // The order of these calls sets the age of the pages: pages[0] is the oldest. Finding a page
    // again, as MakeBlock does below, does not make it younger.
    for (uint32_t i = 0; i < DYNREC_CODE_PAGE_COUNT; ++i)
        pages.push_back(PageOf(BASE + i * 4096));
    CacheBlock* const oldest_block = MakeBlock(BASE, 4);
    EXPECT_EQ(dynrec_cache.free_pages, nullptr);

    // While the oldest page is being translated, the second oldest goes.
    CodePageHandlerDynRec* page = nullptr;
    // The third argument names a page that must not be given back. The result is false when a page
    // is delivered through `page`.
    ASSERT_FALSE(DYNREC_FindCodePage(BASE + 512 * 4096, page, pages[0]));
    EXPECT_EQ(page, pages[1]);
    EXPECT_EQ(MEM_HandlerOfPage((BASE >> 12) + 1), &ram_page_handler);
    EXPECT_EQ(MEM_HandlerOfPage(BASE >> 12), pages[0]);
    EXPECT_EQ(oldest_block->page, pages[0]);

    ASSERT_FALSE(DYNREC_FindCodePage(BASE + 513 * 4096, page));
    EXPECT_EQ(page, pages[0]) << "otherwise the oldest";
    // Giving a page back also clears the blocks on it.
    EXPECT_EQ(oldest_block->page, nullptr);
    EXPECT_EQ(MEM_HandlerOfPage(BASE >> 12), &ram_page_handler);
}

TEST_F(CodePage, RomKeepsItsBytesButDropsTheBlocks)
{
    constexpr uint32_t ROM_PAGE = 0xE0;
    MEM_AssignPageHandler(ROM_PAGE, 1, &rom_page_handler);
    // Drops cached translations, which could still lead past the newly assigned handler.
    PAGING_FlushTlb();
    // Filled through the host pointer, since the ROM handler ignores guest writes.
    std::memset(MEM_HostBase() + ROM_PAGE * 4096, 0xC3, 4096);
    CacheBlock* const block = MakeBlock(ROM_PAGE * 4096 + 0x20, 8);
    ASSERT_NE(block->page, nullptr);
    EXPECT_EQ(block->page->old_handler, &rom_page_handler);

    // 90h differs from the C3h in place, so this is not the case of an equal value: the block goes
    // although the byte stays.
    MEM_WriteByte(ROM_PAGE * 4096 + 0x22, 0x90);
    EXPECT_EQ(block->page, nullptr);
    EXPECT_EQ(MEM_ReadByte(ROM_PAGE * 4096 + 0x22), 0xC3) << "ROM stays ROM";
    EXPECT_EQ(PageOf(ROM_PAGE * 4096)->Rewrites(0x22), 0) << "an unchanged byte is not counted";
    EXPECT_EQ(DYNREC_WriteByteChecked(ROM_PAGE * 4096 + 0x23, 0x90), 0u);
    EXPECT_EQ(MEM_ReadByte(ROM_PAGE * 4096 + 0x23), 0xC3);

    // The flush comes first because it puts the ROM handler back in place of the code page. Making
    // the page RAM before that would let a later flush bring ROM back.
    DYNREC_FlushCache();
    EXPECT_EQ(MEM_HandlerOfPage(ROM_PAGE), &rom_page_handler);
    MEM_RestoreRamHandler(ROM_PAGE, 1);
    PAGING_FlushTlb();
}

TEST_F(CodePage, DmaIntoTranslatedCodeClearsIt)
{
    Section_prop section {"dma"};
    DMA_Startup(&section);
    // The transfer fills 1000h-100Fh, so it overlaps this block in its first four bytes,
    // 100Ch-100Fh; the other block starts right behind the transfer's last byte.
    CacheBlock* const covered = MakeBlock(CODE + 0x100C, 8); // 0Ch-13h
    CacheBlock* const beside = MakeBlock(CODE + 0x1010, 8);  // 10h-17h
    // Channel 1, page 3, address 1000h, 16 bytes, single mode, write to memory
    // (8237A data sheet; port 83h is channel 1's page register).
    IO_PortWriteByte(0x0A, 0x05);
    // Resets the controller's byte pointer, so that the following pairs of writes are taken as low
    // byte, then high byte.
    IO_PortWriteByte(0x0C, 0);
    IO_PortWriteByte(0x02, 0x00);
    IO_PortWriteByte(0x02, 0x10);
    // The 8237A transfers one byte more than the programmed count, so 000Fh stands for 16.
    IO_PortWriteByte(0x03, 0x0F);
    IO_PortWriteByte(0x03, 0x00);
    IO_PortWriteByte(0x83, 0x03);
    IO_PortWriteByte(0x0B, 0x45);
    // The channel was masked while it was programmed and is released only now, with address, count
    // and mode complete.
    IO_PortWriteByte(0x0A, 0x01);
    const uint8_t data[16] = {0xEB, 0xFE};
    EXPECT_EQ(DMA_ChannelAt(1)->WriteMemory(16, data), 16u);
    EXPECT_EQ(MEM_ReadByte(CODE + 0x1000), 0xEB);
    EXPECT_EQ(covered->page, nullptr);
    EXPECT_NE(beside->page, nullptr);
    section.RunShutdowns(true);
}

TEST_F(CodePage, HostWritesPastTheHandlersClearWhatTheyCover)
{
    CacheBlock* const end_of_first = MakeBlock(CODE + 0xFF0, 8); // FF0h-FF7h
    CacheBlock* const untouched = MakeBlock(CODE + 0xF00, 8);
    CacheBlock* const start_of_second = MakeBlock(CODE + 0x1004, 4);
    // Starts in the middle of the first block and ends in the second: FF4h + 12h - 1 = 1005h. Both
    // pages must be told, each about its own part.
    MEM_HostWroteRange(CODE + 0xFF4, 0x12); // FF4h-1005h, over the page end
    EXPECT_EQ(end_of_first->page, nullptr);
    EXPECT_EQ(start_of_second->page, nullptr);
    ASSERT_NE(untouched->page, nullptr);
    EXPECT_EQ(untouched->page->invalidation, nullptr) << "not counted as rewrites";
}

TEST_F(CodePage, FlushGivesEveryPageBack)
{
    MakeBlock(CODE + 0x10, 4);
    // Runs 10h bytes into the next page, so two pages have to be given back.
    MakeBlock(CODE + 0xFF0, 0x20);
    DYNREC_FlushCache();
    for (uint32_t page = CODE >> 12; page < (CODE >> 12) + 2; ++page)
        EXPECT_EQ(MEM_HandlerOfPage(page), &ram_page_handler);
    EXPECT_EQ(dynrec_cache.used_pages_first, nullptr);
    // The flush also joins the records split off by the two blocks into one that spans the whole
    // region again.
    EXPECT_EQ(dynrec_cache.first_block->code_size, DYNREC_CODE_REGION_SIZE);
}

} // namespace
