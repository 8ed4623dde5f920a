// video/vga_state.h -- the video adapter's whole state, one record for every
// machine kind. Register files are stored as written, in index order; the port
// handlers keep VgaConfig up to date at write time, so the memory handlers and
// the line drawers never decode registers.
#pragma once

#include <cstdint>
#include <type_traits>

#include "video/prevga_regs.h"
#include "video/s3_state.h"
#include "video/vga_draw_state.h"
#include "video/vga_mode_type.h"

constexpr uint32_t VGA_FONT_MEMORY_SIZE = 65536; // 8 blocks of 256 glyphs of 32 bytes
constexpr uint32_t VGA_FONT_BLOCK_SIZE = 8192;

// Values derived from register writes. The "full" masks are four-plane words:
// byte p belongs to plane p, as in the latch and in planar video memory.
struct VgaConfig {
    uint64_t display_start;  // CRTC 0Ch (bits 8-15), 0Dh (0-7), higher bits from SVGA chips
    uint64_t real_start;     // the start address latched for the current frame
    uint64_t scan_length;    // CRTC 13h in bits 0-7, bits 8-9 from S3 extensions
    uint64_t cursor_address; // CRTC 0Eh (bits 8-15), 0Fh (0-7)
    uint64_t line_compare;   // CRTC 18h, 07h bit 4 as bit 8, 09h bit 6 as bit 9
    bool chained;            // sequencer 04h bit 3 (chain-4), VGA machines
    bool compatible_chain4;  // chain-4 keeps the planar layout of the plain VGA
    uint8_t pel_panning;     // from attribute 13h
    uint8_t hlines_skip;     // CRTC 08h bits 0-4
    uint8_t bytes_skip;      // CRTC 08h bits 5-6 (VGA machines)
    uint8_t address_shift;   // CRTC addressing: 0 byte, 1 word, 2 doubleword
    uint8_t read_mode;       // graphics 05h bit 3
    uint8_t write_mode;      // graphics 05h bits 0-1
    uint8_t read_map_select; // graphics 04h bits 0-1
    uint8_t color_dont_care; // graphics 07h bits 0-3
    uint8_t color_compare;   // graphics 02h bits 0-3
    uint8_t data_rotate;     // graphics 03h bits 0-2
    uint8_t raster_op;       // graphics 03h bits 3-4
    uint32_t full_bit_mask;  // graphics 08h in all four bytes
    uint32_t full_map_mask;  // sequencer 02h: byte p is FFh when bit p is set
    uint32_t full_not_map_mask;
    uint32_t full_set_reset; // graphics 00h expanded like the map mask
    uint32_t full_not_enable_set_reset;
    uint32_t full_enable_set_reset; // graphics 01h expanded
    uint32_t full_enable_and_set_reset;
};

struct VgaSequencer {
    uint8_t index;
    uint8_t reset;                // 00h
    uint8_t clocking_mode;        // 01h; bit 5 screen off
    uint8_t map_mask;             // 02h, 4 bits
    uint8_t character_map_select; // 03h
    uint8_t memory_mode;          // 04h; bit 3 chain-4
};

struct VgaAttributeController {
    uint8_t palette[16];            // 00h-0Fh, 6 bits each
    uint8_t mode_control;           // 10h
    uint8_t horizontal_pel_panning; // 13h, 4 bits
    uint8_t overscan_color;         // 11h
    uint8_t color_plane_enable;     // 12h
    uint8_t color_select;           // 14h
    uint8_t index;                  // 5 bits
    uint8_t disabled;               // bit 0 the CPU owns the palette, bit 1 screen off
    uint8_t flip_flop;              // 0: port 3C0h expects an index, 1: data
};

// Attribute `disabled` bits; while any is set the picture is blank.
constexpr uint8_t VGA_ATTR_CPU_OWNS_PALETTE = 0x01;
constexpr uint8_t VGA_ATTR_SCREEN_OFF = 0x02;

