// video/vga_display.h -- display timing and frame set-up: turns the timing
// registers into the picture's geometry and timing whenever the register
// files ask for a re-setup.
#pragma once

#include <cstdint>

// Computes the frame geometry and timing from the registers, chooses the line
// drawer, restarts the frame timer when the refresh rate changed and announces
// a changed picture to the render pipeline; clears setup_pending. A timed-event
// handler (the value is not used), also called directly for an immediate
// re-setup.
void VGA_ConfigureDisplay(uintptr_t value);
// The memory the linear and translating drawers and the text fetch read in
// the current mode, as the set-up chose it. Every frame starts from it; the
// start address rules of some modes adjust it for their frame.
struct VgaDisplaySource {
    uint8_t* base;
    uint64_t mask;
};
extern VgaDisplaySource vga_display_source;

// Recomputes the address step between character rows from the mode and the
// CRTC offset.
void VGA_UpdateRowStride();
