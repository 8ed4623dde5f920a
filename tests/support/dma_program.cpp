/*
 * Programs one DMA channel by port writes alone, with the channel masked while its registers
 * change. Both controllers share one path, with ports and address units adapted to the channel.
 */
#include "support/dma_program.h"

#include "machine/io_ports.h"

void ProgramDmaChannel(uint32_t channel, uint32_t at, uint32_t units, DmaSetup setup)
{
    const bool secondary = channel >= 4;
    const uint32_t n = channel & 3;
    // The second controller's registers lie two ports apart: 0Bh becomes D6h.
    const auto reg = [&](uint32_t r) { return secondary ? 0xC0 + 2 * r : r; };
    static const uint32_t page_ports[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    // Channels 4-7 take a word address: 24000h is written as 2000h.
    const uint32_t address = secondary ? (at >> 1) & 0xFFFF : at & 0xFFFF;
    // The controller moves one unit more than its count.
    const uint32_t count = units - 1;
    MaskDmaChannel(channel, true);
    IO_PortWriteByte(reg(0x0C), 0);
    IO_PortWriteByte(reg(2 * n), uint8_t(address));
    IO_PortWriteByte(reg(2 * n), uint8_t(address >> 8));
    IO_PortWriteByte(reg(2 * n + 1), uint8_t(count));
    IO_PortWriteByte(reg(2 * n + 1), uint8_t(count >> 8));
    IO_PortWriteByte(page_ports[channel & 7], uint8_t(at >> 16));
    IO_PortWriteByte(
        reg(0x0B), uint8_t((setup.autoinit ? 0x10 : 0) | (setup.to_memory ? 0x44 : 0x48) | n));
    if (setup.unmask)
        MaskDmaChannel(channel, false);
}

void MaskDmaChannel(uint32_t channel, bool masked)
{
    IO_PortWriteByte(channel >= 4 ? 0xD4 : 0x0A, uint8_t((masked ? 0x04 : 0) | (channel & 3)));
}
