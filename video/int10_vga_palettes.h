// video/int10_vga_palettes.h -- the DAC contents the VGA BIOS loads with a
// mode (6-bit components; the first entry of every set is black).
#pragma once

#include <cstdint>

#include "video/vga_state.h"

enum VgaDefaultPalette : uint32_t {
    VGA_PALETTE_NONE = 0,
    VGA_PALETTE_CGA = 1,       // 64 entries: the 16 CGA colours by attribute bits
    VGA_PALETTE_EGA = 2,       // 64 entries: the EGA's rgbRGB colours
    VGA_PALETTE_MONO_TEXT = 3, // 64 greys of monochrome text
    VGA_PALETTE_MONO = 4,      // 64 greys of the monochrome graphics mode
    VGA_PALETTE_256 = 5,       // 248 entries: 16 colours, 16 greys, 216 hues
};

uint32_t INT10_DefaultPaletteSize(VgaDefaultPalette set);
VgaDacColor INT10_DefaultPaletteEntry(VgaDefaultPalette set, uint32_t index);
