// CON reads keys through int 16h, so a program's own keyboard handler (or a
// keyboard layout hooked into it) sees every read; it writes through the video
// BIOS's teletype output, which moves the cursor and scrolls.
#include "dos/device_con.h"

#include <algorithm>

#include "dos/dos.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"

namespace {

constexpr uint8_t KEY_EXTENDED = 0x00;
constexpr uint8_t KEY_EXTENDED_E0 = 0xE0; // the enhanced keyboard's grey keys
constexpr uint8_t BS = 0x08;
constexpr uint8_t TAB = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BLANK = 0x20;
constexpr uint8_t PLAIN_ATTRIBUTE = 0x07; // light grey on black

constexpr uint16_t DEVINFO_CON_IDLE = 0x80D3;  // console in and out, no key waiting
constexpr uint16_t DEVINFO_CON_READY = 0x8093; // a key waiting

// The keyboard buffer of the BIOS data area (IBM PC Technical Reference).
constexpr LinearAddress BDA = 0x400;
constexpr LinearAddress BDA_KEYS_HEAD = 0x41A; // offsets from 400h
constexpr LinearAddress BDA_KEYS_TAIL = 0x41C;
constexpr LinearAddress BDA_KEYS_START = 0x480;
constexpr LinearAddress BDA_KEYS_END = 0x482;

// ANSI colours 0-7 (black, red, green, yellow, blue, magenta, cyan, white) as
// the colour bits of a PC text attribute (blue 1, green 2, red 4).
constexpr uint8_t ANSI_TO_PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct ScreenPosition {
    uint8_t page;
    uint8_t row;
    uint8_t column;
    uint16_t columns;
    uint8_t last_row;
};

ScreenPosition ReadPosition()
{
    ScreenPosition at;
    at.page = MEM_ReadByte(bda::ACTIVE_PAGE);
    at.column = MEM_ReadByte(bda::CursorColumn(at.page));
    at.row = MEM_ReadByte(bda::CursorRow(at.page));
    at.columns = MEM_ReadWord(bda::COLUMNS);
    at.last_row = MEM_ReadByte(bda::LAST_ROW);
    return at;
}

void Echo(uint8_t character)
{
    INT10_EchoChar(character, PLAIN_ATTRIBUTE);
}

// Restores the caller's AX when a read returns: int 16h answers in it.
class KeepAx {
public:
    KeepAx()
        : m_ax(reg_ax)
    {
    }
    ~KeepAx() { reg_ax = m_ax; }
    KeepAx(const KeepAx&) = delete;
    KeepAx& operator=(const KeepAx&) = delete;

private:
    uint16_t m_ax;
};

} // namespace

device_CON::device_CON()
{
    SetName("CON");
}

bool device_CON::Read(uint8_t* data, uint16_t& size)
{
    const KeepAx keep;
    INT10_SyncModeEntry();
    const uint16_t wanted = size;
    uint16_t count = 0;
    if (m_pending_key) {
        if (wanted == 0) {
            size = 0;
            return true;
        }
        data[count++] = m_pending_key;
        if (dos_state.echo)
            Echo(m_pending_key);
        m_pending_key = 0;
    }
    // The enhanced keyboard functions (AH=10h) exist on EGA and VGA machines.
    const uint8_t read_key = machine_kind >= MACHINE_EGA ? 0x10 : 0x00;
    while (count < wanted) {
        reg_ah = read_key;
        CALLBACK_CallInterrupt(0x16);
        const uint8_t key = reg_al;
        const uint8_t scan = reg_ah;
        if (key == KEY_EXTENDED || (key == KEY_EXTENDED_E0 && scan != 0)) {
            // Two bytes: 00h, then the scan code, which waits for the next read
            // when this one has no room left.
            data[count++] = KEY_EXTENDED;
            if (count < wanted)
                data[count++] = scan;
            else
                m_pending_key = scan;
        } else if (key == BS && wanted > 1) {
            if (count == 0)
                continue; // nothing to take back, nothing echoed
            data[--count] = 0;
            Echo(BS);
            Echo(BLANK);
        } else if (key == CR) {
            data[count++] = CR;
            if (count < wanted)
                data[count++] = LF;
            if (dos_state.echo) {
                Echo(CR);
                Echo(LF);
            }
            break;
        } else {
            data[count++] = key;
        }
        if (dos_state.echo)
            Echo(key);
    }
    size = count;
    return true;
}

bool device_CON::Write(const uint8_t* data, uint16_t& size)
{
    INT10_SyncModeEntry();
    for (uint16_t i = 0; i < size; ++i)
        WriteByte(data[i]);
    return true;
}

void device_CON::Output(uint8_t character)
{
    const uint8_t attribute = m_colour_in_use ? m_attribute : PLAIN_ATTRIBUTE;
    INT10_EchoCharWithAttribute(character, attribute, true);
}

void device_CON::ClearSequence()
{
    std::fill(std::begin(m_parameters), std::end(m_parameters), 0);
    m_parameter_index = 0;
    m_in_sequence = false;
    m_escape_seen = false;
}

