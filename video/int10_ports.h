// video/int10_ports.h -- how the video BIOS reaches the adapter's registers,
// as any guest program does: index and data port pairs (sequencer, graphics
// controller, CRTC at the port the BIOS data area names) and the attribute
// controller, whose one port takes index and data in turn after a read of
// input status 1 (the CRTC port + 6) puts its flip-flop back to "index".
// An index written without bit 5 hands the palette to the processor and
// blanks the screen; 20h gives it back (IBM VGA technical reference).
#pragma once

#include <cstdint>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "video/int10_bda.h"

constexpr uint16_t INT10_SEQ_PORT = 0x3C4;
constexpr uint16_t INT10_GFX_PORT = 0x3CE;
constexpr uint16_t INT10_ATTR_PORT = 0x3C0; // index and data writes
constexpr uint16_t INT10_ATTR_READ_PORT = 0x3C1;
constexpr uint8_t INT10_ATTR_DISPLAY_ON = 0x20;

inline void INT10_WriteIndexed(uint16_t port, uint8_t index, uint8_t value)
{
    IO_PortWriteByte(port, index);
    IO_PortWriteByte(port + 1u, value);
}

inline uint8_t INT10_ReadIndexed(uint16_t port, uint8_t index)
{
    IO_PortWriteByte(port, index);
    return IO_PortReadByte(port + 1u);
}

inline uint16_t INT10_CrtcPort()
{
    return MEM_ReadWord(bda::CRTC_PORT);
}

inline void INT10_ResetAttributeFlipFlop(uint16_t crtc_port = INT10_CrtcPort())
{
    IO_PortReadByte(crtc_port + 6u);
}

// One attribute register: flip-flop reset, index, value.
inline void INT10_WriteAttribute(uint8_t index, uint8_t value)
{
    INT10_ResetAttributeFlipFlop();
    IO_PortWriteByte(INT10_ATTR_PORT, index);
    IO_PortWriteByte(INT10_ATTR_PORT, value);
}

// One attribute register read through 3C1h; the index is written as given,
// so the flip-flop stays on "data" until the next reset.
inline uint8_t INT10_ReadAttribute(uint8_t index)
{
    INT10_ResetAttributeFlipFlop();
    IO_PortWriteByte(INT10_ATTR_PORT, index);
    return IO_PortReadByte(INT10_ATTR_READ_PORT);
}

// Hands the palette back to the display: the routines that wrote palette
// registers end with it.
inline void INT10_AttributeDisplayOn()
{
    INT10_ResetAttributeFlipFlop();
    IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
}
