// The mode set of the 6845 machines (Hercules, CGA, Tandy 1000, PCjr): the
// CRTC values of the mode's row, the card's mode and colour registers, the
// sixteen RGBI colours, a guest's own CRTC table through vector 1Dh (the
// IBM PC BIOS's video parameter table, four 16-byte sets), then the common
// end of every mode set. Register values follow the IBM PC, PCjr and Tandy
// 1000 BIOS listings.
#include <cstdint>

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/types.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_palette.h"
#include "video/int10_rom.h"
#include "video/int10_vga_palettes.h"
#include "video/prevga.h"
#include "video/vga_dac.h"

namespace {

constexpr uint8_t LAST_LEGACY_MODE = 0x0A;

// Mode control by mode 00h-0Ah: CGA and Tandy port 3D8h, PCjr array register 0.
constexpr uint8_t CGA_MODE_CONTROL[11]
    = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29, 0x2A, 0x2B, 0x3B};
constexpr uint8_t PCJR_MODE_CONTROL[11]
    = {0x0C, 0x08, 0x0D, 0x09, 0x0A, 0x0E, 0x0E, 0x09, 0x1A, 0x1B, 0x0B};

void WriteCrtc(uint16_t port, uint8_t index, uint8_t value)
{
    IO_PortWriteWord(port, uint16_t(index | value << 8));
}

uint8_t MaxScanLine(const VideoModeInfo& row)
{
    switch (row.type) {
    case VMODE_CGA2:
        return 0x01;
    case VMODE_CGA4:
        return row.mode == 0x0A ? 0x03 : 0x01;
    case VMODE_TEXT:
        return machine_kind == MACHINE_HERCULES ? 0x0D : 0x07;
    case VMODE_TANDY16:
        return row.mode == 0x09 ? 0x03 : 0x01;
    default:
        return 0x07;
    }
}

void ProgramCrtc(uint16_t port, const VideoModeInfo& row)
{
    const uint8_t h = uint8_t(row.htotal);
    const uint8_t hd = uint8_t(row.hdisplay_end);
    const uint8_t v = uint8_t(row.vtotal);
    const uint8_t vd = uint8_t(row.vdisplay_end);
    WriteCrtc(port, 0x00, h);
    WriteCrtc(port, 0x01, hd);
    WriteCrtc(port, 0x02, uint8_t(hd + 1));
    WriteCrtc(port, 0x03, 0x0A);
    WriteCrtc(port, 0x04, v);
    WriteCrtc(port, 0x05, 0x06);
    WriteCrtc(port, 0x06, vd);
    WriteCrtc(port, 0x07, uint8_t(vd + (v - vd) / 2 - 1));
    WriteCrtc(port, 0x09, MaxScanLine(row));
}

// The sixteen RGBI colours, as the first sixteen of the VGA's 256-colour set
// (colour 6 brown, as the IBM colour monitor shows it).
void LoadColors()
{
    for (uint32_t i = 0; i < 16; ++i) {
        const VgaDacColor c = INT10_DefaultPaletteEntry(VGA_PALETTE_256, i);
        VGA_DacWriteRgb(i, c.red, c.green, c.blue);
    }
    for (uint32_t i = 0; i < 16; ++i)
        VGA_DacMapAttribute(i, i);
}

// Ports 3D8h and 3D9h with their copies in the BIOS data area.
void WriteModeAndColorSelect(uint8_t control, uint8_t select)
{
    IO_PortWriteByte(0x3D8, control);
    IO_PortWriteByte(0x3D9, select);
    MEM_WriteByte(bda::MODE_CONTROL, control);
    MEM_WriteByte(bda::COLOR_SELECT, select);
}

void ProgramCga(uint8_t mode)
{
    WriteModeAndColorSelect(CGA_MODE_CONTROL[mode], mode == 6 ? 0x3F : 0x30);
}

void ProgramHercules()
{
    IO_PortWriteByte(0x3B8, 0x28);
    VGA_ApplyHerculesPalette();
    VGA_DacMapAttribute(0, 0);
    VGA_DacMapAttribute(1, 7);
    MEM_WriteByte(bda::MODE_CONTROL, 0x29);
}

void TandyArray(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(0x3DA, index);
    IO_PortWriteByte(0x3DE, value);
}

