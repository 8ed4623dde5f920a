// video/vga_gfx.h -- the graphics controller of the EGA and VGA (3CEh index,
// 3CFh data).
#pragma once

#include <cstdint>

void VGA_GfxWriteIndex(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_GfxReadIndex(uint32_t port, uint32_t width);
void VGA_GfxWriteData(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_GfxReadData(uint32_t port, uint32_t width);

// Attaches the ports: write-only on the EGA, read and write on the VGA.
void VGA_GfxSetup();
