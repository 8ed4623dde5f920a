// tests/support/int10_calls.h -- INT 10h requests for the video BIOS tests,
// made through the real vector on the machine of a DosMachine fixture, and
// read-outs of the adapter's registers through the ports, as a guest program
// makes them.
#pragma once

#include <cstdint>

#include "video/vga_state.h"

struct Int10Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, di = 0;
};

// INT 10h with the registers, ES and BP; returns AX, BX, CX, DX and DI after
// it.
Int10Regs Int10(Int10Regs in, uint16_t es = 0, uint16_t bp = 0);

uint8_t ReadIndexed(uint16_t port, uint8_t index);
// An attribute register, the flip-flop reset through the input status port
// of the mode's CRTC; the display keeps its palette.
uint8_t ReadAttr(uint8_t index, uint16_t status = 0x3DA);
VgaDacColor ReadDac(uint8_t index);
