// video/prevga_cga.h -- port handlers of the CGA, Tandy and PCjr mode, colour,
// video array and page registers.
#pragma once

#include <cstdint>

// CGA 3D8h, 3D9h.
void VGA_CgaWritePort(uint32_t port, uint32_t value, uint32_t width);
// Tandy 3D8h, 3D9h, 3DAh (array index), 3DEh (array data), 3DFh (pages).
void VGA_TandyWritePort(uint32_t port, uint32_t value, uint32_t width);
// PCjr 3DAh (array index and data in turn), 3DFh (pages).
void VGA_PcjrWritePort(uint32_t port, uint32_t value, uint32_t width);
// The PCjr page register: shown and processor pages, their RAM pointers.
void VGA_PcjrWritePageRegister(uint8_t value);
