// The translator's code fetch: coverage counting within a page and across its
// end, immediates read through a pointer once the guest has rewritten them
// (counted by the block, whose counters grow), and a page end the block
// cannot continue over (a page that faults), which must leave no trace of
// the probe in the guest.
#include "recompiler/decoder.h"

#include <cstring>

#include <gtest/gtest.h>

#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "support/core_harness.h"
#include "support/dynrec_fixture.h"

namespace {

constexpr LinearAddress PAGE = 0x10000;

struct Decoding {
    CodePageHandlerDynRec* page;
    CacheBlock* block;
};

Decoding BeginAt(LinearAddress address)
{
    CodePageHandlerDynRec* const page = dynrec_fixture::PageOf(address);
    CacheBlock* const block = DYNREC_ReserveBlockSpace();
    page->AddBlock(block, uint16_t(address & 0xFFF));
    block->linear_page = address >> 12;
    DYNREC_BeginDecode(page, address, block);
    return {page, block};
}

TEST(Decoder, ImmediatesAreCountedInTheirOwnPages)
{
    dynrec_fixture::Reset();
    core_harness::WriteBytes(PAGE + 0xFFD, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    const Decoding d = BeginAt(PAGE + 0xFFD);
    EXPECT_EQ(DYNREC_FetchCodeDword(), 0x44332211u) << "three bytes here, one on the next page";
    EXPECT_EQ(d.page->coverage[0xFFD] + d.page->coverage[0xFFE] + d.page->coverage[0xFFF], 3);
    ASSERT_NE(dynrec_decode.active, d.block) << "the block continues on the next page";
    EXPECT_EQ(d.block->end, 4095);
    CodePageHandlerDynRec* const next = dynrec_decode.page_handler;
    EXPECT_EQ(next, dynrec_fixture::PageOf(PAGE + 0x1000));
    EXPECT_EQ(next->coverage[0], 1);
    EXPECT_EQ(DYNREC_FetchCodeWord(), 0x6655u);
    EXPECT_EQ(next->coverage[1] + next->coverage[2], 2);
    EXPECT_EQ(dynrec_decode.page_offset, 3u);
    EXPECT_EQ(dynrec_decode.code, PAGE + 0x1003);

    dynrec_fixture::Reset();
    core_harness::WriteBytes(PAGE + 0xFFE, {0x77, 0x88});
    const Decoding within = BeginAt(PAGE + 0xFFE);
    EXPECT_EQ(DYNREC_FetchCodeWord(), 0x8877u) << "a word at 4094 is within the page";
    EXPECT_EQ(dynrec_decode.active, within.block);
    EXPECT_EQ(dynrec_decode.page_offset, 4096u);
}

TEST(Decoder, RewrittenImmediatesAreReadThroughAPointer)
{
    dynrec_fixture::Reset();
    core_harness::WriteBytes(PAGE + 10, {0xAA, 0xBB, 0xCC, 0xDD});
    const Decoding d = BeginAt(PAGE + 10);
    uint32_t value = 0;
    const uint8_t* pointer = nullptr;
    EXPECT_FALSE(DYNREC_FetchWordOrPointer(value, pointer)) << "never rewritten: the value";
    EXPECT_EQ(value, 0xBBAAu);
    EXPECT_EQ(d.page->coverage[10], 1);

    // Rewritten bytes: the pointer, counted by the block instead of the page.
    d.page->invalidation = std::make_unique<uint8_t[]>(4096);
    dynrec_decode.invalidation = d.page->invalidation.get();
    d.page->invalidation[13] = 1;
    EXPECT_TRUE(DYNREC_FetchWordOrPointer(value, pointer));
    EXPECT_EQ(pointer, d.page->host_memory + 12);
    EXPECT_EQ(d.page->coverage[12] + d.page->coverage[13], 0);
    ASSERT_NE(d.block->own_counters, nullptr);
    EXPECT_EQ(d.block->own_counters_start, 12);
    EXPECT_EQ(d.block->own_counters_size, 64);
    EXPECT_EQ(d.block->own_counters[0] + d.block->own_counters[1], 2);

    // The counters grow to four times their size, or to twice what is needed.
    struct Step {
        uint32_t offset;
        uint16_t size_after;
    };
    const Step steps[] = {{12 + 62, 256}, {12 + 300, 1024}, {12 + 3000, 4096}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        dynrec_decode.page_offset = step.offset;
        dynrec_decode.code = PAGE + step.offset;
        d.page->invalidation[step.offset] = 2;
        EXPECT_TRUE(DYNREC_FetchDwordOrPointer(value, pointer));
        EXPECT_EQ(d.block->own_counters_size, step.size_after);
        EXPECT_EQ(d.block->own_counters[step.offset - 12 + 3], 1);
    }
    EXPECT_EQ(d.block->own_counters[0], 1) << "the first counters survive the growth";
    CacheBlock other;
    other.CountOwnBytes(0, 4);
    other.CountOwnBytes(3000, 4);
    EXPECT_EQ(other.own_counters_size, 6008) << "four times 64 is too small for 3004";
    EXPECT_EQ(other.own_counters[3003], 1);
    delete[] other.own_counters;

    // Near the page end the plain fetch is used; a byte at 4096 moves on first.
    d.page->invalidation[4093] = 1;
    dynrec_decode.page_offset = 4093;
    dynrec_decode.code = PAGE + 4093;
    EXPECT_FALSE(DYNREC_FetchDwordOrPointer(value, pointer));
    EXPECT_EQ(dynrec_decode.page_offset, 1u);
    CodePageHandlerDynRec* const next = dynrec_decode.page_handler;
    next->invalidation = std::make_unique<uint8_t[]>(4096);
    next->invalidation[1] = 1;
    dynrec_decode.invalidation = next->invalidation.get();
    EXPECT_TRUE(DYNREC_FetchByteOrPointer(value, pointer));
    EXPECT_EQ(pointer, next->host_memory + 1);
}

// A next page that is not present: the fetch is refused, and CR2 and the
// pending exception are as before the probe.
TEST(Decoder, PageThatFaultsEndsTheFetch)
{
    constexpr uint32_t DIRECTORY = 0x20000;
    constexpr uint32_t TABLE = 0x21000;
    dynrec_fixture::Reset();
    std::memset(MEM_HostBase() + DIRECTORY, 0, 0x2000);
    MEM_WriteDword(DIRECTORY, TABLE | 7);
    for (uint32_t page = 0; page < 1024; ++page)
        MEM_WriteDword(TABLE + page * 4, (page << 12) | 7);
    MEM_WriteDword(TABLE + 0x11 * 4, 0x11000); // 11000h: not present
    PAGING_SetDirectory(DIRECTORY);
    PAGING_SetEnabled(true);
    paging_tables.cr2 = 0x1234;
    cpu_state.exception_number = 0;
    cpu_state.exception_error = 0;

    BeginAt(PAGE + 0xFFF);
    EXPECT_EQ(DYNREC_FetchCodeByte(), MEM_ReadByte(PAGE + 0xFFF));
    EXPECT_THROW(DYNREC_FetchCodeByte(), DynrecFetchRefused);
    EXPECT_EQ(paging_tables.cr2, 0x1234u);
    EXPECT_EQ(cpu_state.exception_number, 0u);
    EXPECT_EQ(dynrec_decode.page_offset, 4096u) << "nothing fetched";
    PAGING_SetEnabled(false);
}

} // namespace