struct VgaCrtc {
    uint8_t horizontal_total;          // 00h
    uint8_t horizontal_display_end;    // 01h
    uint8_t start_horizontal_blanking; // 02h
    uint8_t end_horizontal_blanking;   // 03h
    uint8_t start_horizontal_retrace;  // 04h
    uint8_t end_horizontal_retrace;    // 05h
    uint8_t vertical_total;            // 06h
    uint8_t overflow;                  // 07h
    uint8_t preset_row_scan;           // 08h
    uint8_t maximum_scan_line;         // 09h
    uint8_t cursor_start;              // 0Ah
    uint8_t cursor_end;                // 0Bh
    uint8_t start_address_high;        // 0Ch
    uint8_t start_address_low;         // 0Dh
    uint8_t cursor_location_high;      // 0Eh
    uint8_t cursor_location_low;       // 0Fh
    uint8_t vertical_retrace_start;    // 10h
    uint8_t vertical_retrace_end;      // 11h
    uint8_t vertical_display_end;      // 12h
    uint8_t offset;                    // 13h
    uint8_t underline_location;        // 14h
    uint8_t start_vertical_blanking;   // 15h
    uint8_t end_vertical_blanking;     // 16h
    uint8_t mode_control;              // 17h
    uint8_t line_compare;              // 18h
    uint8_t index;
    bool read_only; // 00h-07h write-protected (CRTC 11h bit 7, VGA machines)
};

struct VgaGraphicsController {
    uint8_t index;            // 4 bits
    uint8_t set_reset;        // 00h
    uint8_t enable_set_reset; // 01h
    uint8_t color_compare;    // 02h
    uint8_t data_rotate;      // 03h
    uint8_t read_map_select;  // 04h
    uint8_t mode;             // 05h
    uint8_t miscellaneous;    // 06h
    uint8_t color_dont_care;  // 07h
    uint8_t bit_mask;         // 08h
};

struct VgaDacColor {
    uint8_t red, green, blue; // 6-bit values as stored
};

struct VgaDac {
    uint8_t pel_mask;  // port 3C6h, applied to 256-colour pixel values
    uint8_t pel_index; // position in the colour cycle: 0 red, 1 green, 2 blue
    uint8_t dac_state; // 0 after a read-index write, 1 after a write-index write
    uint8_t write_index;
    uint8_t read_index;
    uint8_t attr_to_dac[16]; // DAC entry shown for each attribute index
    VgaDacColor rgb[256];
    uint16_t colors16[256]; // each output index's colour as RGB 5-6-5
};

struct VgaBanks {
    uint64_t bank_read_offset; // byte offsets added to window addresses
    uint64_t bank_write_offset;
    uint8_t bank_read;
    uint8_t bank_write;
    uint64_t bank_size;
};

struct VgaMemory {
    uint8_t* video_memory; // 16-byte aligned; planar address q holds planes 0-3 at 4q..4q+3
    uint8_t* video_memory_raw;
    uint32_t memory_wrap; // address wrap size in bytes
    uint8_t* fast_memory; // one byte per pixel of the planar and chain-4 modes
    uint8_t* fast_memory_raw;
    uint32_t memory_size; // bytes of video memory of the card
    uint32_t lfb_first_page;
    uint32_t lfb_address;
    // Mask that keeps a position inside the allocated block (its size, a power
    // of two, minus one); the chain-4 layout is taken modulo it.
    uint32_t block_mask;
};

struct VgaState {
    VgaModeType mode;
    uint8_t misc_output;   // port 3C2h: bit 0 colour (3Dxh) ports, bits 2-3 clock select
    uint8_t setup_pending; // a display re-setup is scheduled and has not run yet
    VgaDrawState draw;
    uint8_t font_memory[VGA_FONT_MEMORY_SIZE]; // plane 2 of the text modes
    uint8_t* font_table[2];                    // the two glyph blocks chosen by sequencer 03h
    uint64_t blink_enabled;
    uint8_t blink_phase_visible;
    uint8_t nine_dot;
    VgaTextCursor text_cursor;
    uint32_t draw_kind;
    uint8_t vretrace_irq_pending;
    uint8_t drawing_suspended;
    VgaConfig config;
    VgaSequencer seq;
    VgaAttributeController attr;
    VgaCrtc crtc;
    VgaGraphicsController gfx;
    VgaDac dac;
    uint32_t latch; // plane bytes of the last planar read, byte p = plane p
    S3ChipState s3;
    VgaBanks banks;
    HerculesRegs herc;
    CgaFamilyRegs cga;
    Crtc6845Regs crtc6845;
    VgaMemory vmem;
};
static_assert(std::is_trivial_v<VgaState>, "the adapter starts as all zeros");

extern VgaState vga_state;
