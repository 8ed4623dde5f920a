// The cursor and the active page: INT 10h AH=01h, 02h and 05h and the same
// services for the mode set and the console. The CRTC is reached at the port
// the BIOS data area names (463h), as the IBM BIOS does.
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_ports.h"

namespace {

void WriteCrtc(uint8_t index, uint8_t value)
{
    INT10_WriteIndexed(INT10_CrtcPort(), index, value);
}

// The EGA and VGA BIOS translate a CGA-style shape (lines counted in an
// 8-line cell) to the current character height ("cursor emulation", IBM PS/2
// technical reference, INT 10h AH=01h).
void EmulateShape(uint8_t& start, uint8_t& end)
{
    if ((start & 0x60) == 0x20) { // start line bit 5: cursor off
        start = 0x1E;
        end = 0x00;
        return;
    }
    const uint8_t control = MEM_ReadByte(bda::VIDEO_CONTROL);
    if ((control & 0x01) || ((start | end) & 0xE0))
        return;
    const uint8_t last = uint8_t(MEM_ReadByte(bda::CHAR_HEIGHT) - 1);
    if (end < start) {
        if (end != 0) {
            start = end;
            end = last;
        }
        return;
    }
    if (end <= 3)
        return;
    if (end <= start + 2) {
        start = uint8_t(start - end + last);
        end = last;
        if (last > 12) {
            --start;
            --end;
        }
    } else if (start <= 2) {
        end = last;
    } else {
        start = uint8_t((last + 1) / 2);
        end = last;
    }
}

} // namespace

void INT10_DefineCursorShape(uint8_t start, uint8_t end)
{
    MEM_WriteWord(bda::CURSOR_SHAPE, uint16_t(start << 8 | end));
    const bool plain = machine_kind == MACHINE_CGA || machine_kind == MACHINE_TANDY
        || machine_kind == MACHINE_PCJR || (MEM_ReadByte(bda::VIDEO_CONTROL) & 0x08);
    if (!plain)
        EmulateShape(start, end);
    WriteCrtc(0x0A, start);
    WriteCrtc(0x0B, end);
}

void INT10_MoveCursor(uint8_t row, uint8_t column, uint8_t page)
{
    MEM_WriteByte(bda::CursorColumn(page), column);
    MEM_WriteByte(bda::CursorRow(page), row);
    if (page != MEM_ReadByte(bda::ACTIVE_PAGE))
        return;
    const uint16_t address
        = uint16_t(row * MEM_ReadWord(bda::COLUMNS) + MEM_ReadWord(bda::PAGE_START) / 2 + column);
    WriteCrtc(0x0E, uint8_t(address >> 8));
    WriteCrtc(0x0F, uint8_t(address));
}

void INT10_SelectPage(uint8_t page)
{
    if (machine_kind == MACHINE_VGA && svga_chip == CARD_S3)
        page &= 7;
    const uint16_t offset = uint16_t(page * MEM_ReadWord(bda::PAGE_SIZE));
    MEM_WriteWord(bda::PAGE_START, offset);
    // The 6845 machines and the text and CGA modes count the start address in
    // words, the EGA and VGA graphics modes in bytes.
    const bool words = machine_kind < MACHINE_EGA || MEM_ReadByte(bda::VIDEO_MODE) <= 7;
    const uint16_t start = words ? uint16_t(offset / 2) : offset;
    WriteCrtc(0x0C, uint8_t(start >> 8));
    WriteCrtc(0x0D, uint8_t(start));
    MEM_WriteByte(bda::ACTIVE_PAGE, page);
    INT10_MoveCursor(
        MEM_ReadByte(bda::CursorRow(page)), MEM_ReadByte(bda::CursorColumn(page)), page);
}
