// video/svga_tseng.h -- the Tseng Labs ET4000 and ET3000: their extended
// CRTC, sequencer and attribute registers, the segment select port 3CDh with
// separate read and write banks, their dot-clock tables, mode detection and
// the part of the video BIOS mode set that is theirs. TSENG_SetupEt4000 and
// TSENG_SetupEt3000 (video/svga_chips.h) install them as the chip hooks.
#pragma once

#include <cstdint>

#include "video/svga_hooks.h"

constexpr uint32_t TSENG_ET4000_MEMORY_SIZE = 1024 * 1024;
constexpr uint32_t TSENG_ET3000_MEMORY_SIZE = 512 * 1024;

void TSENG_Et4000WriteCrtc(uint32_t index, uint32_t value, uint32_t width);
uint32_t TSENG_Et4000ReadCrtc(uint32_t index, uint32_t width);
void TSENG_Et4000WriteSeq(uint32_t index, uint32_t value, uint32_t width);
uint32_t TSENG_Et4000ReadSeq(uint32_t index, uint32_t width);
void TSENG_Et4000WriteAttr(uint32_t index, uint32_t value, uint32_t width);
uint32_t TSENG_Et4000ReadAttr(uint32_t index, uint32_t width);
void TSENG_Et4000WriteSegment(uint32_t port, uint32_t value, uint32_t width);
uint64_t TSENG_Et4000ReadSegment(uint32_t port, uint32_t width);
void TSENG_Et4000ModeSet(uint32_t crtc_index_port, SvgaModeExtraData* extra);
void TSENG_Et4000DetermineMode();
void TSENG_Et4000SetClock(uint32_t slot, uint32_t khz);
uint32_t TSENG_Et4000GetClock();
bool TSENG_Et4000AcceptsMode(uint16_t mode);

void TSENG_Et3000WriteCrtc(uint32_t index, uint32_t value, uint32_t width);
uint32_t TSENG_Et3000ReadCrtc(uint32_t index, uint32_t width);
void TSENG_Et3000WriteSeq(uint32_t index, uint32_t value, uint32_t width);
uint32_t TSENG_Et3000ReadSeq(uint32_t index, uint32_t width);
void TSENG_Et3000WriteAttr(uint32_t index, uint32_t value, uint32_t width);
uint32_t TSENG_Et3000ReadAttr(uint32_t index, uint32_t width);
void TSENG_Et3000WriteSegment(uint32_t port, uint32_t value, uint32_t width);
uint64_t TSENG_Et3000ReadSegment(uint32_t port, uint32_t width);
void TSENG_Et3000ModeSet(uint32_t crtc_index_port, SvgaModeExtraData* extra);
void TSENG_Et3000DetermineMode();
void TSENG_Et3000SetClock(uint32_t slot, uint32_t khz);
uint32_t TSENG_Et3000GetClock();
bool TSENG_Et3000AcceptsMode(uint16_t mode);
