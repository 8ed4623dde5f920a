// render/render_state.h -- the render pipeline's state as its line functions
// and the cache-based scalers share it: the state record, the line cache, the
// changed-lines list, the output lines of each source line, the block cache
// with its change flags and the write buffer of the linear scalers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/render.h"

// Largest source picture.
constexpr uint64_t RENDER_MAX_WIDTH = 1280;
constexpr uint64_t RENDER_MAX_HEIGHT = 1024;

enum ScalerSourceKind : uint32_t {
    SRC_8BIT = 0,
    SRC_15BIT = 1,
    SRC_16BIT = 2,
    SRC_32BIT = 3,
    SRC_8BIT_PALETTE = 4, // table row only: an 8-bit source whose palette changed
};

enum ScalerOutputDepth : uint32_t {
    OUT_8BIT = 0,
    OUT_15BIT = 1,
    OUT_16BIT = 2,
    OUT_32BIT = 3,
};

enum ScalerKind : uint32_t {
    SCALER_NORMAL = 0,
    SCALER_ADVMAME = 1,
    SCALER_ADVINTERP = 2,
    SCALER_HQ = 3,
    SCALER_2XSAI = 4,
    SCALER_SUPER2XSAI = 5,
    SCALER_SUPEREAGLE = 6,
    SCALER_TV = 7,
    SCALER_RGB = 8,
    SCALER_SCAN = 9,
};

// A cache-based scaler's line function: called once after every line the
// cache-copy functions store; works from render_state and the block cache.
using BlockScalerLineFn = void (*)();

// The source picture as the adapter described it.
struct RenderSourceInfo {
    uint64_t width = 0;
    // Length of a line in 8-byte units, the last one possibly partial.
    uint64_t line_units = 0;
    uint64_t height = 0;
    uint64_t bpp = 0;
    bool double_width = false, double_height = false;
    // Shown height of a pixel over its width; above 1.0 stored as
    // (aspect x height + 0.025) / height, so that the repeated lines reach
    // the whole height despite rounding.
    double aspect = 1.0;
    float fps = 0;
};

struct RenderState {
    RenderSourceInfo src;

    uint64_t skip_count = 0; // frames skipped since the last drawn one
    uint64_t frame_skip = 0; // 0-10

    uint64_t scaler_size = 0; // 1-3, from "scaler"
    ScalerSourceKind source_kind = SRC_8BIT;
    ScalerOutputDepth output_depth = OUT_8BIT;
    ScalerKind scaler_kind = SCALER_NORMAL;
    bool clear_cache = false; // the next drawn frame redraws every line
    bool forced = false;      // "scaler" carries "forced"
    RenderLineFn line_handler = nullptr;
    RenderLineFn palette_line_handler = nullptr; // 8-bit sources only
    BlockScalerLineFn block_line_function = nullptr;
    // Rows below (and cells right of) a pixel that the block scaler's rule
    // reads: 1, or 2 for the SaI family. The block line function runs that
    // many source lines behind the stored one, and a stored line marks the
    // flag rows from that many lines above it down to the line below.
    uint64_t block_reach = 1;
    uint64_t blocks = 0; // 16-pixel blocks per line, the last one possibly partial
    uint64_t output_pitch = 0;
    uint8_t* output_pos = nullptr; // the output line to be written next
    uint64_t cache_pitch = 0;      // line cache bytes per line, a multiple of 8
    uint8_t* cache_pos = nullptr;  // the cache line of the next source line
    uint64_t source_height = 0;
    uint64_t in_line = 0, out_line = 0;

    RenderPaletteEntry colors[256] = {};
    // The output pixel of each palette index: 16-bit values for 15- and 16-bit
    // outputs, 32-bit values for 32-bit output.
    union {
        uint16_t b16[256];
        uint32_t b32[256];
    } lookup = {};
    bool palette_changed = false;   // some lookup entry changed at this frame's start
    uint8_t modified[256] = {};     // 1: this index's lookup entry did
    uint64_t first = 256, last = 0; // indices stored since the last frame start

