// video/vga_draw_state.h -- the drawing record of the adapter: picture geometry,
// line counters and the frame's timing in milliseconds. The display set-up
// fills it on every mode or timing change; the frame and line events and the
// status port read it.
#pragma once

#include <cstdint>

// How the lines of a frame are timed.
enum VgaDrawKind : uint32_t {
    DRAW_BATCHED = 0,      // four timed batches per frame
    DRAW_PER_LINE = 1,     // one timed event per line
    DRAW_PER_LINE_EGA = 2, // the same, with the EGA's pixel panning added to every line
};

struct VgaDrawState {
    uint64_t width;             // picture width in pixels (0: redefine the source next time)
    uint64_t height;            // picture height in lines as handed to the renderer
    uint64_t units_per_line;    // drawer units per line: characters, bytes or byte pairs
    uint64_t line_address;      // video-memory address of the current character row
    uint64_t pixel_pan;         // pixel panning in effect for this frame
    uint64_t byte_pan;          // CRTC 08h bits 5-6 latched for this frame
    uint8_t* source_base;       // memory the linear and translating drawers read
    uint64_t source_mask;       // mask applied to every line address of those drawers
    uint64_t row_stride;        // address step from one character row to the next
    uint64_t line_bytes;        // bytes per picture line of the linear drawers
    uint64_t scanlines_per_row; // scan lines per character row
    uint64_t row_scanline;      // scan line within the current row
    uint64_t lines_per_frame;   // lines drawn per frame
    uint64_t top_blank_lines;   // blank lines before the first drawn line
    uint64_t lines_drawn;       // lines drawn so far; all ones when no frame is drawn
    uint64_t split_divisor;     // 1, or 2 with double height; divides line_compare
    uint64_t split_at_line;     // lines_drawn at which the split screen starts
    uint64_t batch_count;       // batches per frame when drawing in batches
    uint64_t lines_per_batch;   // lines_per_frame / batch_count
    uint64_t batches_left;      // batches still to draw in this frame
    uint64_t byte_pan_scale;    // turns byte_pan into an address at a split
    double frame_start_ms;      // PIC_Now at which this frame began
    double vretrace_start_ms;   // vertical retrace, after the frame start
    double vretrace_end_ms;     //
    double hretrace_start_ms;   // horizontal retrace, within a line
    double hretrace_end_ms;     //
    double hblank_start_ms;     // horizontal blanking, within a line
    double hblank_end_ms;       //
    double display_end_ms;      // vertical display end, after the frame start
    double frame_period_ms;     //
    double hdisplay_end_ms;     // horizontal display end within a line (6845 machines)
    double line_period_ms;      //
    double batch_delay_ms;      // delay between batches
    uint64_t bits_per_pixel;    // 8, 15, 16 or 32
    double aspect_ratio;        // aspect handed to the renderer
    uint8_t scan_doubled;       // the CRTC shows every line twice
    uint8_t width_doubled;      // the picture is shown at twice its width
    uint8_t height_doubled;     // the picture is shown at twice its height
};

// The text cursor as the text drawers use it.
struct VgaTextCursor {
    uint64_t address;      // CRTC cursor location x 2, latched at each text frame
    uint8_t first_line;    // cursor scan lines: CRTC 0Ah/0Bh bits 0-4
    uint8_t last_line;     //
    uint8_t frame_counter; // one step per text frame; drives cursor and text blinking
    uint8_t skew;          // CRTC 0Bh bits 5-6; kept, not drawn
    uint8_t visible;       //
};
