// The Paradise (Western Digital) PVGA1A, after its data book as far as DOS
// software uses it: the extended graphics registers PR0A-PR5 at GR09-GR0F.
// GR0F ("PR5") opens GR09-GR0E when its low three bits are 5; GR09 selects a
// bank in 4 KB units for reads and writes of the A0000h window; GR0B holds
// the memory size (bits 6-7) and, in bit 3, the dual-bank mode, in which GR09
// would serve only part of the window and GR0A the rest (not emulated: there
// GR09 and GR0A are only stored); GR0D carries bits 16-17 of the display
// start and the cursor.
#include "video/svga_paradise.h"

#include "machine/io_ports.h"
#include "video/int10_modes.h"
#include "video/int10_rom.h"
#include "video/svga_chips.h"
#include "video/vga.h"
#include "video/vga_memory.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

constexpr uint8_t UNLOCK_VALUE = 0x05; // GR0F bits 0-2
constexpr uint8_t MEMORY_SIZE_512K = 0x80;
constexpr uint32_t BANK_SIZE = 4 * 1024;
constexpr uint32_t PLAIN_VGA_WRAP = 256 * 1024;
constexpr uint32_t CLOCK_COUNT = 4;
constexpr uint64_t FIRST_BIOS_SVGA_MODE = 0x14;
constexpr uint32_t ROM_ID_OFFSET = 0x7D;
constexpr char ROM_ID[] = "VGA="; // Paradise drivers check for it in the video ROM

struct ParadiseState {
    uint8_t gr09, gr0a, gr0b, gr0c, gr0d, gr0e, gr0f;
    uint32_t clocks[CLOCK_COUNT]; // Hz
    uint64_t bios_mode;           // the last video BIOS mode set
};

ParadiseState paradise;

bool Unlocked()
{
    return (paradise.gr0f & 0x07) == UNLOCK_VALUE;
}

bool SingleBank()
{
    return !(paradise.gr0b & 0x08);
}

void ApplyBank()
{
    VgaBanks& banks = vga_state.banks;
    banks.bank_size = BANK_SIZE;
    banks.bank_read = paradise.gr09;
    banks.bank_write = paradise.gr09;
    VGA_MapVideoMemory();
}

void WriteIndexed(uint32_t port, uint8_t index, uint8_t value)
{
    IO_PortWriteByte(port, index);
    IO_PortWriteByte(port + 1, value);
}

} // namespace

void PARADISE_WriteGfx(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    const uint8_t v = uint8_t(value);
    if (index == 0x0F) {
        paradise.gr0f = v;
        return;
    }
    if (!Unlocked())
        return;
    switch (index) {
    case 0x09:
        paradise.gr09 = v;
        if (SingleBank())
            ApplyBank();
        break;
    case 0x0A:
        paradise.gr0a = v;
        if (SingleBank())
            ApplyBank();
        break;
    case 0x0B:
        // The memory size bits are the card's; only the dual-bank bit is taken.
        paradise.gr0b = uint8_t((paradise.gr0b & ~0x08) | (v & 0x08));
        if (SingleBank())
            ApplyBank();
        break;
    case 0x0C:
        paradise.gr0c = v;
        break;
    case 0x0D: {
        paradise.gr0d = v;
        const uint64_t high = uint64_t(v & 0x18) << 13; // bits 3-4 -> bits 16-17
        VgaConfig& config = vga_state.config;
        config.display_start = (config.display_start & ~uint64_t(0x30000)) | high;
        config.cursor_address = (config.cursor_address & ~uint64_t(0x30000)) | high;
        break;
    }
    case 0x0E:
        paradise.gr0e = v;
        break;
    default:
        break;
    }
}

uint32_t PARADISE_ReadGfx(uint32_t index, uint32_t /*width*/)
{
    if (index == 0x0F)
        return paradise.gr0f;
    if (!Unlocked())
        return 0;
    switch (index) {
    case 0x09:
        return paradise.gr09;
    case 0x0A:
        return paradise.gr0a;
    case 0x0B:
        return paradise.gr0b;
    case 0x0C:
        return paradise.gr0c;
    case 0x0D:
        return paradise.gr0d;
    case 0x0E:
        return paradise.gr0e;
    default:
        return 0;
    }
}

// Leaves the extensions as after reset and the lock as the guest had it.
void PARADISE_ModeSet(uint32_t /*crtc_index_port*/, SvgaModeExtraData* extra)
{
    paradise.bios_mode = extra->mode_number;
    IO_PortWriteByte(0x3CE, 0x0F);
    const uint8_t lock = IO_PortReadByte(0x3CF);
    IO_PortWriteByte(0x3CF, UNLOCK_VALUE);
    WriteIndexed(0x3CE, 0x09, 0x00);
    WriteIndexed(0x3CE, 0x0A, 0x00);
    IO_PortWriteByte(0x3CE, 0x0B);
    WriteIndexed(0x3CE, 0x0B, uint8_t(IO_PortReadByte(0x3CF) & 0xF7));
    WriteIndexed(0x3CE, 0x0C, 0x00);
    WriteIndexed(0x3CE, 0x0D, 0x00);
    WriteIndexed(0x3CE, 0x0E, 0x00);
    WriteIndexed(0x3CE, 0x0F, lock);

    PARADISE_DetermineMode();
    // The 256-colour BIOS modes below 14h keep the VGA's chain-4 layout.
    if (vga_state.mode == VMODE_VGA) {
        vga_state.config.compatible_chain4 = true;
        vga_state.vmem.memory_wrap = PLAIN_VGA_WRAP;
    } else {
        vga_state.config.compatible_chain4 = false;
        vga_state.vmem.memory_wrap = vga_state.vmem.memory_size;
    }
    VGA_MapVideoMemory();
}

// The BIOS modes from 14h on are the banked SVGA forms of the planar and
// 256-colour modes.
void PARADISE_DetermineMode()
{
    VGA_ChangeModeType(VGA_ModeTypeFromRegisters(paradise.bios_mode >= FIRST_BIOS_SVGA_MODE));
}

void PARADISE_SetClock(uint32_t slot, uint32_t khz)
{
    if (slot >= CLOCK_COUNT)
        return;
    paradise.clocks[slot] = khz * 1000;
    VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
}

uint32_t PARADISE_GetClock()
{
    return paradise.clocks[(vga_state.misc_output >> 2) & 3];
}

bool PARADISE_AcceptsMode(uint16_t mode)
{
    return INT10_VesaModeMemorySize(mode) < vga_state.vmem.memory_size;
}

void PARADISE_SetupChip()
{
    paradise = ParadiseState {};
    SvgaChipHooks& hooks = svga_chip_hooks;
    hooks.write_gfx_ext = PARADISE_WriteGfx;
    hooks.read_gfx_ext = PARADISE_ReadGfx;
    hooks.mode_set = PARADISE_ModeSet;
    hooks.determine_mode = PARADISE_DetermineMode;
    hooks.set_clock = PARADISE_SetClock;
    hooks.get_clock = PARADISE_GetClock;
    hooks.accepts_mode = PARADISE_AcceptsMode;
    vga_state.vmem.memory_size = PARADISE_MEMORY_SIZE;
    paradise.gr0b = MEMORY_SIZE_512K;
    for (uint32_t slot = 0; slot < CLOCK_COUNT; ++slot)
        VGA_ProgramClock(slot, SVGA_CLOCK_TABLE_KHZ[slot]);
    INT10_WriteRom(INT10_ROM_BASE + ROM_ID_OFFSET, ROM_ID, sizeof(ROM_ID) - 1);
}
