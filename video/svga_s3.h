// video/svga_s3.h -- the S3 Trio64's additions to the VGA: the extended CRTC
// registers (locks, banks, linear window, pixel formats, overflow bits, the
// hardware cursor), the PLL sequencer registers and its dot clock, and which
// video BIOS modes fit its 2 MB. S3_SetupChip (video/svga_chips.h) installs
// them as the chip hooks.
#pragma once

#include <cstdint>

constexpr uint32_t S3_MEMORY_SIZE = 2 * 1024 * 1024;

void S3_WriteCrtc(uint32_t index, uint32_t value, uint32_t width);
uint32_t S3_ReadCrtc(uint32_t index, uint32_t width);
void S3_WriteSeq(uint32_t index, uint32_t value, uint32_t width);
uint32_t S3_ReadSeq(uint32_t index, uint32_t width);
// The dot clock in Hz that the misc output's clock select and the PLL give.
uint32_t S3_GetClock();
bool S3_CursorActive();
// False for a mode that needs all of video memory or more.
bool S3_AcceptsMode(uint16_t mode);
