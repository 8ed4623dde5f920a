// DAC entries through the BIOS (INT 10h AX=1010h-101Bh): written at
// 3C8h/3C9h and read back at 3C7h/3C9h, three components of six bits per
// entry, as a guest program does (IBM VGA technical reference, "DAC").
#include <algorithm>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "video/int10_bda.h"
#include "video/int10_palette.h"

namespace {

constexpr uint16_t PEL_MASK_PORT = 0x3C6;
constexpr uint16_t READ_INDEX_PORT = 0x3C7;
constexpr uint16_t WRITE_INDEX_PORT = 0x3C8;
// One entry is three accesses here, in the order red, green, blue; after the third the DAC moves
// to the next entry by itself.
constexpr uint16_t DATA_PORT = 0x3C9;

// Either bit 1 or bit 2 of 489h turns summing on.
bool SummingToGrey()
{
    return MEM_ReadByte(bda::VGA_FLAGS) & 0x06;
}

// The write index must already be set.
void WriteComponents(uint8_t red, uint8_t green, uint8_t blue)
{
    if (SummingToGrey()) {
        const uint8_t grey = INT10_GreyOf(red, green, blue);
        red = green = blue = grey;
    }
    IO_PortWriteByte(DATA_PORT, red);
    IO_PortWriteByte(DATA_PORT, green);
    IO_PortWriteByte(DATA_PORT, blue);
}

} // namespace

uint8_t INT10_GreyOf(uint8_t red, uint8_t green, uint8_t blue)
{
    // The weights add up to 256 and 128 rounds: pure red 63 gives (4851 + 128) >> 8 = 19, and
    // white stays 63. The clamp matters for components above 63.
    const uint32_t grey = (red * 77u + green * 151u + blue * 28u + 128u) >> 8;
    return uint8_t(std::min<uint32_t>(grey, 0x3F));
}

void INT10_SetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    IO_PortWriteByte(WRITE_INDEX_PORT, index);
    WriteComponents(red, green, blue);
}

void INT10_SetDacBlock(uint16_t first, uint16_t count, LinearAddress table)
{
    // The index is set once and the DAC advances it, so no other DAC access may come between the
    // entries. Past entry 255 it wraps to 0.
    IO_PortWriteByte(WRITE_INDEX_PORT, uint8_t(first));
    for (uint32_t i = 0; i < count; ++i, table += 3)
        WriteComponents(MEM_ReadByte(table), MEM_ReadByte(table + 1), MEM_ReadByte(table + 2));
}

void INT10_GetDacRegister(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    IO_PortWriteByte(READ_INDEX_PORT, index);
    red = IO_PortReadByte(DATA_PORT);
    green = IO_PortReadByte(DATA_PORT);
    blue = IO_PortReadByte(DATA_PORT);
}

// Stores the components as read, without grey summing; the table needs 3 * count bytes.
void INT10_GetDacBlock(uint16_t first, uint16_t count, LinearAddress table)
{
    IO_PortWriteByte(READ_INDEX_PORT, uint8_t(first));
    for (uint32_t i = 0; i < 3u * count; ++i)
        MEM_WriteByte(table + i, IO_PortReadByte(DATA_PORT));
}

void INT10_SumDacToGrey(uint16_t first, uint16_t count)
{
    // More than 256 entries would only repeat some of them.
    const uint32_t n = std::min<uint32_t>(count, 256);
    for (uint32_t i = 0; i < n; ++i) {
        // The index wraps at 256: from first 250, the eleventh entry is 4.
        const uint8_t index = uint8_t(first + i);
        uint8_t red, green, blue;
        INT10_GetDacRegister(index, red, green, blue);
        const uint8_t grey = INT10_GreyOf(red, green, blue);
        // Reading moved the DAC's index, so each entry is addressed again for writing. If summing
        // is on, the grey is summed twice, which leaves it unchanged.
        INT10_SetDacRegister(index, grey, grey, grey);
    }
}

// The DAC ANDs the mask with each pixel value before looking up the colour, so the stored entries
// do not change.
void INT10_SetPelMask(uint8_t mask)
{
    IO_PortWriteByte(PEL_MASK_PORT, mask);
}

uint8_t INT10_GetPelMask()
{
    return IO_PortReadByte(PEL_MASK_PORT);
}
