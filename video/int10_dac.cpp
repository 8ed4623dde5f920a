// DAC entries through the BIOS: written at 3C8h/3C9h and read back at
// 3C7h/3C9h, as a guest program does.
#include <algorithm>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "video/int10_bda.h"
#include "video/int10_palette.h"

uint8_t INT10_GreyOf(uint8_t red, uint8_t green, uint8_t blue)
{
    const uint32_t grey = (red * 77u + green * 151u + blue * 28u + 128u) >> 8;
    return uint8_t(std::min<uint32_t>(grey, 0x3F));
}

void INT10_SetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    IO_PortWriteByte(0x3C8, index);
    if (MEM_ReadByte(bda::VGA_FLAGS) & 0x06) {
        const uint8_t grey = INT10_GreyOf(red, green, blue);
        red = green = blue = grey;
    }
    IO_PortWriteByte(0x3C9, red);
    IO_PortWriteByte(0x3C9, green);
    IO_PortWriteByte(0x3C9, blue);
}

void INT10_SumDacToGrey(uint16_t first, uint16_t count)
{
    const uint32_t n = std::min<uint32_t>(count, 256);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t index = uint8_t(first + i);
        IO_PortWriteByte(0x3C7, index);
        const uint8_t red = IO_PortReadByte(0x3C9);
        const uint8_t green = IO_PortReadByte(0x3C9);
        const uint8_t blue = IO_PortReadByte(0x3C9);
        const uint8_t grey = INT10_GreyOf(red, green, blue);
        INT10_SetDacRegister(index, grey, grey, grey);
    }
}
