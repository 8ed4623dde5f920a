// video/rom_fonts.h -- the video ROM's glyphs for code page 437: one byte per
// dot row, bit 7 the leftmost dot. The nine-dot alternate tables hold entries
// of a character code and its glyph, ended by a 00h byte; the VGA uses them in
// place of the normal glyphs when its cells are nine dots wide.
#pragma once

#include <cstdint>

extern const uint8_t vga_font_8x8[256 * 8];
extern const uint8_t vga_font_8x14[256 * 14];
extern const uint8_t vga_font_8x16[256 * 16];
extern const uint8_t vga_font_8x14_alternate[20 * 15 + 1];
extern const uint8_t vga_font_8x16_alternate[19 * 17 + 1];
