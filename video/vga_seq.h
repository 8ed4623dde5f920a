// video/vga_seq.h -- the sequencer of the EGA and VGA (3C4h index, 3C5h data).
#pragma once

#include <cstdint>

void VGA_SeqWriteIndex(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_SeqReadIndex(uint32_t port, uint32_t width);
void VGA_SeqWriteData(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_SeqReadData(uint32_t port, uint32_t width);

// Attaches the ports: write-only on the EGA, read and write on the VGA.
void VGA_SeqSetup();
