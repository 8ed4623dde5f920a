// video/vga_attr.h -- the attribute controller of the EGA and VGA: index and
// data alternate on writes to 3C0h; the VGA reads the index at 3C0h and the
// data at 3C1h.
#pragma once

#include <cstdint>

void VGA_AttrWrite(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_AttrReadIndex(uint32_t port, uint32_t width);
uint64_t VGA_AttrReadData(uint32_t port, uint32_t width);

// Attaches the ports: 3C0h write on the EGA, also 3C0h/3C1h reads on the VGA.
void VGA_AttrSetup();
