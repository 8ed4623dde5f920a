// video/svga_chips.h -- the SVGA chips' set-up functions. Each fills its hooks
// in svga_chip_hooks, sets the card's video memory size and writes the
// identification bytes its drivers look for into the video ROM.
#pragma once

#include <cstdint>

void S3_SetupChip();
void TSENG_SetupEt4000();
void TSENG_SetupEt3000();
void PARADISE_SetupChip();

// The dot clocks (kHz) of the Tseng and Paradise cards, by clock select: the
// ET4000 has all 16, the ET3000 the first 8, the Paradise the first 4.
constexpr uint32_t SVGA_CLOCK_TABLE_KHZ[16] = {25175, 28322, 32400, 35900, 39900, 44700, 31400,
    37500, 50000, 56500, 64900, 71900, 79900, 89600, 62800, 74800};
