// video/video_bios_state.h -- the video BIOS record: where the ROM tables and
// fonts lie, the VESA interface's pieces and options, and the ROM builder's
// next free offset. Every far pointer points into segment C000h or F000h.
// The machine start-up sets the two VESA flags from the machine type before
// any video code runs; the video BIOS start-up keeps them.
#pragma once

#include <cstdint>

#include "machine/types.h"

struct VideoBiosState {
    FarPtr16 font_8x8_lower = 0; // 8x8 glyphs 00h-7Fh
    FarPtr16 font_8x8_upper = 0; // 8x8 glyphs 80h-FFh (vector 1Fh)
    FarPtr16 font_8x14 = 0;
    FarPtr16 font_8x16 = 0;
    FarPtr16 font_8x14_alternate = 0; // nine-dot alternates
    FarPtr16 font_8x16_alternate = 0;
    FarPtr16 static_functionality = 0;
    FarPtr16 video_save_pointers = 0; // the table at 4A8h; 0 without EGA/VGA
    FarPtr16 video_parameters = 0;
    FarPtr16 secondary_save_pointers = 0;
    FarPtr16 display_combination = 0;
    // The VESA interface in the ROM.
    FarPtr16 vesa_oem_string = 0;
    FarPtr16 vesa_mode_list = 0;
    FarPtr16 vesa_pm_table = 0;
    uint16_t vesa_pm_length = 0;
    uint16_t vesa_pm_display_start = 0; // offsets of the code inside the table
    uint16_t vesa_pm_set_window = 0;
    uint16_t vesa_pm_set_palette = 0;
    uint16_t rom_used = 0;               // next free offset in segment C000h while the ROM is built
    uint16_t vesa_current_mode = 0xFFFF; // last VBE 02h mode, FFFFh after any other mode set
    bool vesa_nolfb = false;             // no linear frame buffer ("vesa_nolfb")
    bool vesa_oldvbe = false;            // report the old VBE version ("vesa_oldvbe")
};

extern VideoBiosState int10_state;
