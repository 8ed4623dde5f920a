// video/vga_dac.h -- the DAC and the colour path from a pixel value to the
// colour the host shows. The adapter keeps one output colour per 8-bit output
// index and hands every change to the render pipeline. The DAC ports exist on
// VGA machines; the other adapters use the same tables for their colours.
#pragma once

#include <cstdint>

// Ports 3C6h-3C9h.
void VGA_DacWritePelMask(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_DacReadPelMask(uint32_t port, uint32_t width);
void VGA_DacSetReadIndex(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_DacReadState(uint32_t port, uint32_t width);
void VGA_DacSetWriteIndex(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_DacReadWriteIndex(uint32_t port, uint32_t width);
void VGA_DacWriteData(uint32_t port, uint32_t value, uint32_t width);
uint64_t VGA_DacReadData(uint32_t port, uint32_t width);

// Resets the DAC state (every machine) and attaches its ports (VGA machines).
void VGA_DacSetup();

// Output index `output` shows DAC entry `entry`: its 5-6-5 form and its colour
// for the render pipeline are recomputed.
void VGA_DacRefreshOutputColor(uint32_t output, uint32_t entry);
// Every output index recomputed from the DAC entry the current mode, the
// attribute mapping and the pel mask make it show: after a change of the
// colour mode (256 colours on or off), so that what the DAC holds is what
// the screen shows.
void VGA_DacRefreshAllOutputs();
// Attribute index 0-15 shows DAC entry `entry`.
void VGA_DacMapAttribute(uint32_t attribute, uint32_t entry);
// Stores a DAC entry from host code (6-bit components, stored as given) and
// refreshes the attribute indexes that show it.
void VGA_DacWriteRgb(uint32_t entry, uint8_t red, uint8_t green, uint8_t blue);
// Attribute palette register write, with its mapping to a DAC entry through
// the colour plane enable, the mode control's bit 7 and the colour select.
void VGA_AttrWritePaletteRegister(uint32_t index, uint8_t value);
// Loads DAC entries 0-63 with a standard EGA palette: 0 the 16 colours of the
// 200-line modes, 1 the 64 colours of the 350-line modes, 2 monochrome; then
// re-applies the 16 palette registers.
void VGA_LoadDefaultPalette(uint32_t kind);
