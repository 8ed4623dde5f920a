// The default DAC palettes of the VGA BIOS (IBM VGA technical reference,
// "default colour values"). The 256-colour set holds the 16 CGA colours, a
// grey ramp of 16, and nine blocks of 24 hues: three intensities, each at
// high, medium and low saturation; its last eight entries are left alone.
#include "video/int10_vga_palettes.h"

namespace {

// One of the 16 CGA colours: intensity (bit 3) adds 15h to each component,
// and colour 6 is brown rather than dark yellow.
VgaDacColor CgaColor(uint32_t c)
{
    const uint8_t bright = (c & 8) ? 0x15 : 0x00;
    VgaDacColor color;
    color.red = uint8_t(((c & 4) ? 0x2A : 0) + bright);
    color.green = uint8_t(((c & 2) ? 0x2A : 0) + bright);
    color.blue = uint8_t(((c & 1) ? 0x2A : 0) + bright);
    if (c == 6)
        color.green = 0x15;
    return color;
}

VgaDacColor Grey(uint8_t level)
{
    return {level, level, level};
}

constexpr uint8_t GREY_RAMP[16] = {
    0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// The five steps of each block's ramp, low to high.
constexpr uint8_t HUE_RAMPS[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F},
    {0x1F, 0x27, 0x2F, 0x37, 0x3F},
    {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C},
    {0x0E, 0x11, 0x15, 0x18, 0x1C},
    {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10},
    {0x08, 0x0A, 0x0C, 0x0E, 0x10},
    {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};

// The 24 hues around the colour wheel from blue, as ramp steps of red,
// green and blue.
constexpr uint8_t HUES[24][3] = {
    {0, 0, 4},
    {1, 0, 4},
    {2, 0, 4},
    {3, 0, 4},
    {4, 0, 4},
    {4, 0, 3},
    {4, 0, 2},
    {4, 0, 1},
    {4, 0, 0},
    {4, 1, 0},
    {4, 2, 0},
    {4, 3, 0},
    {4, 4, 0},
    {3, 4, 0},
    {2, 4, 0},
    {1, 4, 0},
    {0, 4, 0},
    {0, 4, 1},
    {0, 4, 2},
    {0, 4, 3},
    {0, 4, 4},
    {0, 3, 4},
    {0, 2, 4},
    {0, 1, 4},
};

VgaDacColor Entry256(uint32_t i)
{
    if (i < 16)
        return CgaColor(i);
    if (i < 32)
        return Grey(GREY_RAMP[i - 16]);
    const uint32_t block = (i - 32) / 24;
    const uint8_t* hue = HUES[(i - 32) % 24];
    const uint8_t* ramp = HUE_RAMPS[block];
    return {ramp[hue[0]], ramp[hue[1]], ramp[hue[2]]};
}

} // namespace

uint32_t INT10_DefaultPaletteSize(VgaDefaultPalette set)
{
    switch (set) {
    case VGA_PALETTE_NONE:
        return 0;
    case VGA_PALETTE_256:
        return 248;
    default:
        return 64;
    }
}

VgaDacColor INT10_DefaultPaletteEntry(VgaDefaultPalette set, uint32_t i)
{
    switch (set) {
    case VGA_PALETTE_CGA:
        // Attribute bits 0-2 and 4 select the colour (bit 4 as intensity).
        return CgaColor((i & 7) | ((i >> 1) & 8));
    case VGA_PALETTE_EGA: {
        // Bits 5-0: r g b R G B, lower case the 15h component.
        VgaDacColor color;
        color.red = uint8_t(((i & 0x04) ? 0x2A : 0) + ((i & 0x20) ? 0x15 : 0));
        color.green = uint8_t(((i & 0x02) ? 0x2A : 0) + ((i & 0x10) ? 0x15 : 0));
        color.blue = uint8_t(((i & 0x01) ? 0x2A : 0) + ((i & 0x08) ? 0x15 : 0));
        return color;
    }
    case VGA_PALETTE_MONO_TEXT: {
        constexpr uint8_t levels[4] = {0x00, 0x2A, 0x00, 0x3F};
        return Grey(levels[(i >> 3) & 3]);
    }
    case VGA_PALETTE_MONO: {
        constexpr uint8_t levels[4] = {0x00, 0x2A, 0x2A, 0x3F};
        return Grey(levels[(i >> 3) & 3]);
    }
    case VGA_PALETTE_256:
        return Entry256(i);
    default:
        return {0, 0, 0};
    }
}
