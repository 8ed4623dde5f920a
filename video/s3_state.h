// video/s3_state.h -- registers of the S3 Trio64 that the standard adapter
// reads: the memory configuration and pixel format that steer mode detection
// and the memory mapping, the linear window and the programmable dot clocks.
// All zero on the other cards.
#pragma once

#include <cstdint>

// One PLL setting: frequency = 14318 kHz x (m + 2) / ((n + 2) << r).
struct S3PllEntry {
    uint8_t r; // post-divider shift
    uint8_t n; // divisor code
    uint8_t m; // multiplier code
};

struct S3ChipState {
    uint8_t cr31;          // memory configuration: bit 3 enhanced mapping
    uint8_t cr53;          // bit 4 maps the engine registers into the A0000h window
    uint8_t pixel_format;  // CR67, bits 4-7
    uint16_t lfb_position; // linear window position in 64 KB units (CR59, CR5A)
    S3PllEntry clocks[4];  // dot clocks, filled by VGA_ProgramClock
};
