// Scrolling a window of character cells (INT 10h AH=06h/07h, and the
// teletype's scroll at the bottom of the screen) in every mode: each cell row
// is moved or blanked in the layout of the mode's video memory (IBM PC, PCjr
// and VGA technical references, INT 10h AH=06h). In the 16-colour planar
// modes whole rows move through the latches (write mode 1) and are blanked
// with the set/reset colour.
//
// A count as large as the window or larger blanks the window, as a count of
// 0 does; a window that lies wholly outside the screen is left alone.
#include <cstdint>

#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_ports.h"

namespace {

constexpr uint8_t PAGE_ACTIVE = 0xFF;
constexpr uint32_t CGA_BANK = 0x2000; // odd scan lines (and on the Tandy 16-colour modes, banks)
constexpr uint8_t BLANK = 0x20;

// The window in the memory of one mode: cell rows start at `base`; a cell is
// `height` scan lines of a row of `columns` cells.
struct Window {
    VgaModeType type;
    LinearAddress base;
    uint32_t columns;
    uint32_t height;
    uint32_t left;
    uint32_t width;
    uint8_t attribute;
};

void Fill(LinearAddress at, uint32_t count, uint8_t value)
{
    for (uint32_t i = 0; i < count; ++i)
        MEM_WriteByte(at + i, value);
}

// Lines of one cell row in a 1, 2 or 8 bits per pixel layout: `lines` scan
// lines of `bytes_per_cell` bytes a cell, each line `line_bytes` long, in
// `banks` banks 2000h apart.
struct RowLayout {
    uint32_t lines;
    uint32_t bytes_per_cell;
    uint32_t banks;
};

LinearAddress LineAddress(const Window& w, const RowLayout& l, uint32_t row, uint32_t line)
{
    return w.base + ((row * l.lines + line) * w.columns + w.left) * l.bytes_per_cell;
}

void CopyLines(const Window& w, const RowLayout& l, uint32_t from, uint32_t to)
{
    for (uint32_t bank = 0; bank < l.banks; ++bank) {
        for (uint32_t line = 0; line < l.lines; ++line) {
            MEM_CopyBlock(LineAddress(w, l, to, line) + bank * CGA_BANK,
                LineAddress(w, l, from, line) + bank * CGA_BANK, w.width * l.bytes_per_cell);
        }
    }
}

void FillLines(const Window& w, const RowLayout& l, uint32_t row, uint8_t value)
{
    for (uint32_t bank = 0; bank < l.banks; ++bank) {
        for (uint32_t line = 0; line < l.lines; ++line)
            Fill(LineAddress(w, l, row, line) + bank * CGA_BANK, w.width * l.bytes_per_cell, value);
    }
}

bool PlanarScroll(const Window& w)
{
    if (w.type == VMODE_EGA)
        return true;
    // The ET4000 BIOS also scrolls its 16-colour modes up to 800 pixels wide.
    return w.type == VMODE_LIN4 && machine_kind == MACHINE_VGA && svga_chip == CARD_ET4000
        && int10_current_mode->width <= 800;
}

bool LayoutOf(const Window& w, RowLayout& l)
{
    switch (w.type) {
    case VMODE_CGA2:
        l = {w.height / 2, 1, 2};
        return true;
    case VMODE_CGA4:
        l = {w.height / 2, 2, 2};
        return true;
    case VMODE_VGA:
        l = {w.height, 8, 1};
        return true;
    case VMODE_TANDY16: {
        // 320 pixels: four banks of 160 bytes a line, 160 pixels: two of 80.
        const uint32_t banks = w.columns / 10;
        if (banks == 0)
            return false;
        l = {w.height / banks, 4, banks};
        return true;
    }
    default:
        return false;
    }
}

uint8_t FillByte(const Window& w)
{
    switch (w.type) {
    case VMODE_CGA2:
    case VMODE_CGA4:
        return uint8_t((w.attribute & 3) * 0x55);
    case VMODE_TANDY16:
        return uint8_t((w.attribute & 0x0F) * 0x11);
    default:
        return w.attribute;
    }
}

// Copies cell row `from` to `to` through the latches: in write mode 1 every
// byte written stores the four plane bytes the read before it latched.
void INT10_EgaCopyRow(const Window& w, uint32_t from, uint32_t to)
{
    INT10_WriteIndexed(INT10_GFX_PORT, 0x05, 0x01);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, 0x0F);
    for (uint32_t line = 0; line < w.height; ++line) {
        const LinearAddress source = w.base + (from * w.height + line) * w.columns + w.left;
        const LinearAddress destination = w.base + (to * w.height + line) * w.columns + w.left;
        for (uint32_t i = 0; i < w.width; ++i) {
            MEM_ReadByte(source + i);
            MEM_WriteByte(destination + i, 0xFF);
        }
    }
    INT10_WriteIndexed(INT10_GFX_PORT, 0x05, 0x00);
}

