// video/vga_memory.h -- where video memory appears in guest memory: the
// A0000h-BFFFFh window and the SVGA linear frame buffer.
#pragma once

#include <cstdint>

// First page of the mapped window (A0h, B0h or B8h) and the address mask of
// the window (1FFFFh, FFFFh or 7FFFh), set by VGA_MapVideoMemory.
extern uint64_t vga_window_base_page;
extern uint64_t vga_window_mask;

// Gives pages A0h-BFh the handlers of the machine's adapter and its current
// mode, memory map and banks, then flushes the TLB. On EGA and VGA machines
// nothing changes until a mode up to VMODE_TEXT is assigned.
void VGA_MapVideoMemory();
// Places the linear frame buffer at the S3 linear window position.
void VGA_MapLinearFrameBuffer();
