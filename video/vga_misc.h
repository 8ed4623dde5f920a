// video/vga_misc.h -- the miscellaneous output, feature control and input
// status registers of the EGA and VGA.
#pragma once

#include <cstdint>

void VGA_WriteMiscOutput(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_ReadMiscOutput(uint32_t port, uint32_t width);
uint64_t VGA_ReadFeatureControl(uint32_t port, uint32_t width);
uint64_t VGA_EgaReadPort3C8(uint32_t port, uint32_t width);
uint64_t VGA_ReadInputStatus0(uint32_t port, uint32_t width);
// Input status 1 (3DAh or 3BAh): retrace and display-enable bits computed from
// the emulated time; the read also resets the attribute flip-flop.
uint64_t VGA_ReadInputStatus1(uint32_t port, uint32_t width);

// Attaches 3C2h (and on VGA machines 3CAh and 3CCh, on EGA machines the read
// of 3C8h). The CRTC and status ports follow each misc output write.
void VGA_MiscSetup();
