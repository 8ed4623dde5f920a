// video/prevga_regs.h -- the registers of the Hercules, CGA, Tandy and PCjr
// adapters: a 6845 CRTC with a few mode, colour and page registers. On EGA and
// VGA machines only the row banking of the CGA-compatible modes (set through
// CRTC 17h) and draw_base are used.
#pragma once

#include <cstdint>

struct HerculesRegs {
    uint8_t herc_mode_control; // port 3B8h
    uint8_t herc_config;       // port 3BFh: bit 0 allows graphics, bit 1 allows page 1
};

struct CgaFamilyRegs {
    uint8_t pcjr_flipflop;    // PCjr 3DAh: 0 next write is an index, 1 data
    uint8_t cga_mode_control; // CGA/Tandy 3D8h, PCjr array register 0
    uint8_t cga_color_select; // port 3D9h
    uint8_t array_index;      // Tandy/PCjr video array index
    uint8_t mode_control_2;   // video array register 3
    uint8_t palette_mask;     // video array register 1
    uint8_t memory_mode;      // video array register 5; bit 0: display from video memory
    uint8_t border_color;     // video array register 2, also the CGA background
    uint8_t row_bank_mask;    // mask applied to the row scan line to pick a bank
    uint8_t row_bank_shift;   // bank size as a shift (13 = 8 KB)
    uint8_t draw_page;        // Tandy/PCjr 16 KB page shown
    uint8_t cpu_page;         // Tandy/PCjr 16 KB page the processor sees
    uint8_t* draw_base;       // memory the pre-VGA drawers and the text fetch read
    uint8_t* cpu_base;        // memory behind the processor's page handler (Tandy, PCjr)
    uint64_t address_mask;    // 1FFFh with row banking, else all ones
};

struct Crtc6845Regs {
    uint8_t index;
    uint8_t horizontal_total;      // R0
    uint8_t horizontal_displayed;  // R1
    uint8_t hsync_position;        // R2
    uint8_t hsync_width;           // R3 bits 0-3
    uint8_t vertical_total;        // R4
    uint8_t vertical_displayed;    // R6
    uint8_t vertical_total_adjust; // R5
    uint8_t vsync_position;        // R7
    uint8_t vsync_width;           // R3 bits 4-7 on the Tandy, else 16
    uint8_t max_scanline;          // R9 bits 0-4
    uint16_t light_pen;            // R16 (bits 0-5, high byte), R17 (low byte)
    uint8_t light_pen_latched;     // set by port 3DCh
    uint8_t cursor_start;          // R10 bits 0-5
    uint8_t cursor_end;            // R11 bits 0-4
};
