// video/vga_timing.h -- the CRT controller's timing as its registers give it:
// horizontal positions in characters, vertical positions in lines, and the
// character clock, from the 6845 of the Hercules, CGA, Tandy and PCjr or from
// the EGA/VGA CRTC, sequencer and miscellaneous output.
#pragma once

#include <cstdint>

struct CrtTiming {
    uint64_t horizontal_total; // doubled when the sequencer halves the dot clock
    uint64_t horizontal_display_end;
    uint64_t horizontal_blank_start;
    uint64_t horizontal_blank_end;
    uint64_t horizontal_retrace_start;
    uint64_t horizontal_retrace_end;
    uint64_t vertical_total;
    uint64_t vertical_display_end;
    uint64_t vertical_blank_start; // normalised: the first blank line
    uint64_t vertical_blank_end;   // normalised: the first line after the blanking
    uint64_t vertical_retrace_start;
    uint64_t vertical_retrace_end;
    uint64_t char_clock_hz;     // at least 1
    uint64_t scanlines_per_row; // of the CRTC, before any halving of the picture
    bool scan_doubled;          // the CRTC shows every line twice
};

CrtTiming VGA_ReadCrtTiming();
