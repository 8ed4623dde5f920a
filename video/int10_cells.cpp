// Character cells in every mode (INT 10h AH=08h, 09h and 0Ah): in text modes
// a cell is the character and attribute byte pair of the page; in graphics
// modes the BIOS draws the glyph pixel by pixel and reads a cell back by
// matching the pixels against every glyph of the font (IBM PC and VGA
// technical references, INT 10h AH=08h-0Ah).
//
// Glyphs of the CGA-style modes come from the system ROM's 8x8 set
// (F000:FA6E) on the Hercules and CGA machines, from vector 44h on the Tandy
// and PCjr and from vector 43h on the EGA and VGA; characters 80h-FFh from
// the table of vector 1Fh. Every other mode takes vector 43h.
#include <cstdint>

#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_ports.h"
#include "video/int10_rom.h"

namespace {

constexpr uint8_t PAGE_ACTIVE = 0xFF;

bool IsCgaClass(VgaModeType type)
{
    return type == VMODE_CGA2 || type == VMODE_CGA4 || type == VMODE_TANDY16;
}

LinearAddress VectorTarget(LinearAddress vector)
{
    return FarPtr16Linear(MEM_ReadDword(vector));
}

LinearAddress GlyphAddress(VgaModeType type, uint8_t character, uint32_t height)
{
    if (!IsCgaClass(type))
        return VectorTarget(INT10_VECTOR_GRAPHICS_FONT) + character * height;
    if (character >= 0x80)
        return VectorTarget(INT10_VECTOR_FONT_UPPER) + (character - 0x80u) * height;
    switch (machine_kind) {
    case MACHINE_HERCULES:
    case MACHINE_CGA:
        return INT10_GRAPHICS_FONT + character * height;
    case MACHINE_TANDY:
    case MACHINE_PCJR:
        return VectorTarget(INT10_VECTOR_TANDY_FONT) + character * height;
    default:
        return VectorTarget(INT10_VECTOR_GRAPHICS_FONT) + character * height;
    }
}

LinearAddress TextCellAddress(const VideoModeInfo& mode, uint8_t column, uint8_t row, uint8_t page)
{
    const uint32_t offset = page * uint32_t(MEM_ReadWord(bda::PAGE_SIZE))
        + (row * uint32_t(MEM_ReadWord(bda::COLUMNS)) + column) * 2;
    return LinearAddress(mode.memory) + (offset & 0xFFFF);
}

// First scan line of a cell row in graphics modes. Rows are one character
// height apart, times columns per mode row when 44Ah was set wider.
uint32_t CellTop(const VideoModeInfo& mode, uint8_t row, uint32_t height)
{
    const uint32_t stride = mode.columns ? MEM_ReadWord(bda::COLUMNS) / uint32_t(mode.columns) : 1;
    return row * height * stride;
}

struct Cursor {
    uint8_t column;
    uint8_t row;
};

Cursor CursorOf(uint8_t page)
{
    return {MEM_ReadByte(bda::CursorColumn(page)), MEM_ReadByte(bda::CursorRow(page))};
}

} // namespace

uint16_t INT10_ReadCellAt(uint8_t column, uint8_t row, uint8_t page)
{
    const VideoModeInfo* mode = int10_current_mode;
    if (!mode)
        return 0;
    if (mode->type == VMODE_TEXT)
        return MEM_ReadWord(TextCellAddress(*mode, column, row, page));

    const uint32_t height = MEM_ReadByte(bda::CHAR_HEIGHT);
    if (height == 0)
        return 0;
    // The cell's pixels as glyph bytes, bit 7 leftmost: a pixel of any colour
    // but 0 is set.
    uint8_t screen[256];
    const uint32_t top = CellTop(*mode, row, height);
    for (uint32_t line = 0; line < height; ++line) {
        uint8_t bits = 0;
        for (uint32_t x = 0; x < 8; ++x) {
            if (INT10_ReadPixel(uint16_t(column * 8 + x), uint16_t(top + line), page))
                bits |= uint8_t(0x80 >> x);
        }
        screen[line] = bits;
    }
    for (uint32_t code = 0; code < 256; ++code) {
        const LinearAddress glyph = GlyphAddress(mode->type, uint8_t(code), height);
        uint32_t line = 0;
        while (line < height && MEM_ReadByte(glyph + line) == screen[line])
            ++line;
        if (line == height)
            return uint16_t(code);
    }
    return 0;
}

