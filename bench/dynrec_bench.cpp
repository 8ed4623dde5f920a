// The recompiler's run-time paths that translated code pays per instruction:
// a checked guest-memory access on linked RAM, a call of an ALU helper, and
// writes into a page that holds translated code (one that changes nothing,
// one that clears the block over the written byte). Figures are per access.
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/checked_memory.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/helpers_alu.h"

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

} // namespace