    bool updating = false; // between a successful RENDER_BeginFrame and RENDER_EndFrame
    bool active = false;   // an output exists for the current source
    bool aspect_correction = false;
    bool started = false;
};

extern RenderState render_state;

// The source lines of the last drawn frame, cache_pitch bytes each; the bytes
// between a line's end and the next multiple of 8 are zero.
alignas(64) extern uint8_t render_line_cache[RENDER_MAX_WIDTH * 4 * RENDER_MAX_HEIGHT];

// Runs of output lines: even entries unchanged, odd entries rewritten,
// starting at the top. One more entry than the largest source height holds a
// 1024-line frame whose lines alternate starting with a changed one.
constexpr size_t RENDER_CHANGED_LINES_MAX = 1025;
extern uint16_t render_changed_lines[RENDER_CHANGED_LINES_MAX];
extern uint64_t render_changed_index; // the entry in use; odd: a changed run

// Output lines of each source line. With a cache-based scaler shifted by one:
// entry 0 is 0 and entry r + 1 belongs to source line r.
extern uint8_t render_line_heights[RENDER_MAX_HEIGHT + 1];

// Appends n output lines to the changed-lines list (growing the current run
// when it is of the same kind) and moves output_pos past them.
inline void RENDER_AppendOutputLines(uint64_t n, bool changed)
{
    // A source never has more lines than the list has entries; were the
    // adapter to hand over more, they join the last run.
    if ((render_changed_index & 1) != uint64_t(changed)
        && render_changed_index + 1 < RENDER_CHANGED_LINES_MAX)
        render_changed_lines[++render_changed_index] = 0;
    render_changed_lines[render_changed_index]
        = uint16_t(render_changed_lines[render_changed_index] + n);
    render_state.output_pos += n * render_state.output_pitch;
}

// The source at the output depth, with a border, for the cache-based scalers:
// source line r in row r + 1, source pixel c in column c + 1. Row 0 and column
// 0 are never written. The block scalers take sources of at most 783 x 583.
constexpr uint64_t SCALER_BLOCK_MAX_WIDTH = 783;
constexpr uint64_t SCALER_BLOCK_MAX_HEIGHT = 583;
constexpr size_t SCALER_BLOCK_CACHE_PIXELS = 800; // per row, at any depth
constexpr size_t SCALER_BLOCK_CACHE_ROWS = 586;
alignas(
    64) extern uint8_t scaler_block_cache[SCALER_BLOCK_CACHE_ROWS * SCALER_BLOCK_CACHE_PIXELS * 4];

// One flag row per block cache row: byte 0 marks a row with something to
// redraw, byte b + 1 holds the CHANGE_* bits of block b.
constexpr size_t SCALER_BLOCK_FLAG_ROW = 51; // 49 blocks at 783 pixels, and two
extern uint8_t scaler_block_flags[SCALER_BLOCK_CACHE_ROWS][SCALER_BLOCK_FLAG_ROW];
enum ScalerBlockChange : uint8_t {
    CHANGE_FIRST_PIXEL = 1, // the block to the left changed
    CHANGE_LAST_PIXEL = 2,  // the block to the right changed
    CHANGE_WHOLE_BLOCK = 4, // the block itself changed
};

// Output lines 2 and 3 of a stretch being written by a linear function: line 2
// at the start, line 3 SCALER_WRITE_BUFFER_LINE pixels further on.
constexpr size_t SCALER_WRITE_BUFFER_LINE = RENDER_MAX_WIDTH * 3;
alignas(64) extern uint8_t scaler_write_buffer[2 * SCALER_WRITE_BUFFER_LINE * 4];

// Bytes per pixel of a source kind or output depth.
constexpr uint64_t RENDER_SourceBytes(ScalerSourceKind kind)
{
    return kind == SRC_32BIT ? 4 : (kind == SRC_15BIT || kind == SRC_16BIT) ? 2 : 1;
}
constexpr uint64_t RENDER_OutputBytes(ScalerOutputDepth depth)
{
    return depth == OUT_32BIT ? 4 : depth == OUT_8BIT ? 1 : 2;
}