uint16_t INT10_ReadCharAttr(uint8_t page)
{
    if (page == PAGE_ACTIVE)
        page = MEM_ReadByte(bda::ACTIVE_PAGE);
    const Cursor cursor = CursorOf(page);
    return INT10_ReadCellAt(cursor.column, cursor.row, page);
}

void INT10_PutCellAt(uint8_t column, uint8_t row, uint8_t page, uint8_t character,
    uint8_t attribute, bool use_attribute)
{
    const VideoModeInfo* mode = int10_current_mode;
    if (!mode)
        return;
    if (mode->type == VMODE_TEXT) {
        const LinearAddress at = TextCellAddress(*mode, column, row, page);
        MEM_WriteByte(at, character);
        if (use_attribute)
            MEM_WriteByte(at + 1, attribute);
        return;
    }

    if (!use_attribute)
        attribute = mode->type == VMODE_CGA2 ? 0x01 : mode->type == VMODE_CGA4 ? 0x03 : 0x0F;
    uint8_t foreground = attribute;
    if (mode->mode == 6)
        foreground = uint8_t((attribute & 0x80) | 0x01);
    uint8_t background;
    switch (mode->type) {
    case VMODE_VGA:
    case VMODE_LIN8:
        // The 256-colour modes have one page; the page byte is the background.
        background = page;
        page = 0;
        break;
    case VMODE_EGA:
        INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, 0x0F);
        background = attribute & 0x80;
        break;
    default:
        // 80h: the XOR plot leaves the background pixels as they are.
        background = attribute & 0x80;
        break;
    }

    const uint32_t height = MEM_ReadByte(bda::CHAR_HEIGHT);
    const LinearAddress glyph = GlyphAddress(mode->type, character, height);
    const uint32_t top = CellTop(*mode, row, height);
    for (uint32_t line = 0; line < height; ++line) {
        const uint8_t bits = MEM_ReadByte(glyph + line);
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t colour = (bits & (0x80 >> x)) ? foreground : background;
            INT10_PlotPixel(uint16_t(column * 8 + x), uint16_t(top + line), page, colour);
        }
    }
}

void INT10_RepeatChar(
    uint8_t character, uint8_t attribute, uint8_t page, uint16_t count, bool use_attribute)
{
    const VideoModeInfo* mode = int10_current_mode;
    if (!mode)
        return;
    uint8_t cursor_page = page;
    if (mode->type != VMODE_TEXT) {
        use_attribute = true;
        switch (machine_kind) {
        case MACHINE_HERCULES:
        case MACHINE_TANDY:
            break;
        case MACHINE_CGA:
        case MACHINE_PCJR:
            page = 0;
            cursor_page = 0;
            break;
        default:
            // In the 256-colour modes the page byte is the background colour.
            cursor_page = 0;
            if (mode->type != VMODE_VGA && mode->type != VMODE_LIN8) {
                page = mode->pages ? uint8_t(page % mode->pages) : 0;
                cursor_page = page;
            }
            break;
        }
    }
    const Cursor cursor = CursorOf(cursor_page);
    const uint32_t columns = MEM_ReadWord(bda::COLUMNS);
    uint32_t column = cursor.column;
    uint32_t row = cursor.row;
    for (uint32_t i = 0; i < count; ++i) {
        INT10_PutCellAt(uint8_t(column), uint8_t(row), page, character, attribute, use_attribute);
        if (++column >= columns) {
            column = 0;
            ++row;
        }
    }
}
