// The video adapter's start-up: one module for every machine kind, a plain VGA
// or EGA with an optional SVGA chip on the EGA and VGA machines. All of its
// state is vga_state; the ports it attaches stay for the whole run.
#include "video/vga.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "config/section.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "video/prevga.h"
#include "video/svga_chips.h"
#include "video/svga_hooks.h"
#include "video/vga_attr.h"
#include "video/vga_dac.h"
#include "video/vga_gfx.h"
#include "video/vga_misc.h"
#include "video/vga_mode.h"
#include "video/vga_seq.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"
#include "video/xga.h"

VgaState vga_state;
SvgaChipHooks svga_chip_hooks;

namespace {

constexpr uint32_t PLAIN_VGA_MEMORY = 256 * 1024;
// At least this much is allocated: the chain-4 layout spreads a 128 KB window
// over four times its size.
constexpr uint32_t MIN_ALLOCATION = 512 * 1024;
// Beyond the memory, so that word and doubleword accesses at the last
// addresses, and planar accesses that run past the wrap, stay inside the block.
constexpr uint32_t MEMORY_SLACK = 2048;
constexpr uint32_t FAST_SLACK = 4096;
constexpr uintptr_t ALIGNMENT = 16;

constexpr uint32_t PLL_REFERENCE_KHZ = 14318;
constexpr uint32_t PLL_VCO_MIN_KHZ = 180000; // the oscillator's range, both ends included
constexpr uint32_t PLL_VCO_MAX_KHZ = 359999;

uint8_t* Aligned(uint8_t* raw)
{
    return reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(raw) + ALIGNMENT - 1) & ~(ALIGNMENT - 1));
}

uint8_t* AllocateZeroed(size_t bytes)
{
    auto* const block = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!block)
        throw std::bad_alloc();
    return block;
}

void ClearBanks()
{
    vga_state.banks.bank_read = 0;
    vga_state.banks.bank_write = 0;
    vga_state.banks.bank_read_offset = 0;
    vga_state.banks.bank_write_offset = 0;
}

// The largest power of two not above n, minus one.
uint32_t BlockMask(uint32_t n)
{
    uint32_t size = 1;
    while (size <= n / 2)
        size <<= 1;
    return size - 1;
}

void ReleaseVideoMemory()
{
    VgaMemory& vmem = vga_state.vmem;
    std::free(vmem.video_memory_raw);
    std::free(vmem.fast_memory_raw);
    vmem.video_memory_raw = vmem.video_memory = nullptr;
    vmem.fast_memory_raw = vmem.fast_memory = nullptr;
}

} // namespace

void VGA_SelectSvgaChip()
{
    svga_chip_hooks = SvgaChipHooks {};
    switch (svga_chip) {
    case CARD_S3:
        S3_SetupChip();
        break;
    case CARD_ET4000:
        TSENG_SetupEt4000();
        break;
    case CARD_ET3000:
        TSENG_SetupEt3000();
        break;
    case CARD_PARADISE:
        PARADISE_SetupChip();
        break;
    default:
        vga_state.vmem.memory_size = PLAIN_VGA_MEMORY;
        vga_state.vmem.memory_wrap = PLAIN_VGA_MEMORY;
        // A real VGA's chain-4 always keeps the planar layout; the video BIOS
        // also says so on every mode set.
        vga_state.config.compatible_chain4 = machine_kind == MACHINE_VGA;
        break;
    }
}

void VGA_AllocateVideoMemory(Section* section)
{
    VgaMemory& vmem = vga_state.vmem;
    ReleaseVideoMemory(); // an earlier start-up's blocks
    ClearBanks();

    const uint32_t block = vmem.memory_size > MIN_ALLOCATION ? vmem.memory_size : MIN_ALLOCATION;
    // Both blocks come zeroed from calloc, so nothing drawn from them is ever
    // stale heap, and their pages are touched only as they are used.
    vmem.video_memory_raw = AllocateZeroed(block + MEMORY_SLACK + ALIGNMENT);
    vmem.video_memory = Aligned(vmem.video_memory_raw);
    vmem.block_mask = BlockMask(block);

    const uint32_t fast_size = 2 * vmem.memory_size + FAST_SLACK;
    vmem.fast_memory_raw = AllocateZeroed(fast_size + ALIGNMENT);
    vmem.fast_memory = Aligned(vmem.fast_memory_raw);

    ClearBanks();
    vga_state.banks.bank_size = 65536;
    vmem.memory_wrap = vmem.memory_size;
    section->RegisterShutdown(VGA_FreeVideoMemory, false);
}

void VGA_FreeVideoMemory(Section* /*section*/)
{
    // No page may keep a host pointer into the blocks, nor reach the
    // adapter's handlers once they have no memory behind them.
    MEM_RestoreRamHandler(0xA0, 32);
    PAGING_FlushTlb();
    ReleaseVideoMemory();
}

void VGA_ProgramClock(uint32_t slot, uint32_t khz)
{
    if (svga_chip_hooks.set_clock) {
        svga_chip_hooks.set_clock(slot, khz);
        return;
    }
    if (slot >= 4)
        return; // the PLL has four slots
    // Post divider: the smallest 2^r that brings the frequency into the
    // oscillator's range; above it, r = 4 and no setting will qualify.
    uint64_t r = 0;
    uint64_t vco = khz;
    while (r < 4 && (vco < PLL_VCO_MIN_KHZ || vco > PLL_VCO_MAX_KHZ)) {
        ++r;
        vco = uint64_t(khz) << r;
    }
    uint64_t best_error = khz;
    uint32_t best_n = 1;
    uint32_t best_code = 1;
    for (uint32_t n = 1; n <= 31; ++n) {
        const uint64_t m = ((n + 2) * vco + PLL_REFERENCE_KHZ / 2) / PLL_REFERENCE_KHZ;
        if (m < 2 || m > 129)
            continue;
        const uint64_t reached = m * PLL_REFERENCE_KHZ / ((n + 2) << r);
        const uint64_t error = reached > khz ? reached - khz : khz - reached;
        if (error < best_error) { // on equal errors the smaller n stays
            best_error = error;
            best_n = n;
            best_code = uint32_t(m - 2);
        }
    }
    S3PllEntry& entry = vga_state.s3.clocks[slot];
    entry.r = uint8_t(r);
    entry.n = uint8_t(best_n);
    entry.m = uint8_t(best_code);
    if (!vga_state.setup_pending)
        VGA_ScheduleDrawSetup(VGA_SETUP_DELAY_MS);
}

void VGA_Startup(Section* section)
{
    ReleaseVideoMemory(); // an earlier start-up's blocks
    std::memset(&vga_state, 0, sizeof(vga_state));
    vga_state.setup_pending = 0;
    vga_state.mode = VMODE_NONE;
    VGA_FillExpansionTables(); // the register handlers derive their masks from them
    VGA_SelectSvgaChip();
    VGA_AllocateVideoMemory(section);
    // Each attaches the ports its group has on this machine.
    VGA_MiscSetup();
    VGA_DacSetup();
    VGA_GfxSetup();
    VGA_SeqSetup();
    VGA_AttrSetup();
    VGA_SetupPreVgaAdapters();
    XGA_Setup();
    VGA_ProgramClock(0, 25175);
    VGA_ProgramClock(1, 28322);
    VGA_SetCga2Table(0, 1);
    VGA_SetCga4Table(0, 1, 2, 3);
}
