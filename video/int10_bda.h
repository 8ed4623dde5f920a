// video/int10_bda.h -- the video fields of the BIOS data area (segment 40h),
// as linear addresses, and the vectors the video BIOS owns (IBM PC and PS/2
// technical references, "BIOS data area"). The video BIOS reads and writes
// them through the guest-memory accessors, as any guest program can.
#pragma once

#include "machine/types.h"

namespace bda {
constexpr LinearAddress EQUIPMENT = 0x410;     // word; bits 4-5 initial display (30h mono)
constexpr LinearAddress VIDEO_MODE = 0x449;    // byte; VESA modes: (mode + 68h) AND FFh
constexpr LinearAddress COLUMNS = 0x44A;       // word
constexpr LinearAddress PAGE_SIZE = 0x44C;     // word, bytes
constexpr LinearAddress PAGE_START = 0x44E;    // word, offset of the active page
constexpr LinearAddress CURSOR_POS = 0x450;    // 8 pages of (column, row)
constexpr LinearAddress CURSOR_SHAPE = 0x460;  // word: start line high, end line low
constexpr LinearAddress ACTIVE_PAGE = 0x462;   // byte
constexpr LinearAddress CRTC_PORT = 0x463;     // word, 3B4h or 3D4h
constexpr LinearAddress MODE_CONTROL = 0x465;  // byte, the CGA-style mode register
constexpr LinearAddress COLOR_SELECT = 0x466;  // byte
constexpr LinearAddress LAST_ROW = 0x484;      // byte, text rows minus 1
constexpr LinearAddress CHAR_HEIGHT = 0x485;   // word, scan lines per character
constexpr LinearAddress VIDEO_CONTROL = 0x487; // bit 7 memory kept, bit 0/3 cursor emulation off
constexpr LinearAddress SWITCHES = 0x488;      // low nibble switches, high nibble features
constexpr LinearAddress VGA_FLAGS = 0x489;     // 4: 400 lines, 7: 200, 3: no palette, 1: grey
constexpr LinearAddress DCC_INDEX = 0x48A;    // display combination index; Tandy/PCjr page register
constexpr LinearAddress SAVE_POINTER = 0x4A8; // dword, far pointer to the video save table

constexpr LinearAddress CursorColumn(uint32_t page)
{
    return CURSOR_POS + 2 * (page & 7);
}
constexpr LinearAddress CursorRow(uint32_t page)
{
    return CURSOR_POS + 2 * (page & 7) + 1;
}
} // namespace bda

// Interrupt vectors the video BIOS owns, as linear addresses of their entries.
constexpr LinearAddress INT10_VECTOR_VIDEO = 0x10 * 4;
constexpr LinearAddress INT10_VECTOR_6845_TABLE = 0x1D * 4;
constexpr LinearAddress INT10_VECTOR_FONT_UPPER = 0x1F * 4; // 8x8 glyphs 80h-FFh
constexpr LinearAddress INT10_VECTOR_GRAPHICS_FONT = 0x43 * 4;
constexpr LinearAddress INT10_VECTOR_TANDY_FONT = 0x44 * 4;
