/*
 * Loads the emulated CPU's registers and raises the interrupt, or reads adapter registers by
 * writing an index port and then reading a data port.
 */
#include "support/int10_calls.h"

#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"

Int10Regs Int10(Int10Regs in, uint16_t es, uint16_t bp)
{
    reg_ax = in.ax;
    reg_bx = in.bx;
    reg_cx = in.cx;
    reg_dx = in.dx;
    reg_di = in.di;
    reg_bp = bp;
    segment_values[SEG_ES] = es;
    // The base must be set along with the selector: B800h gives B8000h.
    segment_bases[SEG_ES] = uint32_t(es) << 4;
    CALLBACK_CallInterrupt(0x10);
    return {reg_ax, reg_bx, reg_cx, reg_dx, reg_di};
}

uint8_t ReadIndexed(uint16_t port, uint8_t index)
{
    IO_PortWriteByte(port, index);
    return IO_PortReadByte(port + 1);
}

uint8_t ReadAttr(uint8_t index, uint16_t status)
{
    IO_PortReadByte(status);
    IO_PortWriteByte(0x3C0, index | 0x20);
    const uint8_t value = IO_PortReadByte(0x3C1);
    // Leaves the flip-flop expecting an index again.
    IO_PortReadByte(status);
    return value;
}

VgaDacColor ReadDac(uint8_t index)
{
    // One index serves three reads, in the order red, green, blue.
    IO_PortWriteByte(0x3C7, index);
    VgaDacColor c;
    c.red = IO_PortReadByte(0x3C9);
    c.green = IO_PortReadByte(0x3C9);
    c.blue = IO_PortReadByte(0x3C9);
    return c;
}
