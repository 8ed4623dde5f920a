// tests/support/font_text.h -- reads back text drawn with the video BIOS's
// 8 x 14 font: each 8 x 14 cell is matched against the font's glyphs, so a
// test can check what a screen says at a position without a copy of the
// drawing code.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// `lit(x, y)` tells whether the pixel shows a set dot. Reads up to `count`
// cells from (x, y), 8 pixels apart; a cell matching no glyph reads as '?'.
// Trailing blank cells are dropped.
std::string ReadFontText(const std::function<bool(int x, int y)>& lit, int x, int y, size_t count);
