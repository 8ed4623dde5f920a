// video/xga.h -- the S3 graphics engine as the rest of the adapter reaches it:
// its start-up and the memory-mapped register window.
#pragma once

#include <cstdint>

void XGA_Setup();
// Accesses of 1, 2 or 4 bytes at an offset into the register window.
uint32_t XGA_HandleRead(uint32_t offset, uint32_t width);
void XGA_HandleWrite(uint32_t offset, uint32_t value, uint32_t width);