void ProgramTandy(uint8_t mode)
{
    TandyArray(0x01, 0x0F);
    TandyArray(0x02, 0x00);
    TandyArray(0x03, (mode == 8 || mode == 9) ? 0x14 : (mode == 0x0A ? 0x0C : 0x00));
    for (uint8_t i = 0; i < 16; ++i)
        TandyArray(uint8_t(0x10 + i), i);
    TandyArray(0x05, 0x00);
    TandyArray(0x08, 0x00);
    const uint8_t page = mode < 9 ? 0x3F : 0xF6;
    IO_PortWriteByte(0x3DF, page);
    MEM_WriteByte(bda::DCC_INDEX, page);
    WriteModeAndColorSelect(CGA_MODE_CONTROL[mode], (mode == 6 || mode == 0x0A) ? 0x3F : 0x30);
}

void PcjrArray(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(0x3DA, index);
    IO_PortWriteByte(0x3DA, value);
}

void ProgramPcjr(uint8_t mode)
{
    IO_PortReadByte(0x3DA); // the next 3DAh write is an index
    PcjrArray(0x01, 0x0F);
    PcjrArray(0x02, 0x00);
    PcjrArray(0x03, mode <= 4 ? 0x02 : (mode == 6 ? 0x08 : 0x00));
    const uint8_t page = mode <= 3 ? 0x3F : (mode <= 8 ? 0x7F : 0xF6);
    IO_PortWriteByte(0x3DF, page);
    MEM_WriteByte(bda::DCC_INDEX, page);
    const uint8_t control = PCJR_MODE_CONTROL[mode];
    PcjrArray(0x00, control);
    MEM_WriteByte(bda::MODE_CONTROL, control);
    MEM_WriteByte(bda::COLOR_SELECT, (mode == 6 || mode == 0x0A) ? 0x3F : 0x30);
    INT10_SetCgaPalette(1);
    INT10_SetBackground(0);
}

// Sets 0-1, 2-3, 4-6 and 7 of the vector 1Dh table.
uint32_t UserTableOffset(uint8_t mode)
{
    if (mode <= 1)
        return 0x00;
    if (mode <= 3)
        return 0x10;
    return mode == 7 ? 0x30 : 0x20;
}

} // namespace

bool INT10_ProgramModeLegacy(uint16_t mode, bool clear)
{
    const VideoModeInfo* row = nullptr;
    switch (machine_kind) {
    case MACHINE_CGA:
        if (mode > 6)
            return false;
        row = INT10_FindMode(INT10_CgaModeList(), mode);
        break;
    case MACHINE_TANDY:
    case MACHINE_PCJR:
        if (mode > LAST_LEGACY_MODE)
            return false;
        row = INT10_FindMode(INT10_CgaModeList(), mode == 7 ? 0 : mode);
        break;
    default:
        // A Hercules card with a colour display named in the equipment word
        // (a second, colour adapter in the real machine): the colour modes
        // change only the BIOS data area.
        if ((MEM_ReadWord(bda::EQUIPMENT) & 0x30) != 0x30 && mode <= 6) {
            if (const VideoModeInfo* cga = INT10_FindMode(INT10_CgaModeList(), mode))
                int10_current_mode = cga;
            if (!int10_current_mode)
                int10_current_mode = INT10_HerculesMode();
            INT10_FinishModeSet(clear);
            return true;
        }
        row = INT10_HerculesMode();
        break;
    }
    if (!row)
        return false;
    int10_current_mode = row;
    const uint8_t number = uint8_t(row->mode);
    const uint16_t crtc = machine_kind == MACHINE_HERCULES ? 0x3B4 : 0x3D4;

    ProgramCrtc(crtc, *row);
    LoadColors();
    switch (machine_kind) {
    case MACHINE_CGA:
        ProgramCga(number);
        break;
    case MACHINE_HERCULES:
        ProgramHercules();
        break;
    case MACHINE_TANDY:
        ProgramTandy(number);
        break;
    default:
        ProgramPcjr(number);
        break;
    }

    const FarPtr16 table = MEM_ReadDword(INT10_VECTOR_6845_TABLE);
    if (number <= 7 && table != FarPtr16Make(0xF000, INT10_6845_TABLE & 0xFFFF)) {
        const LinearAddress values = FarPtr16Linear(table) + UserTableOffset(number);
        for (uint8_t i = 0; i < 16; ++i)
            WriteCrtc(crtc, i, MEM_ReadByte(values + i));
    }
    INT10_FinishModeSet(clear);
    return true;
}
