// video/prevga_6845.h -- port handlers of the 6845 CRTC of the pre-VGA
// adapters, the Hercules status port and the light pen latch.
#pragma once

#include <cstdint>

void VGA_6845WriteIndex(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_6845ReadIndex(uint32_t port, uint32_t width);
void VGA_6845WriteData(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_6845ReadData(uint32_t port, uint32_t width);
// Port 3BAh.
uint64_t VGA_HerculesReadStatus(uint32_t port, uint32_t width);
// Ports 3DBh (clear the latch) and 3DCh (latch the beam position).
void VGA_LightPenWrite(uint32_t port, uint32_t value, uint32_t width);