void device_CON::WriteByte(uint8_t byte)
{
    if (!m_escape_seen) {
        if (byte == ESC) {
            ClearSequence();
            m_escape_seen = true;
        } else if (byte == TAB && !dos_state.direct_output) {
            do {
                Output(BLANK);
            } while (ReadPosition().column % 8 != 0);
        } else if (byte == LF && m_last_written != CR) {
            Output(CR);
            Output(LF);
        } else {
            Output(byte);
        }
        m_last_written = byte;
        return;
    }
    if (!m_in_sequence) {
        if (byte == '[')
            m_in_sequence = true;
        else
            ClearSequence(); // not a sequence: ESC and this byte go
        return;
    }
    SequenceByte(byte);
}

void device_CON::SequenceByte(uint8_t byte)
{
    if (byte >= '0' && byte <= '9') {
        if (m_parameter_index < MAX_PARAMETERS) {
            uint8_t& parameter = m_parameters[m_parameter_index];
            parameter = uint8_t(parameter * 10 + (byte - '0'));
        }
        return;
    }
    if (byte == ';') {
        if (m_parameter_index < MAX_PARAMETERS)
            ++m_parameter_index;
        return;
    }
    const ScreenPosition at = ReadPosition();
    const int count = std::max<int>(m_parameters[0], 1);
    switch (byte) {
    case 'A':
        INT10_MoveCursor(uint8_t(std::max(at.row - count, 0)), at.column, at.page);
        break;
    case 'B':
        INT10_MoveCursor(uint8_t(std::min(at.row + count, int(at.last_row))), at.column, at.page);
        break;
    case 'C':
        INT10_MoveCursor(at.row, uint8_t(std::min(at.column + count, at.columns - 1)), at.page);
        break;
    case 'D':
        INT10_MoveCursor(at.row, uint8_t(std::max(at.column - count, 0)), at.page);
        break;
    case 'H':
    case 'f': {
        const int row = std::min(count, at.last_row + 1);
        const int column = std::min<int>(std::max<int>(m_parameters[1], 1), at.columns);
        INT10_MoveCursor(uint8_t(row - 1), uint8_t(column - 1), at.page);
        break;
    }
    case 'J':
        // The whole screen, whatever the parameter says.
        INT10_ScrollRegion(0, 0, 255, 255, 0, m_attribute, 0xFF);
        INT10_MoveCursor(0, 0, at.page);
        break;
    case 'K':
        if (at.column < at.columns)
            INT10_RepeatChar(BLANK, m_attribute, at.page, uint16_t(at.columns - at.column), true);
        INT10_MoveCursor(at.row, at.column, at.page);
        break;
    case 'M': {
        // Deletes lines: the rest of the screen moves up (at most 128 lines,
        // which clears it).
        const int lines = std::min(count, 128);
        INT10_ScrollRegion(
            at.row, 0, at.last_row, uint8_t(at.columns - 1), int8_t(-lines), m_attribute, at.page);
        break;
    }
    case 'm':
        SelectGraphicRendition();
        break;
    case 's':
        m_saved_column = at.column;
        m_saved_row = at.row;
        break;
    case 'u':
        INT10_MoveCursor(m_saved_row, m_saved_column, at.page);
        break;
    default:
        // 'h' and 'l' (modes), and every byte ANSI.SYS does not know, end the
        // sequence without an effect.
        break;
    }
    ClearSequence();
}

void device_CON::SelectGraphicRendition()
{
    const uint8_t last = std::min<uint8_t>(m_parameter_index, MAX_PARAMETERS - 1);
    for (uint8_t i = 0; i <= last; ++i) {
        const uint8_t code = m_parameters[i];
        if (code == 0)
            m_attribute = PLAIN_ATTRIBUTE;
        else if (code == 1)
            m_attribute |= 0x08; // bright foreground
        else if (code == 5)
            m_attribute |= 0x80; // blink
        else if (code == 7)
            m_attribute = 0x70; // reverse video
        else if (code >= 30 && code <= 37)
            m_attribute = uint8_t((m_attribute & 0xF8) | ANSI_TO_PC_COLOUR[code - 30]);
        else if (code >= 40 && code <= 47)
            m_attribute = uint8_t((m_attribute & 0x8F) | ANSI_TO_PC_COLOUR[code - 40] << 4);
    }
    m_colour_in_use = m_parameters[last] != 0;
}

bool device_CON::Seek(uint32_t& position, uint32_t /*origin*/)
{
    position = 0;
    return true;
}

bool device_CON::Close()
{
    return true;
}

uint16_t device_CON::DeviceInfoWord()
{
    const uint16_t head = MEM_ReadWord(BDA_KEYS_HEAD);
    const uint16_t tail = MEM_ReadWord(BDA_KEYS_TAIL);
    if (head == tail)
        return m_pending_key ? DEVINFO_CON_READY : DEVINFO_CON_IDLE;
    if (m_pending_key || MEM_ReadWord(BDA + head) != 0)
        return DEVINFO_CON_READY;
    // A zero word at the head is no key: it is taken out of the buffer.
    uint16_t next = uint16_t(head + 2);
    if (next >= MEM_ReadWord(BDA_KEYS_END))
        next = MEM_ReadWord(BDA_KEYS_START);
    MEM_WriteWord(BDA_KEYS_HEAD, next);
    return DEVINFO_CON_IDLE;
}

bool device_CON::IoctlRead(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/)
{
    return false;
}

bool device_CON::IoctlWrite(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/)
{
    return false;
}
