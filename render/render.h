// render/render.h -- the render pipeline as the video adapter and the DAC reach
// it: the source picture's description, the frame cycle, the line handler and
// the palette.
#pragma once

#include <cstdint>

struct RenderPaletteEntry {
    uint8_t red, green, blue; // 8 bits each
    uint8_t spare;
};

// A line function: takes one source line's pixels (width pixels at the
// source depth).
using RenderLineFn = void (*)(const uint8_t* line);

// The adapter hands every line of a drawn frame, top to bottom, to the function
// this points at.
extern RenderLineFn render_line_handler;

// A new source picture, after every mode or timing change: width 1-1280 and
// height 1-1024 pixels (anything else draws nothing until the next valid
// definition), bpp 8 (palette indices), 15, 16 or 32, the frame rate, the
// pixel aspect (shown height of a pixel over its width) and whether the
// adapter shows each pixel twice across or each line twice down. Ends any
// frame in progress and rebuilds the scaler and the output.
void RENDER_DefineSource(uint64_t width, uint64_t height, uint64_t bpp, float fps, double aspect,
    bool double_width, bool double_height);
// Start of an emulated frame. True: hand over every line of the frame through
// render_line_handler and end it with RENDER_EndFrame. False: draw nothing.
bool RENDER_BeginFrame();
// After the last line of a frame (abort false), or when drawing stops in the
// middle of one (abort true).
void RENDER_EndFrame(bool abort);

// A palette entry of an 8-bit source changed. Only recorded; the pipeline
// applies palette changes at the start of the next frame.
void RENDER_StorePaletteColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// The last frame that ended without abort, as the adapter drew it (source
// pixels before any scaling): the line cache, with the colours last stored.
struct RenderFrameView {
    uint64_t width;
    uint64_t height;
    uint64_t bits_per_pixel;
    uint64_t pitch;                    // bytes from one line to the next
    const uint8_t* pixels;             // null: none completed since the source was defined
    const RenderPaletteEntry* palette; // 256 entries, for 8-bit sources
    uint64_t completed_frames;         // frames ended without abort since start-up
};
RenderFrameView RENDER_LastCompletedFrame();
