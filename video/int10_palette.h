// video/int10_palette.h -- the video BIOS's colour services: background,
// border and CGA palette (INT 10h AH=0Bh), the palette registers of the
// attribute controller or of the Tandy/PCjr video array, the DAC and colour
// paging (AH=10h).
#pragma once

#include <cstdint>

#include "machine/types.h"

// INT 10h AH=10h, the function in AL; registers as the IBM VGA BIOS takes them.
void INT10_PaletteService();

// AH=0Bh BH=00h: background (graphics) and border colour, bit 4 intensity.
void INT10_SetBackground(uint8_t colour);
// AH=0Bh BH not 00h: palette 0 (green, red, brown) or 1 (cyan, magenta, white).
void INT10_SetCgaPalette(uint8_t palette);

// Palette register `reg` (EGA/VGA 00h-0Fh, 10h-14h the other attribute
// registers; Tandy and PCjr 00h-0Fh).
void INT10_SetPaletteRegister(uint8_t reg, uint8_t value);
void INT10_SetOverscan(uint8_t value);
// 16 palette registers and the overscan colour from 17 bytes.
void INT10_SetAllPalette(LinearAddress table);
// State 0: bit 7 of the attribute selects bright backgrounds, 1: blinking.
void INT10_ToggleBlink(uint8_t state);
// False (value unchanged) for a register above 14h.
bool INT10_GetPaletteRegister(uint8_t reg, uint8_t& value);
uint8_t INT10_GetOverscan();
void INT10_GetAllPalette(LinearAddress table);
// Function 0: paging mode (value 0: 4 pages of 64 colours, 1: 16 of 16);
// otherwise the page to show.
void INT10_SelectColorPage(uint8_t function, uint8_t value);
void INT10_GetColorPageState(uint8_t& mode, uint8_t& page);

// The grey the BIOS sums a colour to: 30% red, 59% green, 11% blue, rounded,
// at most 3Fh (IBM VGA BIOS, INT 10h AX=101Bh).
uint8_t INT10_GreyOf(uint8_t red, uint8_t green, uint8_t blue);
// One DAC entry; summed to grey while 489h bit 1 or bit 2 is set.
void INT10_SetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// `count` entries of red, green and blue bytes from `table`, from `first` on
// (the DAC's index wraps after FFh); summed to grey as one entry is.
void INT10_SetDacBlock(uint16_t first, uint16_t count, LinearAddress table);
void INT10_GetDacRegister(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void INT10_GetDacBlock(uint16_t first, uint16_t count, LinearAddress table);
// Sums `count` entries from `first` to grey (at most 256, the index wraps).
void INT10_SumDacToGrey(uint16_t first, uint16_t count);
void INT10_SetPelMask(uint8_t mask);
uint8_t INT10_GetPelMask();
