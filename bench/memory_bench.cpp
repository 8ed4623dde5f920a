// Guest memory accessors: the RAM fast path for every width, page-crossing
// splits, and the cost of a TLB miss (unlinked page translated on first use)
// with paging off and on. Figures are per access.
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"

namespace {

constexpr uint32_t RAM_MEGABYTES = 16;
constexpr uint32_t RAM_PAGES = RAM_MEGABYTES * 256;
constexpr uint32_t WORKING_SET = 0x10000; // 64 KB of linked RAM pages
constexpr LinearAddress BASE = 0x200000;

void BuildMachine()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(RAM_MEGABYTES);
    MEM_SetA20(true);
}

void WarmWorkingSet()
{
    for (uint32_t offset = 0; offset < WORKING_SET; offset += MEM_PAGE_SIZE)
        MEM_WriteByte(BASE + offset, 0);
}

template <typename T>
void ReadLoop(benchmark::State& state, T (*read)(LinearAddress), uint32_t stride, uint32_t start)
{
    BuildMachine();
    PAGING_SetEnabled(false);
    WarmWorkingSet();
    uint32_t offset = start;
    uint64_t sum = 0;
    for (auto _ : state) {
        sum += read(BASE + offset);
        offset = (offset + stride) & (WORKING_SET - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

template <typename T>
void WriteLoop(
    benchmark::State& state, void (*write)(LinearAddress, T), uint32_t stride, uint32_t start)
{
    BuildMachine();
    PAGING_SetEnabled(false);
    WarmWorkingSet();
    uint32_t offset = start;
    T value = 0;
    for (auto _ : state) {
        write(BASE + offset, value++);
        offset = (offset + stride) & (WORKING_SET - 1);
    }
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
}

void BM_RamReadByte(benchmark::State& state)
{
    ReadLoop<uint8_t>(state, MEM_ReadByte, 1, 0);
}
void BM_RamReadWord(benchmark::State& state)
{
    ReadLoop<uint16_t>(state, MEM_ReadWord, 2, 0);
}
void BM_RamReadDword(benchmark::State& state)
{
    ReadLoop<uint32_t>(state, MEM_ReadDword, 4, 0);
}
void BM_RamWriteByte(benchmark::State& state)
{
    WriteLoop<uint8_t>(state, MEM_WriteByte, 1, 0);
}
void BM_RamWriteWord(benchmark::State& state)
{
    WriteLoop<uint16_t>(state, MEM_WriteWord, 2, 0);
}
void BM_RamWriteDword(benchmark::State& state)
{
    WriteLoop<uint32_t>(state, MEM_WriteDword, 4, 0);
}
// Every access crosses a page end (offsets FFFh and FFEh).
void BM_RamReadWordSplit(benchmark::State& state)
{
    ReadLoop<uint16_t>(state, MEM_ReadWord, MEM_PAGE_SIZE, 0xFFF);
}
void BM_RamReadDwordSplit(benchmark::State& state)
{
    ReadLoop<uint32_t>(state, MEM_ReadDword, MEM_PAGE_SIZE, 0xFFE);
}
void BM_RamWriteDwordSplit(benchmark::State& state)
{
    WriteLoop<uint32_t>(state, MEM_WriteDword, MEM_PAGE_SIZE, 0xFFE);
}

// Identity page tables for all of RAM: directory at 10000h, tables behind it.
void BuildIdentityTables()
{
    constexpr uint32_t directory = 0x10000;
    uint8_t* ram = MEM_HostBase();
    std::memset(ram + directory, 0, MEM_PAGE_SIZE);
    for (uint32_t table = 0; table < RAM_PAGES / 1024; ++table) {
        const uint32_t table_address = directory + (table + 1) * MEM_PAGE_SIZE;
        const uint32_t pde = table_address | PTE_PRESENT | PTE_WRITABLE | PTE_USER;
        std::memcpy(ram + directory + table * 4, &pde, 4);
        for (uint32_t i = 0; i < 1024; ++i) {
            const uint32_t pte = ((table * 1024 + i) << 12) | PTE_PRESENT | PTE_WRITABLE | PTE_USER;
            std::memcpy(ram + table_address + i * 4, &pte, 4);
        }
    }
    PAGING_SetDirectory(directory);
}

// Each access goes to a page that is not linked: a flush every RAM_PAGES
// accesses (its cost is spread over them), then every page links on first use.
void TlbMissLoop(benchmark::State& state, bool paging)
{
    BuildMachine();
    cpu_state.cpl = 0;
    cpu_state.memory_privilege = 3;
    if (paging)
        BuildIdentityTables();
    PAGING_SetEnabled(paging);
    uint32_t page = 0;
    uint64_t sum = 0;
    PAGING_FlushTlb();
    for (auto _ : state) {
        sum += MEM_ReadByte((page << 12) | 0x10);
        if (++page == RAM_PAGES) {
            page = 0;
            PAGING_FlushTlb();
        }
    }
    PAGING_SetEnabled(false);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_TlbMissPagingOff(benchmark::State& state)
{
    TlbMissLoop(state, false);
}
void BM_TlbMissPagingOn(benchmark::State& state)
{
    TlbMissLoop(state, true);
}

} // namespace

BENCHMARK(BM_RamReadByte);
BENCHMARK(BM_RamReadWord);
BENCHMARK(BM_RamReadDword);
BENCHMARK(BM_RamWriteByte);
BENCHMARK(BM_RamWriteWord);
BENCHMARK(BM_RamWriteDword);
BENCHMARK(BM_RamReadWordSplit);
BENCHMARK(BM_RamReadDwordSplit);
BENCHMARK(BM_RamWriteDwordSplit);
BENCHMARK(BM_TlbMissPagingOff);
BENCHMARK(BM_TlbMissPagingOn);
