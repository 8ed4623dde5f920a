// video/s3_state.h -- registers of the S3 Trio64 (S3 Trio32/Trio64 data book):
// the register locks, the memory configuration and pixel format that steer
// mode detection and the memory mapping, the linear window, the programmable
// dot clocks, the overflow bits and doubling controls the display timing
// reads, the drawing engine's screen width and pixel size, and the hardware
// cursor the linear line drawers show. All zero on the other cards, which
// share only the two overflow bytes.
#pragma once

#include <cstdint>

#include "video/vga_mode_type.h"

// One PLL setting: frequency = 14318 kHz x (m + 2) / ((n + 2) << r).
struct S3PllEntry {
    uint8_t r; // post-divider shift
    uint8_t n; // divisor code
    uint8_t m; // multiplier code
};

// The 64 x 64 two-plane cursor pattern and where it is shown (CR45-CR4F).
struct S3HardwareCursor {
    uint8_t mode;              // CR45; bit 0 shows the cursor
    uint16_t origin_x;         // CR46 (high byte), CR47
    uint16_t origin_y;         // CR48, CR49
    uint8_t fg_stack_position; // next entry of the colour stacks written
    uint8_t bg_stack_position; //
    uint8_t fg_stack[4];       // CR4A writes; entry 3 stays 0
    uint8_t bg_stack[4];       // CR4B writes
    uint16_t start_address;    // pattern address in 1 KB units: CR4C bits 0-3, CR4D
    uint8_t x_offset;          // CR4E, 0-63: pattern pixels skipped on the left
    uint8_t y_offset;          // CR4F, 0-63: pattern rows skipped at the top
};

struct S3ChipState {
    uint8_t register_lock1; // CR38: 48h unlocks CR35
    uint8_t register_lock2; // CR39, stored only
    uint8_t cr31;           // memory configuration: bit 3 enhanced mapping
    uint8_t cr35_high;      // CR35 bits 4-7 as written
    uint8_t memory_config;  // CR36, read only
    uint8_t cr3a;           // bit 4 clear: 8-bit linear modes show each pixel twice across
    uint8_t cr40, cr41, cr52, cr55, cr58, cr6b; // stored only
    uint8_t cr43;                               // bits other than 2 (line offset bit 8)
    uint8_t cr50;                               // drawing engine pixel length and screen width
    uint8_t cr51_high;                          // CR51 bits 6-7
    uint8_t cr53;               // bit 4 maps the engine registers into the A0000h window
    uint8_t ex_hor_overflow;    // CR5D (Tseng CR3F): bit 8 of the horizontal total (bit 0),
                                // display end (1), blanking start (2), retrace start (4)
    uint8_t ex_ver_overflow;    // CR5E (Tseng CR35, CR25): bit 10 of the vertical total (bit 0),
                                // display end (1), blanking start (2), retrace start (4),
                                // line compare (6)
    uint8_t pixel_format;       // CR67, bits 4-7
    uint16_t lfb_position;      // linear window position in 64 KB units (CR59, CR5A)
    uint32_t xga_screen_width;  // CR50: pixels per line of the drawing engine
    VgaModeType xga_color_mode; // CR50: pixel size of the drawing engine
    S3PllEntry clocks[4];       // dot clocks: VGA_ProgramClock, SR12/SR13 for entry 3
    S3PllEntry memory_clock;    // SR10/SR11, stored only
    uint8_t pll_unlock;         // SR08: 06h unlocks SR09 and above
    uint8_t pll_control;        // SR15; bit 4 halves the dot clock (doubles 15/16-bit pixels)
    S3HardwareCursor hardware_cursor;
};
