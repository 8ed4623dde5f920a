// video/vga.h -- start-up of the video adapter, its video memory and its
// programmable dot clocks.
#pragma once

#include <cstdint>

class Section;

// Init function of the "cpu" section: builds the adapter of the configured
// machine (ports, video memory, clocks, tables). The first display set-up
// falls due 5 ms later.
void VGA_Startup(Section* section);

// Clears the chip hooks and lets the configured SVGA chip install its own and
// size the video memory; a plain VGA has 256 KB.
void VGA_SelectSvgaChip();
// Allocates video memory and its one-byte-per-pixel copy, both zeroed, and
// registers VGA_FreeVideoMemory as a shut-down function of the section.
void VGA_AllocateVideoMemory(Section* section);
void VGA_FreeVideoMemory(Section* section);

// Programs dot-clock slot 0-3 for a frequency in kHz: the chip's hook when it
// has one, else the nearest setting of the S3-style PLL (14.318 MHz reference).
void VGA_ProgramClock(uint32_t slot, uint32_t khz);
