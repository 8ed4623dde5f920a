// The line cache and the line handlers of the render pipeline itself. The
// cache keeps the last drawn frame's source lines, so that a frame's lines are
// compared with it and only what changed is converted and scaled. Lines are
// compared and stored over their own bytes only: a source line may end
// anywhere in video memory, and the last bytes of a line whose length is no
// multiple of 8 still count.
#include "render/line_cache.h"

#include <cstring>

#include "render/render_host.h"
#include "render/render_state.h"

RenderState render_state;
alignas(64) uint8_t render_line_cache[RENDER_MAX_WIDTH * 4 * RENDER_MAX_HEIGHT];
uint16_t render_changed_lines[RENDER_CHANGED_LINES_MAX];
uint64_t render_changed_index = 0;
uint8_t render_line_heights[RENDER_MAX_HEIGHT + 1];
alignas(64) uint8_t scaler_block_cache[SCALER_BLOCK_CACHE_ROWS * SCALER_BLOCK_CACHE_PIXELS * 4];
uint8_t scaler_block_flags[SCALER_BLOCK_CACHE_ROWS][SCALER_BLOCK_FLAG_ROW];
alignas(64) uint8_t scaler_write_buffer[2 * SCALER_WRITE_BUFFER_LINE * 4];

RenderLineFn render_line_handler = RENDER_IgnoreLine;

namespace {
uint64_t LineBytes()
{
    return render_state.src.width * RENDER_SourceBytes(render_state.source_kind);
}
} // namespace

void RENDER_IgnoreLine(const uint8_t* /*line*/) { }

void RENDER_StoreLineOnly(const uint8_t* line)
{
    RenderState& r = render_state;
    // Lines of a frame interrupted by a rebuild: the cache position may still
    // be the old picture's, and the adapter may go on with lines of the new
    // one, so the position is kept inside the cache.
    if (!r.cache_pos || r.cache_pos + r.cache_pitch > render_line_cache + sizeof(render_line_cache))
        return;
    if (line && r.src.line_units) {
        const uint64_t bytes = LineBytes();
        std::memcpy(r.cache_pos, line, bytes);
        std::memset(r.cache_pos + bytes, 0, r.cache_pitch - bytes);
    }
    r.cache_pos += r.cache_pitch;
}

void RENDER_ForceLineChanged(const uint8_t* line)
{
    RenderState& r = render_state;
    const uint64_t bytes = LineBytes();
    // A local pointer: stores through the cache pointer could otherwise change
    // the state record as far as the compiler knows, and the loop would fetch
    // the pointer again for every byte instead of running in wide steps.
    uint8_t* const cache = r.cache_pos;
    for (uint64_t i = 0; i < bytes; ++i)
        cache[i] = uint8_t(~line[i]);
    std::memset(cache + bytes, 0, r.cache_pitch - bytes);
    r.line_handler(line);
}

void RENDER_CompareLine(const uint8_t* line)
{
    RenderState& r = render_state;
    if (!line || r.src.line_units == 0 || std::memcmp(line, r.cache_pos, LineBytes()) == 0) {
        r.cache_pos += r.cache_pitch;
        ++r.in_line;
        // out_line trails as the line function will when the first change
        // comes: a block scaler whose rule reads two rows down handles a row
        // only once the line two below it is stored.
        if (r.in_line >= r.block_reach) {
            render_changed_lines[0]
                = uint16_t(render_changed_lines[0] + render_line_heights[r.out_line]);
            ++r.out_line;
        }
        return;
    }
    if (!render_host.begin_frame(r.output_pos, r.output_pitch)) {
        // The rest of the frame is neither drawn nor cached. Nothing was
        // drawn, so the list becomes one unchanged run of the whole output,
        // which the output can walk like any other.
        const uint64_t end = r.source_height + (r.block_line_function ? 1 : 0);
        for (uint64_t i = r.out_line; i < end; ++i)
            render_changed_lines[0] = uint16_t(render_changed_lines[0] + render_line_heights[i]);
        render_line_handler = RENDER_IgnoreLine;
        return;
    }
    r.output_pos += render_changed_lines[0] * r.output_pitch;
    render_line_handler = r.line_handler;
    r.line_handler(line);
}
