// video/svga_hooks.h -- how an SVGA chip extends the standard VGA: fourteen
// optional operations, null meaning plain VGA behaviour. The chip's set-up
// fills the ones it needs once at start-up.
#pragma once

#include <cstdint>

// What the video BIOS mode set hands to a chip's mode-set hook.
struct SvgaModeExtraData {
    uint8_t vertical_overflow;   // bit 0 total, 1 display end, 2 blank start, 4 retrace
                                 // start, 6 line compare: bit 10 of each
    uint8_t horizontal_overflow; // bit 0 total, 1 display end, 2 blank start, 4 retrace
                                 // start: bit 8 of each
    uint64_t line_offset;
    uint64_t mode_number;
    uint64_t horizontal_total; // characters
    uint64_t vertical_total;   // lines
};

// Register hooks take the index above the standard range and the access width.
using SvgaWriteRegisterFn = void (*)(uint32_t index, uint32_t value, uint32_t width);
using SvgaReadRegisterFn = uint32_t (*)(uint32_t index, uint32_t width);
using SvgaModeSetFn = void (*)(uint32_t crtc_index_port, SvgaModeExtraData* extra);
using SvgaDetermineModeFn = void (*)();
using SvgaSetClockFn = void (*)(uint32_t slot, uint32_t khz);
using SvgaGetClockFn = uint32_t (*)(); // the dot clock in Hz
using SvgaCursorActiveFn = bool (*)();
using SvgaAcceptsModeFn = bool (*)(uint16_t mode);

struct SvgaChipHooks {
    SvgaWriteRegisterFn write_crtc_ext;        // CRTC data write, index above 18h; null: ignored
    SvgaReadRegisterFn read_crtc_ext;          // CRTC data read, index above 18h; null: 0
    SvgaWriteRegisterFn write_seq_ext;         // sequencer, index above 04h
    SvgaReadRegisterFn read_seq_ext;           //
    SvgaWriteRegisterFn write_attr_ext;        // attribute controller, index above 14h
    SvgaReadRegisterFn read_attr_ext;          //
    SvgaWriteRegisterFn write_gfx_ext;         // graphics controller, index above 08h
    SvgaReadRegisterFn read_gfx_ext;           //
    SvgaModeSetFn mode_set;                    // after the standard registers of a BIOS mode set
    SvgaDetermineModeFn determine_mode;        // replaces the standard mode detection
    SvgaSetClockFn set_clock;                  // replaces the PLL search
    SvgaGetClockFn get_clock;                  // replaces the standard dot clocks
    SvgaCursorActiveFn hardware_cursor_active; // null: no hardware cursor
    SvgaAcceptsModeFn accepts_mode;            // null: every listed mode is accepted
};

extern SvgaChipHooks svga_chip_hooks;
