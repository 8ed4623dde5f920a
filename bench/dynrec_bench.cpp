// The recompiler's run-time paths that translated code pays per instruction:
// a checked guest-memory access on linked RAM, a call of an ALU helper, and
// writes into a page that holds translated code (one that changes nothing,
// one that clears the block over the written byte). Figures are per access.
// Then the paths per block: translating a block of 32 instructions, one round
// trip of the run loop (lookup, entry, the prologue's cycle test, return), and
// a transfer between linked blocks (a ring of NOP blocks).
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/checked_memory.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/dynrec.h"
#include "recompiler/helpers_alu.h"
#include "recompiler/translate_block.h"

namespace {

constexpr LinearAddress DATA = 0x200000;
constexpr LinearAddress CODE = 0x300000;
constexpr uint32_t BLOCKS = 256; // one per 16-byte bucket of the code page

void BuildMachine()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(16);
    MEM_SetA20(true);
    DYNREC_CacheInit(true);
}

// Blocks of 16 guest bytes over the whole code page, as translation leaves
// them; returns the page.
CodePageHandlerDynRec* TranslateCodePage()
{
    CodePageHandlerDynRec* page = nullptr;
    DYNREC_FindCodePage(CODE, page);
    for (uint32_t i = 0; i < BLOCKS; ++i) {
        CacheBlock* const block = DYNREC_ReserveBlockSpace();
        page->AddBlock(block, uint16_t(i * 16));
        block->linear_page = CODE >> 12;
        block->end = uint16_t(i * 16 + 15);
        for (uint32_t b = 0; b < 16; ++b)
            ++page->coverage[i * 16 + b];
        dynrec_cache.write_pos = block->code + 64;
        DYNREC_CloseBlock();
    }
    return page;
}

void BM_CheckedReadDwordFastPath(benchmark::State& state)
{
    BuildMachine();
    MEM_WriteDword(DATA, 0x12345678);
    uint32_t offset = 0, sum = 0;
    for (auto _ : state) {
        sum += DYNREC_ReadDwordChecked(DATA + offset);
        sum += dynrec_read_result;
        offset = (offset + 4) & 0x3FFC;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CheckedReadDwordFastPath);

void BM_CheckedWriteWordFastPath(benchmark::State& state)
{
    BuildMachine();
    uint32_t offset = 0, faults = 0;
    for (auto _ : state) {
        faults += DYNREC_WriteWordChecked(DATA + offset, offset);
        offset = (offset + 2) & 0x3FFE;
    }
    benchmark::DoNotOptimize(faults);
}
BENCHMARK(BM_CheckedWriteWordFastPath);

// Through a pointer the compiler cannot see through, as generated code calls.
void BM_AluHelperCall(benchmark::State& state)
{
    uint32_t (*volatile helper)(uint32_t, uint32_t) noexcept = DYNREC_Add32;
    uint32_t a = 1;
    for (auto _ : state)
        a = helper(a, 0x9E3779B9);
    benchmark::DoNotOptimize(a);
}
BENCHMARK(BM_AluHelperCall);

void BM_SameValueWriteToCodePage(benchmark::State& state)
{
    BuildMachine();
    DYNREC_FlushCache();
    TranslateCodePage();
    uint32_t offset = 0;
    for (auto _ : state) {
        MEM_WriteByte(CODE + offset, 0);
        offset = (offset + 1) & 0xFFF;
    }
    DYNREC_FlushCache();
}
BENCHMARK(BM_SameValueWriteToCodePage);

// Each write changes a byte of a different block; the page is translated
// again (timing paused) after every 256 writes.
void BM_BlockClearingWrite(benchmark::State& state)
{
    BuildMachine();
    uint32_t n = 0;
    for (auto _ : state) {
        if (n % BLOCKS == 0) {
            state.PauseTiming();
            DYNREC_FlushCache();
            TranslateCodePage();
            state.ResumeTiming();
        }
        MEM_WriteByte(CODE + (n % BLOCKS) * 16, uint8_t(n / BLOCKS % 255 + 1));
        ++n;
    }
    DYNREC_FlushCache();
}
BENCHMARK(BM_BlockClearingWrite);

// Guest code at `address` run as 32-bit code from CS base `address`.
void PlaceNops(LinearAddress address, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        MEM_WriteByte(address + i, 0x90);
    cpu_state.code_big = true;
    segment_bases[SEG_CS] = address;
    reg_eip = 0;
}

// 32 NOPs each time; the cache is flushed (timing paused) before the page's
// coverage counters could fill up.
void BM_TranslateThirtyTwoInstructionBlock(benchmark::State& state)
{
    BuildMachine();
    DYNREC_FlushCache();
    PlaceNops(CODE, 64);
    CodePageHandlerDynRec* page = nullptr;
    DYNREC_FindCodePage(CODE, page);
    uint32_t n = 0;
    for (auto _ : state) {
        if (++n % 200 == 0) {
            state.PauseTiming();
            DYNREC_FlushCache();
            DYNREC_FindCodePage(CODE, page);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(DYNREC_TranslateBlock(page, CODE));
    }
    DYNREC_FlushCache();
}
BENCHMARK(BM_TranslateThirtyTwoInstructionBlock);

// A slice with no cycles left: the block is looked up, entered, and its
// prologue returns at once.
void BM_RunLoopLookupRoundTrip(benchmark::State& state)
{
    BuildMachine();
    DYNREC_FlushCache();
    PlaceNops(CODE, 64);
    cpu_active_core = DYNREC_Run;
    cpu_slice_cycles = 0;
    DYNREC_Run(); // translates the block
    for (auto _ : state) {
        cpu_slice_cycles = 0;
        benchmark::DoNotOptimize(DYNREC_Run());
    }
    DYNREC_FlushCache();
}
BENCHMARK(BM_RunLoopLookupRoundTrip);

// 128 blocks of 32 NOPs fill one page; each is linked to the next as the run
// loop links them, and the last one to the first, so a slice runs around the
// ring without the run loop. The figure is per transfer.
void BM_LinkedTransfer(benchmark::State& state)
{
    constexpr uint32_t RING = 128;
    constexpr uint32_t TRANSFERS = 4096;
    BuildMachine();
    DYNREC_FlushCache();
    PlaceNops(CODE, RING * 32 + 32);
    cpu_active_core = DYNREC_Run;
    for (int pass = 0; pass < 2; ++pass) { // translate, then link
        reg_eip = 0;
        cpu_slice_cycles = RING * 32 - 1;
        DYNREC_Run();
    }
    CodePageHandlerDynRec* const page = DYNREC_LinkedCodePage(CODE);
    CacheBlock* const first = page->FindBlock(CODE);
    CacheBlock* const last = page->FindBlock(CODE + (RING - 1) * 32);
    if (!first || !last || last->link[0].to != &dynrec_cache.link_blocks[0]) {
        state.SkipWithError("the ring was not built");
        return;
    }
    last->link[0].to = first;
    last->link[0].next_from = first->link[0].from;
    first->link[0].from = last;
    for (auto _ : state) {
        reg_eip = 0;
        cpu_slice_cycles = TRANSFERS * 32;
        benchmark::DoNotOptimize(DYNREC_Run());
    }
    state.counters["per_transfer"] = benchmark::Counter(double(state.iterations()) * TRANSFERS,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DYNREC_FlushCache();
}
BENCHMARK(BM_LinkedTransfer);

} // namespace
