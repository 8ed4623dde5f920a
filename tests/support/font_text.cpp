/*
 * Turns pixels back into text by packing each cell into 14 row bytes and searching the ROM font
 * for a glyph with the same bytes.
 */
#include "support/font_text.h"

#include <cstdint>

#include "video/rom_fonts.h"

std::string ReadFontText(const std::function<bool(int x, int y)>& lit, int x, int y, size_t count)
{
    std::string text;
    for (size_t cell = 0; cell < count; ++cell) {
        const int left = x + int(cell) * 8;
        uint8_t rows[14];
        for (int row = 0; row < 14; ++row) {
            rows[row] = 0;
            // The leftmost dot is the top bit, as in the font: dots 0 and 7 lit give 81h.
            for (int dot = 0; dot < 8; ++dot)
                rows[row] |= lit(left + dot, y + row) ? uint8_t(0x80 >> dot) : 0;
        }
        char found = '?';
        // Printable codes first: the blank of code 0 must not win over ' '.
        for (int code = 32; code < 256 + 32; ++code) {
            const int glyph = code % 256;
            bool same = true;
            for (int row = 0; row < 14 && same; ++row)
                same = vga_font_8x14[glyph * 14 + row] == rows[row];
            if (same) {
                found = char(glyph);
                break;
            }
        }
        text += found;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}
