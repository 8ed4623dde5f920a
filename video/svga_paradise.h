// video/svga_paradise.h -- the Paradise PVGA1A: its extended graphics
// registers GR09-GR0F behind the GR0F lock, the 4 KB banks of GR09, its dot
// clocks, mode detection and the part of the video BIOS mode set that is its
// own. PARADISE_SetupChip (video/svga_chips.h) installs them as the chip hooks.
#pragma once

#include <cstdint>

#include "video/svga_hooks.h"

constexpr uint32_t PARADISE_MEMORY_SIZE = 512 * 1024;

void PARADISE_WriteGfx(uint32_t index, uint32_t value, uint32_t width);
uint32_t PARADISE_ReadGfx(uint32_t index, uint32_t width);
void PARADISE_ModeSet(uint32_t crtc_index_port, SvgaModeExtraData* extra);
void PARADISE_DetermineMode();
void PARADISE_SetClock(uint32_t slot, uint32_t khz);
uint32_t PARADISE_GetClock();
bool PARADISE_AcceptsMode(uint16_t mode);
