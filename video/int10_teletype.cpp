// Teletype and string output (INT 10h AH=0Eh and 13h, and the DOS console):
// characters go to the page's cursor, which moves on; BEL sounds the
// speaker, BS, LF and CR move the cursor; the line wraps at its end and the
// page scrolls up when the cursor leaves the last row (IBM PC and VGA
// technical references, INT 10h AH=0Eh and 13h).
//
// The bell programs counter 2 of the interval timer for 896 Hz (divisor
// 0528h, square wave), opens its gate and the speaker through port 61h and
// lets the machine run for a third of a second of emulated time, as the IBM
// BIOS's BEEP routine does.
#include <cstdint>

#include "machine/callbacks.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic_events.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"

namespace {

constexpr uint8_t BELL = 0x07;
constexpr uint8_t BACKSPACE = 0x08;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

constexpr uint16_t PIT_COUNTER2_PORT = 0x42;
constexpr uint16_t PIT_CONTROL_PORT = 0x43;
constexpr uint16_t SYSTEM_CONTROL_PORT = 0x61;
constexpr uint8_t PIT_COUNTER2_SQUARE_WAVE = 0xB6; // counter 2, low then high byte, mode 3
constexpr uint16_t BELL_DIVISOR = 0x0528;
constexpr uint8_t SPEAKER_GATE_AND_DATA = 0x03;
constexpr double BELL_MS = 333.0;

bool IsTextMode()
{
    return int10_current_mode && int10_current_mode->type == VMODE_TEXT;
}

void RingBell()
{
    IO_PortWriteByte(PIT_CONTROL_PORT, PIT_COUNTER2_SQUARE_WAVE);
    IO_PortWriteByte(PIT_COUNTER2_PORT, uint8_t(BELL_DIVISOR));
    IO_PortWriteByte(PIT_COUNTER2_PORT, uint8_t(BELL_DIVISOR >> 8));
    IO_PortWriteByte(
        SYSTEM_CONTROL_PORT, IO_PortReadByte(SYSTEM_CONTROL_PORT) | SPEAKER_GATE_AND_DATA);
    const double start = PIC_Now();
    while (PIC_Now() - start < BELL_MS)
        CALLBACK_RunIdle();
    IO_PortWriteByte(SYSTEM_CONTROL_PORT,
        uint8_t(IO_PortReadByte(SYSTEM_CONTROL_PORT) & ~SPEAKER_GATE_AND_DATA));
}

} // namespace

void INT10_TeletypeOutput(uint8_t character, uint8_t attribute, bool use_attribute, uint8_t page)
{
    const uint8_t stored_column = MEM_ReadByte(bda::CursorColumn(page));
    const uint8_t stored_row = MEM_ReadByte(bda::CursorRow(page));
    const uint32_t columns = MEM_ReadWord(bda::COLUMNS);
    const uint32_t last_row = MEM_ReadByte(bda::LAST_ROW);
    uint32_t column = stored_column;
    uint32_t row = stored_row;
    switch (character) {
    case BELL:
        RingBell();
        break;
    case BACKSPACE:
        if (column > 0)
            --column;
        break;
    case LINE_FEED:
        ++row;
        break;
    case CARRIAGE_RETURN:
        column = 0;
        break;
    default:
        INT10_PutCellAt(uint8_t(column), uint8_t(row), page, character, attribute, use_attribute);
        ++column;
        break;
    }
    if (column == columns) {
        column = 0;
        ++row;
    }
    if (row == last_row + 1) {
        // The new line takes the attribute of the cell under the cursor as
        // it was before this character (text modes; 0 in graphics modes).
        uint8_t fill = 0;
        if (IsTextMode())
            fill = uint8_t(INT10_ReadCellAt(stored_column, stored_row, page) >> 8);
        INT10_ScrollRegion(0, 0, uint8_t(last_row), uint8_t(columns - 1), -1, fill, page);
        --row;
    }
    INT10_MoveCursor(uint8_t(row), uint8_t(column), page);
}

void INT10_EchoChar(uint8_t character, uint8_t attribute)
{
    INT10_TeletypeOutput(character, attribute, !IsTextMode(), MEM_ReadByte(bda::ACTIVE_PAGE));
}

void INT10_EchoCharWithAttribute(uint8_t character, uint8_t attribute, bool use_attribute)
{
    INT10_TeletypeOutput(character, attribute, use_attribute, MEM_ReadByte(bda::ACTIVE_PAGE));
}

void INT10_WriteString(uint8_t row, uint8_t column, uint8_t flags, uint8_t attribute,
    LinearAddress address, uint16_t count, uint8_t page)
{
    const uint8_t saved_column = MEM_ReadByte(bda::CursorColumn(page));
    const uint8_t saved_row = MEM_ReadByte(bda::CursorRow(page));
    if (row == 0xFF) {
        row = saved_row;
        column = saved_column;
    }
    INT10_MoveCursor(row, column, page);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t character = MEM_ReadByte(address++);
        if (flags & 0x02)
            attribute = MEM_ReadByte(address++);
        INT10_TeletypeOutput(character, attribute, true, page);
    }
    if (!(flags & 0x01))
        INT10_MoveCursor(saved_row, saved_column, page);
}
