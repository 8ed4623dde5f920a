// video/vga_drawers.h -- the line drawers: each turns one scan line of video
// memory into pixels for the render pipeline. The display set-up picks the
// drawer for the mode; the frame events call it once per picture line.
#pragma once

#include <cstdint>

// Lines that are not read straight from video memory are built here: room for
// 1280 pixels of 32 bits. No drawer writes past its end.
constexpr uint64_t VGA_LINE_BUFFER_SIZE = 5120;
extern uint8_t vga_line_buffer[VGA_LINE_BUFFER_SIZE];

// Arguments: the line's video-memory address and the scan line within the
// character row. Result: the line's first pixel, valid until the next call.
using VgaLineDrawer = const uint8_t* (*)(uint64_t address, uint64_t row_scanline);
extern VgaLineDrawer vga_line_drawer;

// Text blinking, indexed by attribute bit 7: entry 0 is all ones, entry 1 is
// all ones in frames that show blinking characters and 0 in the others.
extern uint32_t vga_blink_mask[2];

// Packed pixels of the CGA-compatible, Hercules, Tandy and PCjr modes.
const uint8_t* VGA_DrawPacked1bppLine(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawPacked2bppLine(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawInterleaved2bppLine(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawPacked4bppLine(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawWide4bppLine(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawCompositeLine(uint64_t address, uint64_t row_scanline);

// One byte per pixel through the 16-bit colour of each output index (plain VGA).
const uint8_t* VGA_DrawXlat16Line(uint64_t address, uint64_t row_scanline);
// Source bytes as they are: in place unless the line wraps.
const uint8_t* VGA_DrawLinearLine(uint64_t address, uint64_t row_scanline);
// The linear modes with the SVGA chip's hardware cursor drawn over them.
const uint8_t* VGA_DrawLinearCursor8Line(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawLinearCursor16Line(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawLinearCursor32Line(uint64_t address, uint64_t row_scanline);
// Picks the plain or the hardware-cursor variant for the linear modes.
void VGA_ChooseLinearDrawer();

// Text: Hercules, 8-bit palette indices, and the plain VGA's 16-bit colours.
const uint8_t* VGA_DrawMonoTextLine(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawTextLine(uint64_t address, uint64_t row_scanline);
const uint8_t* VGA_DrawText16Line(uint64_t address, uint64_t row_scanline);
// The units_per_line character/attribute pairs from `address` of the text
// memory, continued from its start when they run past the text mask.
const uint8_t* VGA_FetchTextMemory(uint64_t address);
