// video/int10_modes.h -- the video modes the BIOS can set, one row each, in
// the list of the machine (and on VGA machines of the SVGA card), and the
// current mode's row, from which every service takes its geometry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/vga_mode_type.h"

// Where the video BIOS places the S3's linear frame buffer (CR59/CR5A =
// C000h): the VBE mode blocks report it, the pixel services of the linear
// 256-colour modes write through it.
constexpr uint32_t INT10_LINEAR_FRAME_BUFFER = 0xC0000000;

// The special flags of a mode row.
constexpr uint64_t MODE_HALF_CLOCK = 0x01;   // dot clock halved (40 columns, 320 pixels)
constexpr uint64_t MODE_LINE_DOUBLE = 0x02;  // every scan line shown twice
constexpr uint64_t MODE_PIXEL_DOUBLE = 0x04; // every pixel shown twice

struct VideoModeInfo {
    uint16_t mode; // legacy numbers below 100h, VESA numbers from 100h
    VgaModeType type;
    uint64_t width; // screen in pixels
    uint64_t height;
    uint64_t columns; // text
    uint64_t rows;
    uint64_t cell_width;
    uint64_t cell_height;
    uint64_t pages;
    uint64_t memory;      // linear address: A0000h, B0000h or B8000h
    uint64_t page_length; // bytes
    // CRTC units (character clocks, scan lines); the 6845 machines give their
    // register values.
    uint64_t htotal;
    uint64_t vtotal;
    uint64_t hdisplay_end;
    uint64_t vdisplay_end;
    uint64_t special; // MODE_HALF_CLOCK and its siblings
};

struct VideoModeList {
    const VideoModeInfo* rows;
    size_t count;
};

// The row of the current mode; set by the first mode set and never null after.
extern const VideoModeInfo* int10_current_mode;

// The list the machine's mode sets use (the VGA list also for an unknown card).
VideoModeList INT10_ModeList();
// The first row of the list with that mode number; with "vesa_oldvbe" rows
// above 11Fh count as absent unless `ignore_oldvbe`. Null when none.
const VideoModeInfo* INT10_FindMode(
    const VideoModeList& list, uint32_t mode, bool ignore_oldvbe = false);
// The Hercules machine's one row (mode 7) and the CGA list of the 6845 machines.
const VideoModeInfo* INT10_HerculesMode();
VideoModeList INT10_CgaModeList();

// Makes int10_current_mode follow the mode byte at 449h, which a guest may
// have written itself. Called at the start of every INT 10h request.
void INT10_SyncModeEntry();
// On VGA machines: the 350- or 200-line row of text modes 0-3 and 7 that the
// scan-line flags of 489h ask for.
void INT10_PickTextModeVariant();
// The common end of every mode set: clears video memory when asked, writes the
// BIOS data area, the cursor shape and positions, page 0 and vector 43h.
void INT10_FinishModeSet(bool clear);
// Bytes of video memory a mode needs; 0 for an unknown mode or a machine
// other than VGA.
uint64_t INT10_VesaModeMemorySize(uint32_t mode);
