// Pixels of every graphics mode (INT 10h AH=0Ch/0Dh, and the glyphs of the
// graphics-mode text services): addresses and bit positions of the CGA,
// PCjr/Tandy, EGA and VGA layouts (IBM PC, PCjr and VGA technical references,
// INT 10h AH=0Ch). Colour bit 7 XORs the colour with the pixel already there,
// but in the 256-colour modes, where it is part of the colour. Planar pixels
// are written through the bit mask and set/reset registers and read plane by
// plane.
//
// The Tandy and PCjr 640x200 four-colour mode is read back in the layout it is
// written in. The ET4000's 16-colour modes up to 800 pixels wide are drawn and
// read as the EGA modes; other SVGA 16-colour modes and the direct-colour modes have no
// pixel service (writes do nothing, reads give 0).
#include <cstdint>

#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_ports.h"

namespace {

constexpr LinearAddress CGA_MEMORY = 0xB8000;
constexpr LinearAddress VGA_MEMORY = 0xA0000;
constexpr uint8_t XOR_BIT = 0x80;

bool PlanarPixels(const VideoModeInfo& mode)
{
    if (mode.type == VMODE_EGA)
        return true;
    return mode.type == VMODE_LIN4 && machine_kind == MACHINE_VGA && svga_chip == CARD_ET4000
        && mode.width <= 800;
}

// The PCjr keeps its 16-colour and 640x200 modes in the RAM page the
// processor sees (bits 3-5 of the page register copy), others at B8000h.
LinearAddress PcjrOrCgaBase(bool pcjr_page)
{
    if (machine_kind == MACHINE_PCJR && pcjr_page)
        return (LinearAddress(MEM_ReadByte(bda::DCC_INDEX)) << 11) & 0x1C000;
    return CGA_MEMORY;
}

LinearAddress Cga2Address(uint32_t x, uint32_t y)
{
    return CGA_MEMORY + (((y & 1) * 0x2000 + (y >> 1) * 80 + (x >> 3)) & 0xFFFF);
}

LinearAddress Cga4Address(uint32_t x, uint32_t y)
{
    return CGA_MEMORY + (((y & 1) * 0x2000 + (y >> 1) * 80 + (x >> 2)) & 0xFFFF);
}

// The 640x200 four-colour mode of the Tandy and PCjr: two bytes for eight
// pixels, the first holding colour bit 0, the second bit 1; four banks.
LinearAddress Cga4WideAddress(uint32_t x, uint32_t y)
{
    return PcjrOrCgaBase(true) + (((x >> 3) * 2 + (y & 3) * 0x2000 + (y >> 2) * 160) & 0xFFFF);
}

LinearAddress Tandy16Address(const VideoModeInfo& mode, uint32_t x, uint32_t y)
{
    const uint32_t line_bytes = uint32_t(mode.width >> 1);
    if (mode.mode < 9)
        return CGA_MEMORY + (y & 1) * 0x2000 + (x >> 1) + (y >> 1) * line_bytes;
    return PcjrOrCgaBase(true) + (y & 3) * 0x2000 + (x >> 1) + (y >> 2) * line_bytes;
}

LinearAddress PlanarAddress(uint32_t x, uint32_t y, uint8_t page)
{
    const uint32_t offset = (x >> 3) + y * uint32_t(MEM_ReadWord(bda::COLUMNS))
        + page * uint32_t(MEM_ReadWord(bda::PAGE_SIZE));
    return VGA_MEMORY + (offset & 0xFFFF);
}

uint8_t NewBits(uint8_t old_bits, uint8_t colour_bits, uint8_t colour)
{
    return (colour & XOR_BIT) ? uint8_t(old_bits ^ colour_bits) : colour_bits;
}

void PlotPlanar(uint32_t x, uint32_t y, uint8_t page, uint8_t colour)
{
    const bool xor_pixel = colour & XOR_BIT;
    INT10_WriteIndexed(INT10_GFX_PORT, 0x08, uint8_t(0x80 >> (x & 7)));
    INT10_WriteIndexed(INT10_GFX_PORT, 0x00, colour);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x01, 0x0F);
    if (xor_pixel)
        INT10_WriteIndexed(INT10_GFX_PORT, 0x03, 0x18); // function: XOR
    const LinearAddress at = PlanarAddress(x, y, page);
    MEM_ReadByte(at); // latch the other pixels
    MEM_WriteByte(at, 0xFF);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x08, 0xFF);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x01, 0x00);
    if (xor_pixel)
        INT10_WriteIndexed(INT10_GFX_PORT, 0x03, 0x00);
}

