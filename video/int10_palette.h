// video/int10_palette.h -- the video BIOS's DAC services (INT 10h AH=10h).
#pragma once

#include <cstdint>

// The grey the BIOS sums a colour to: 30% red, 59% green, 11% blue, rounded,
// at most 3Fh (IBM VGA BIOS, INT 10h AX=101Bh).
uint8_t INT10_GreyOf(uint8_t red, uint8_t green, uint8_t blue);
// One DAC entry; summed to grey while 489h bit 1 or bit 2 is set.
void INT10_SetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Sums `count` entries from `first` to grey (at most 256, the index wraps).
void INT10_SumDacToGrey(uint16_t first, uint16_t count);
