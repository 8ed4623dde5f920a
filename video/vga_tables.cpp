// The expansion tables, filled at start-up and by the pre-VGA palette code.
#include "video/vga_tables.h"

// Builds look-up tables that turn a nibble or byte into four pixel or plane bytes, each word
// assembled by one helper that asks a lambda for every byte. The fixed tables depend on the index
// alone; the CGA and Tandy ones hold the caller's colours and go stale until set again. All are
// zero before their first fill.
uint32_t vga_fill_table[16];
uint32_t vga_expand_table[256];
uint32_t vga_expand16_table[4][16];
uint32_t vga_text_fg_table[16];
uint32_t vga_text_bg_table[16];
uint32_t vga_text_font_table[16];
uint32_t vga_cga2_table[16];
uint32_t vga_cga4_table[256];
uint32_t vga_tandy4_table[256];

namespace {

// Byte k of the result is `pixel(k)`, k = 0 the leftmost (least significant).
template <typename PixelFn> uint32_t FourBytes(PixelFn pixel)
{
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k)
        word |= uint32_t(pixel(k) & 0xFF) << (8 * k);
    return word;
}

} // namespace

void VGA_FillExpansionTables()
{
    for (uint32_t i = 0; i < 256; ++i)
        vga_expand_table[i] = FourBytes([i](uint32_t) { return i; });
    // Must follow the loop above, since the text colour entries are copied from vga_expand_table.
    for (uint32_t i = 0; i < 16; ++i) {
        vga_text_fg_table[i] = vga_expand_table[i];
        vga_text_bg_table[i] = vga_expand_table[i];
        vga_fill_table[i] = FourBytes([i](uint32_t p) { return (i >> p) & 1 ? 0xFF : 0; });
        vga_text_font_table[i]
            = FourBytes([i](uint32_t k) { return (i >> (3 - k)) & 1 ? 0xFF : 0; });
        for (uint32_t p = 0; p < 4; ++p) {
            // Each plane sets only its own bit, so OR-ing the four planes' entries yields 4-bit
            // pixels; p = 2, i = 8 gives 00000004h.
            vga_expand16_table[p][i]
                = FourBytes([i, p](uint32_t k) { return ((i >> (3 - k)) & 1) << p; });
        }
    }
}

void VGA_SetCga2Table(uint8_t c0, uint8_t c1)
{
    const uint8_t colors[2] = {c0, c1};
    for (uint32_t i = 0; i < 16; ++i)
        vga_cga2_table[i] = FourBytes([&](uint32_t k) { return colors[(i >> (3 - k)) & 1]; });
}

void VGA_SetCga4Table(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3)
{
    const uint8_t colors[4] = {c0, c1, c2, c3};
    for (uint32_t i = 0; i < 256; ++i) {
        vga_cga4_table[i] = FourBytes([&](uint32_t k) { return colors[(i >> (6 - 2 * k)) & 3]; });
        // The two bits come from separate nibbles: i = 81h gives c2, c0, c0, c1 from the left.
        vga_tandy4_table[i] = FourBytes(
            [&](uint32_t k) { return colors[2 * ((i >> (7 - k)) & 1) + ((i >> (3 - k)) & 1)]; });
    }
}