uint8_t ReadPlanar(uint32_t x, uint32_t y, uint8_t page)
{
    const LinearAddress at = PlanarAddress(x, y, page);
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    uint8_t colour = 0;
    for (uint8_t plane = 0; plane < 4; ++plane) {
        INT10_WriteIndexed(INT10_GFX_PORT, 0x04, plane);
        if (MEM_ReadByte(at) & mask)
            colour |= uint8_t(1 << plane);
    }
    return colour;
}

} // namespace

void INT10_PlotPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t colour)
{
    const VideoModeInfo* mode = int10_current_mode;
    if (!mode)
        return;
    if (PlanarPixels(*mode)) {
        PlotPlanar(x, y, page, colour);
        return;
    }
    switch (mode->type) {
    case VMODE_CGA2: {
        const LinearAddress at = Cga2Address(x, y);
        const uint8_t mask = uint8_t(0x80 >> (x & 7));
        const uint8_t old = MEM_ReadByte(at);
        const uint8_t bits = NewBits(old & mask, (colour & 1) ? mask : 0, colour);
        MEM_WriteByte(at, uint8_t((old & ~mask) | bits));
        return;
    }
    case VMODE_CGA4:
        if (MEM_ReadByte(bda::VIDEO_MODE) <= 5) {
            const LinearAddress at = Cga4Address(x, y);
            const uint32_t shift = 6 - 2 * (x & 3);
            const uint8_t mask = uint8_t(3 << shift);
            const uint8_t old = MEM_ReadByte(at);
            const uint8_t bits = NewBits(old & mask, uint8_t((colour & 3) << shift), colour);
            MEM_WriteByte(at, uint8_t((old & ~mask) | bits));
        } else {
            const LinearAddress at = Cga4WideAddress(x, y);
            const uint8_t mask = uint8_t(0x80 >> (x & 7));
            for (uint32_t plane = 0; plane < 2; ++plane) {
                const uint8_t old = MEM_ReadByte(at + plane);
                const uint8_t bits = NewBits(old & mask, (colour >> plane) & 1 ? mask : 0, colour);
                MEM_WriteByte(at + plane, uint8_t((old & ~mask) | bits));
            }
        }
        return;
    case VMODE_VGA:
        MEM_WriteByte(VGA_MEMORY + ((uint32_t(y) * 320 + x) & 0xFFFF), colour);
        return;
    case VMODE_LIN8:
        MEM_WriteByte(
            INT10_LINEAR_FRAME_BUFFER + uint32_t(y) * MEM_ReadWord(bda::COLUMNS) * 8 + x, colour);
        return;
    case VMODE_TANDY16: {
        const LinearAddress at = Tandy16Address(*mode, x, y);
        const uint8_t old = MEM_ReadByte(at);
        uint32_t high = old >> 4;
        uint32_t low = old & 0x0F;
        uint32_t& nibble = (x & 1) ? low : high;
        // The colour goes in unmasked, as the PCjr BIOS stores it.
        nibble = (colour & XOR_BIT) ? nibble ^ (colour & 0x7F) : colour;
        MEM_WriteByte(at, uint8_t(high * 16 | low));
        return;
    }
    default:
        return;
    }
}

uint8_t INT10_ReadPixel(uint16_t x, uint16_t y, uint8_t page)
{
    const VideoModeInfo* mode = int10_current_mode;
    if (!mode)
        return 0;
    if (PlanarPixels(*mode))
        return ReadPlanar(x, y, page);
    switch (mode->type) {
    case VMODE_CGA2:
        return (MEM_ReadByte(Cga2Address(x, y)) >> (7 - (x & 7))) & 1;
    case VMODE_CGA4: {
        if (MEM_ReadByte(bda::VIDEO_MODE) <= 5)
            return (MEM_ReadByte(Cga4Address(x, y)) >> (6 - 2 * (x & 3))) & 3;
        const LinearAddress at = Cga4WideAddress(x, y);
        const uint32_t shift = 7 - (x & 7);
        return uint8_t(
            ((MEM_ReadByte(at) >> shift) & 1) | (((MEM_ReadByte(at + 1) >> shift) & 1) << 1));
    }
    case VMODE_VGA:
        return MEM_ReadByte(VGA_MEMORY + ((uint32_t(y) * 320 + x) & 0xFFFF));
    case VMODE_LIN8:
        return MEM_ReadByte(
            INT10_LINEAR_FRAME_BUFFER + uint32_t(y) * MEM_ReadWord(bda::COLUMNS) * 8 + x);
    case VMODE_TANDY16: {
        const uint8_t value = MEM_ReadByte(Tandy16Address(*mode, x, y));
        return (x & 1) ? (value & 0x0F) : (value >> 4);
    }
    default:
        return 0;
    }
}
