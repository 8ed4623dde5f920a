// video/vga_display.h -- display timing and frame set-up: what the register
// files ask of it when the picture's geometry or timing may have changed.
#pragma once

#include <cstdint>

// Computes the frame geometry and timing from the registers and announces the
// picture to the render pipeline; clears setup_pending. A timed-event handler
// (the value is not used), also called directly for an immediate re-setup.
void VGA_ConfigureDisplay(uintptr_t value);
// Recomputes the address step between character rows (CRTC 13h and the
// addressing mode).
void VGA_UpdateRowStride();
// Attribute bit 7 of text means blink (true) or bright background (false).
void VGA_SetBlinking(uint32_t enabled);
