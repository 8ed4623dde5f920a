// Stand-in for the video BIOS's text services until they are built: teletype
// output, scrolling and repeated characters for 80x25 text as mode 3 keeps it
// (cells of character and attribute at B8000h, the geometry and the cursors
// in the BIOS data area). Weak: the real definitions replace them.
//
// Not emulated here: the bell (07h sounds nothing) and every mode but text
// at B8000h.
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"

namespace {

constexpr LinearAddress TEXT_MEMORY = 0xB8000;
constexpr uint32_t TEXT_MEMORY_SIZE = 0x8000;
constexpr uint8_t PAGE_ACTIVE = 0xFF;
constexpr uint8_t BLANK = 0x20;

struct Cursor {
    uint8_t row;
    uint8_t column;
};

uint8_t ActivePage()
{
    return MEM_ReadByte(bda::ACTIVE_PAGE);
}

uint16_t Columns()
{
    return MEM_ReadWord(bda::COLUMNS);
}

uint8_t LastRow()
{
    return MEM_ReadByte(bda::LAST_ROW);
}

Cursor CursorOf(uint8_t page)
{
    if (page == PAGE_ACTIVE)
        page = ActivePage();
    return {MEM_ReadByte(bda::CursorRow(page)), MEM_ReadByte(bda::CursorColumn(page))};
}

LinearAddress PageBase(uint8_t page)
{
    if (page == PAGE_ACTIVE)
        return TEXT_MEMORY + MEM_ReadWord(bda::PAGE_START);
    return TEXT_MEMORY + LinearAddress(page) * MEM_ReadWord(bda::PAGE_SIZE);
}

LinearAddress CellAddress(uint8_t page, uint32_t row, uint32_t column)
{
    // Offsets wrap inside the text window, as the adapter's address counter does.
    const uint32_t offset = PageBase(page) - TEXT_MEMORY + (row * Columns() + column) * 2;
    return TEXT_MEMORY + (offset & (TEXT_MEMORY_SIZE - 1));
}

void PutCell(uint8_t page, uint32_t row, uint32_t column, uint8_t character, uint8_t attribute,
    bool use_attribute)
{
    const LinearAddress at = CellAddress(page, row, column);
    MEM_WriteByte(at, character);
    if (use_attribute)
        MEM_WriteByte(at + 1, attribute);
}

void CopyRow(uint8_t page, uint32_t from, uint32_t to, uint32_t left, uint32_t width)
{
    for (uint32_t column = left; column < left + width; ++column) {
        MEM_WriteWord(CellAddress(page, to, column), MEM_ReadWord(CellAddress(page, from, column)));
    }
}

void BlankRow(uint8_t page, uint32_t row, uint32_t left, uint32_t width, uint8_t attribute)
{
    for (uint32_t column = left; column < left + width; ++column)
        MEM_WriteWord(CellAddress(page, row, column), uint16_t(attribute << 8 | BLANK));
}

void Teletype(uint8_t character, uint8_t attribute, bool use_attribute)
{
    const uint8_t page = ActivePage();
    const Cursor cursor = CursorOf(page);
    uint32_t row = cursor.row;
    uint32_t column = cursor.column;
    switch (character) {
    case 0x07: // the bell: the cursor stays
        break;
    case 0x08:
        if (column > 0)
            --column;
        break;
    case 0x0A:
        ++row;
        break;
    case 0x0D:
        column = 0;
        break;
    default:
        PutCell(page, row, column, character, attribute, use_attribute);
        ++column;
        break;
    }
    if (column >= Columns()) {
        column = 0;
        ++row;
    }
    if (row == uint32_t(LastRow()) + 1) {
        // The new line takes the attribute of the cell under the cursor.
        const uint8_t fill = MEM_ReadByte(CellAddress(page, cursor.row, cursor.column) + 1);
        INT10_ScrollRegion(0, 0, LastRow(), uint8_t(Columns() - 1), -1, fill, page);
        --row;
    }
    INT10_MoveCursor(uint8_t(row), uint8_t(column), page);
}

} // namespace

__attribute__((weak)) void INT10_EchoChar(uint8_t character, uint8_t /*attribute*/)
{
    Teletype(character, 0, false);
}

__attribute__((weak)) void INT10_EchoCharWithAttribute(
    uint8_t character, uint8_t attribute, bool use_attribute)
{
    Teletype(character, attribute, use_attribute);
}

__attribute__((weak)) void INT10_ScrollRegion(uint8_t top, uint8_t left, uint8_t bottom,
    uint8_t right, int8_t lines, uint8_t attribute, uint8_t page)
{
    if (top > bottom || left > right)
        return;
    const uint32_t columns = Columns();
    if (bottom > LastRow())
        bottom = LastRow();
    if (right >= columns)
        right = uint8_t(columns - 1);
    if (top > bottom || left > right)
        return;
    const uint32_t width = uint32_t(right) + 1 - left;
    const uint32_t height = uint32_t(bottom) + 1 - top;
    // A count of the window's height or more clears it, as 0 does.
    const uint32_t count = lines < 0 ? uint32_t(-lines) : uint32_t(lines);
    if (count == 0 || count >= height) {
        for (uint32_t row = top; row <= bottom; ++row)
            BlankRow(page, row, left, width, attribute);
        return;
    }
    if (lines < 0) {
        for (uint32_t row = top + count; row <= bottom; ++row)
            CopyRow(page, row, row - count, left, width);
        for (uint32_t row = bottom + 1 - count; row <= bottom; ++row)
            BlankRow(page, row, left, width, attribute);
    } else {
        for (uint32_t row = bottom - count + 1; row-- > top;)
            CopyRow(page, row, row + count, left, width);
        for (uint32_t row = top; row < top + count; ++row)
            BlankRow(page, row, left, width, attribute);
    }
}

__attribute__((weak)) void INT10_RepeatChar(
    uint8_t character, uint8_t attribute, uint8_t page, uint16_t count, bool use_attribute)
{
    const Cursor cursor = CursorOf(page);
    uint32_t row = cursor.row;
    uint32_t column = cursor.column;
    for (uint32_t i = 0; i < count; ++i) {
        PutCell(page, row, column, character, attribute, use_attribute);
        if (++column >= Columns()) {
            column = 0;
            ++row;
        }
    }
}
