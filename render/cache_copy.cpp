// The cache-copy line functions: with a cache-based scaler they stand where a
// simple scaler's line function would. Each compares a source line with the
// line cache block by block (16 pixels), stores a changed block from its first
// changed unit on into the line cache and, at the output depth, into the
// block cache, and marks the block and its neighbours in the flag rows above,
// at and below (and, for a rule that reads two rows down, in the row two
// above); then it hands over to the block scaler's line function.
//
// A partial last block (the width not a multiple of 16) is a block like the
// others, over the pixels the line has.
#include <cstdint>
#include <cstring>

#include "render/pixel_formats.h"
#include "render/render_state.h"
#include "render/scaler_tables.h"

namespace {
template <ScalerSourceKind S, ScalerOutputDepth O> void CacheCopyLine(const uint8_t* line)
{
    using Src = SourcePixel<S>;
    using Out = OutputPixel<O>;
    // Where the palette changed, the converted pixels are compared with the
    // block cache, so that pixels whose colour changed under an unchanged
    // index are found; the index is compared as well, so that the line cache
    // keeps the source frame exactly.
    constexpr bool PALETTE = S == SRC_8BIT_PALETTE;
    constexpr uint64_t UNIT_PIXELS = 8 / sizeof(Src);

    RenderState& r = render_state;
    uint8_t* cache = r.cache_pos;
    r.cache_pos += r.cache_pitch;
    const uint64_t row = r.in_line + 1;
    uint8_t* cells = scaler_block_cache + (row * SCALER_BLOCK_CACHE_PIXELS + 1) * sizeof(Out);
    const uint64_t width = r.src.width;
    // Flag rows first_row to in_line + 2: the rows whose pixels read this line.
    const uint64_t first_row = r.in_line + 1 > r.block_reach ? r.in_line + 1 - r.block_reach : 0;
    bool any = false;

    for (uint64_t b = 0; b < r.blocks; ++b) {
        const uint64_t start = b * 16;
        const uint64_t end = start + 16 < width ? start + 16 : width;
        uint64_t from = end;
        if constexpr (PALETTE) {
            for (uint64_t x = start; x < end; ++x) {
                const Out now = RENDER_ConvertPixel<S, O>(line[x]);
                if (now != RENDER_Load<Out>(cells + x * sizeof(Out)) || line[x] != cache[x]) {
                    from = x;
                    break;
                }
            }
        } else {
            for (uint64_t x = start; x < end; x += UNIT_PIXELS) {
                const uint64_t bytes
                    = (end - x < UNIT_PIXELS ? end - x : UNIT_PIXELS) * sizeof(Src);
                const uint8_t* at = line + x * sizeof(Src);
                const bool differs = bytes == 8
                    ? RENDER_Load<uint64_t>(at) != RENDER_Load<uint64_t>(cache + x * sizeof(Src))
                    : std::memcmp(at, cache + x * sizeof(Src), bytes) != 0;
                if (differs) {
                    from = x;
                    break;
                }
            }
        }
        if (from == end)
            continue;
        for (uint64_t x = from; x < end; ++x) {
            const Src p = RENDER_Load<Src>(line + x * sizeof(Src));
            RENDER_Store<Src>(cache + x * sizeof(Src), p);
            RENDER_Store<Out>(cells + x * sizeof(Out), RENDER_ConvertPixel<S, O>(p));
        }
        // The rows of the lines above, at and below this one: byte b is the
        // left neighbour's flags (the row marker for block 0), b + 1 the
        // block's own, b + 2 the right neighbour's.
        for (uint64_t f = first_row; f < r.in_line + 3; ++f) {
            scaler_block_flags[f][b] |= CHANGE_LAST_PIXEL;
            scaler_block_flags[f][b + 1] |= CHANGE_WHOLE_BLOCK;
            scaler_block_flags[f][b + 2] |= CHANGE_FIRST_PIXEL;
        }
        any = true;
    }
    if (any) {
        for (uint64_t f = first_row; f < r.in_line + 3; ++f)
            scaler_block_flags[f][0] = 1;
    }
    ++r.in_line;
    r.block_line_function();
}
} // namespace

// 16-bit output of 8-bit sources shares the 15-bit function (the same 16-bit
// lookup values), and 16 -> 16 is the copy of 15 -> 15.
const LineScalerTable render_cache_copy_table = [] {
    LineScalerTable t {};
    t[SRC_8BIT][OUT_8BIT] = CacheCopyLine<SRC_8BIT, OUT_8BIT>;
    t[SRC_8BIT][OUT_15BIT] = CacheCopyLine<SRC_8BIT, OUT_15BIT>;
    t[SRC_8BIT][OUT_16BIT] = CacheCopyLine<SRC_8BIT, OUT_15BIT>;
    t[SRC_8BIT][OUT_32BIT] = CacheCopyLine<SRC_8BIT, OUT_32BIT>;
    t[SRC_15BIT][OUT_15BIT] = CacheCopyLine<SRC_15BIT, OUT_15BIT>;
    t[SRC_15BIT][OUT_16BIT] = CacheCopyLine<SRC_15BIT, OUT_16BIT>;
    t[SRC_15BIT][OUT_32BIT] = CacheCopyLine<SRC_15BIT, OUT_32BIT>;
    t[SRC_16BIT][OUT_15BIT] = CacheCopyLine<SRC_16BIT, OUT_15BIT>;
    t[SRC_16BIT][OUT_16BIT] = CacheCopyLine<SRC_15BIT, OUT_15BIT>;
    t[SRC_16BIT][OUT_32BIT] = CacheCopyLine<SRC_16BIT, OUT_32BIT>;
    t[SRC_32BIT][OUT_15BIT] = CacheCopyLine<SRC_32BIT, OUT_15BIT>;
    t[SRC_32BIT][OUT_16BIT] = CacheCopyLine<SRC_32BIT, OUT_16BIT>;
    t[SRC_32BIT][OUT_32BIT] = CacheCopyLine<SRC_32BIT, OUT_32BIT>;
    // An 8-bit output takes palette changes through the host palette.
    t[SRC_8BIT_PALETTE][OUT_8BIT] = t[SRC_8BIT][OUT_8BIT];
    t[SRC_8BIT_PALETTE][OUT_15BIT] = CacheCopyLine<SRC_8BIT_PALETTE, OUT_15BIT>;
    t[SRC_8BIT_PALETTE][OUT_16BIT] = CacheCopyLine<SRC_8BIT_PALETTE, OUT_15BIT>;
    t[SRC_8BIT_PALETTE][OUT_32BIT] = CacheCopyLine<SRC_8BIT_PALETTE, OUT_32BIT>;
    return t;
}();
