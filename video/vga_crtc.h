// video/vga_crtc.h -- the CRT controller of the EGA and VGA, at 3B4h/3B5h or
// 3D4h/3D5h as the miscellaneous output selects (and the EGA's mirrors).
#pragma once

#include <cstdint>

void VGA_CrtcWriteIndex(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_CrtcReadIndex(uint32_t port, uint32_t width);
void VGA_CrtcWriteData(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_CrtcReadData(uint32_t port, uint32_t width);