// Blanks cell row `row` in the attribute's colour: set/reset on all four
// planes, every bit of the mask.
void INT10_EgaFillRow(const Window& w, uint32_t row)
{
    INT10_WriteIndexed(INT10_GFX_PORT, 0x08, 0xFF);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x00, w.attribute);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x01, 0x0F);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, 0x0F);
    for (uint32_t line = 0; line < w.height; ++line)
        Fill(w.base + (row * w.height + line) * w.columns + w.left, w.width, 0xFF);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x01, 0x00);
}

void MoveRow(const Window& w, uint32_t from, uint32_t to)
{
    if (w.type == VMODE_TEXT) {
        MEM_CopyBlock(w.base + (to * w.columns + w.left) * 2,
            w.base + (from * w.columns + w.left) * 2, w.width * 2);
        return;
    }
    if (PlanarScroll(w)) {
        INT10_EgaCopyRow(w, from, to);
        return;
    }
    RowLayout l;
    if (LayoutOf(w, l))
        CopyLines(w, l, from, to);
}

void BlankRow(const Window& w, uint32_t row)
{
    if (w.type == VMODE_TEXT) {
        const LinearAddress at = w.base + (row * w.columns + w.left) * 2;
        for (uint32_t i = 0; i < w.width; ++i)
            MEM_WriteWord(at + i * 2, uint16_t(w.attribute << 8 | BLANK));
        return;
    }
    if (PlanarScroll(w)) {
        INT10_EgaFillRow(w, row);
        return;
    }
    RowLayout l;
    if (LayoutOf(w, l))
        FillLines(w, l, row, FillByte(w));
}

LinearAddress WindowBase(const VideoModeInfo& mode, uint8_t page)
{
    // The PCjr keeps its 16-colour and 640x200 modes in the RAM page that the
    // processor sees (bits 3-5 of the page register copy).
    if (machine_kind == MACHINE_PCJR && MEM_ReadByte(bda::VIDEO_MODE) > 8) {
        LinearAddress base = (LinearAddress(MEM_ReadByte(bda::DCC_INDEX)) * 2048) & 0x1C000;
        if (page != PAGE_ACTIVE)
            base += LinearAddress(page) * MEM_ReadWord(bda::PAGE_SIZE);
        return base;
    }
    if (page == PAGE_ACTIVE)
        return LinearAddress(mode.memory) + MEM_ReadWord(bda::PAGE_START);
    return LinearAddress(mode.memory) + LinearAddress(page) * MEM_ReadWord(bda::PAGE_SIZE);
}

} // namespace

void INT10_ScrollRegion(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, int8_t lines,
    uint8_t attribute, uint8_t page)
{
    const VideoModeInfo* mode = int10_current_mode;
    if (!mode)
        return;
    if (mode->type != VMODE_TEXT)
        page = PAGE_ACTIVE;
    if (top > bottom || left > right)
        return;
    const uint32_t last_row = MEM_ReadByte(bda::LAST_ROW);
    const uint32_t columns = MEM_ReadWord(bda::COLUMNS);
    if (columns == 0)
        return;
    const uint32_t first = top;
    const uint32_t last = bottom < last_row ? bottom : last_row;
    const uint32_t right_column = right < columns ? right : columns - 1;
    if (first > last || left > right_column)
        return;

    Window w;
    w.type = mode->type;
    w.base = WindowBase(*mode, page);
    w.columns = uint32_t(mode->columns);
    w.height = MEM_ReadByte(bda::CHAR_HEIGHT);
    w.left = left;
    w.width = right_column + 1 - left;
    w.attribute = attribute;

    const uint32_t height = last + 1 - first;
    const uint32_t count = lines < 0 ? uint32_t(-int32_t(lines)) : uint32_t(lines);
    if (count == 0 || count >= height) {
        for (uint32_t row = first; row <= last; ++row)
            BlankRow(w, row);
        return;
    }
    if (lines < 0) {
        for (uint32_t row = first + count; row <= last; ++row)
            MoveRow(w, row, row - count);
        for (uint32_t row = last + 1 - count; row <= last; ++row)
            BlankRow(w, row);
    } else {
        for (uint32_t row = last - count + 1; row-- > first;)
            MoveRow(w, row, row + count);
        for (uint32_t row = first; row < first + count; ++row)
            BlankRow(w, row);
    }
}
