// render/scalers/block_frame.h -- the line function shared by every cache-based
// scaler: it runs one source line behind the cache-copy functions, so that the
// line below the one it scales is stored, and redraws only the pixels the
// block flags ask for. A scaler brings a pixel step; the frame walks the rows
// and blocks, reads and clears the flags, places the output and reports the
// changed lines. Included only by the files that define the scalers.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/render_state.h"

// Row r of the flag rows and of the block cache is source line r - 1. The
// call after line y was stored handles row y; the call after the last line
// also handles the last row, whose lower neighbour is the border row. A
// one-line source is drawn by its first call.
//
// Two forms: Random writes every output cell where it belongs; Linear (an
// output that may only be written, such as a mapped pixel buffer) writes the
// lower rows of a whole block into the write buffer and copies them out whole
// after the block's last pixel, and never repeats lines for aspect correction.
//
// A pixel step is a type with
//     static void Pixel(Cell* row0, Cell* row1, Cell* row2, const Cell* source)
// that writes the SCALE cells of the pixel at each row address (row2 only at
// 3x) from the cache cell at source and its eight neighbours. A step whose
// rule reads two cells to the right declares static constexpr REACH = 2; a
// change in the block on the right then redraws pixels 14 and 15.

template <typename Step> constexpr uint64_t SCALER_StepReach()
{
    if constexpr (requires { Step::REACH; })
        return Step::REACH;
    else
        return 1;
}

template <typename Cell, int SCALE, bool LINEAR, typename Step>
[[gnu::always_inline]] inline void SCALER_BlockRow(uint64_t row)
{
    static_assert(SCALE == 2 || SCALE == 3);
    RenderState& r = render_state;
    const uint64_t lines = LINEAR ? SCALE : render_line_heights[row];
    uint8_t* flags = scaler_block_flags[row];
    if (!flags[0]) {
        RENDER_AppendOutputLines(lines, false);
        return;
    }
    flags[0] = 0;

    const Cell* source
        = reinterpret_cast<const Cell*>(scaler_block_cache) + row * SCALER_BLOCK_CACHE_PIXELS + 1;
    const uint64_t pitch = r.output_pitch;
    Cell* out0 = reinterpret_cast<Cell*>(r.output_pos);
    Cell* out1 = reinterpret_cast<Cell*>(r.output_pos + pitch);
    Cell* out2 = SCALE == 3 ? reinterpret_cast<Cell*>(r.output_pos + 2 * pitch) : nullptr;
    const uint64_t width = r.src.width;

    for (uint64_t k = 0; k < r.blocks; ++k) {
        const uint8_t flag = flags[k + 1];
        if (!flag)
            continue;
        flags[k + 1] = 0;
        const uint64_t x0 = 16 * k;
        // A partial last block has only the pixels the line has.
        const uint64_t pixels = width - x0 < 16 ? width - x0 : 16;
        const auto direct = [&](uint64_t x) __attribute__((always_inline))
        {
            const uint64_t at = x * SCALE;
            Step::Pixel(out0 + at, out1 + at, SCALE == 3 ? out2 + at : nullptr, source + x);
        };
        if (flag < CHANGE_WHOLE_BLOCK) {
            if (flag & CHANGE_FIRST_PIXEL)
                direct(x0);
            if ((flag & CHANGE_LAST_PIXEL) && pixels == 16) {
                if constexpr (SCALER_StepReach<Step>() == 2)
                    direct(x0 + 14);
                direct(x0 + 15);
            }
        } else if constexpr (LINEAR) {
            Cell* buffer1 = reinterpret_cast<Cell*>(scaler_write_buffer);
            Cell* buffer2 = buffer1 + SCALER_WRITE_BUFFER_LINE;
            for (uint64_t j = 0; j < pixels; ++j)
                Step::Pixel(out0 + (x0 + j) * SCALE, buffer1 + j * SCALE,
                    SCALE == 3 ? buffer2 + j * SCALE : nullptr, source + x0 + j);
            // A whole block's rows have a fixed size, which the compiler copies
            // in a few wide moves; a copy of variable size became a string move
            // whose start-up cost, paid twice per block at 3x, took as long as
            // scaling the block.
            if (pixels == 16) [[likely]] {
                constexpr uint64_t BYTES = 16 * SCALE * sizeof(Cell);
                std::memcpy(out1 + x0 * SCALE, buffer1, BYTES);
                if constexpr (SCALE == 3)
                    std::memcpy(out2 + x0 * SCALE, buffer2, BYTES);
            } else {
                const uint64_t bytes = pixels * SCALE * sizeof(Cell);
                std::memcpy(out1 + x0 * SCALE, buffer1, bytes);
                if constexpr (SCALE == 3)
                    std::memcpy(out2 + x0 * SCALE, buffer2, bytes);
            }
        } else {
            for (uint64_t j = 0; j < pixels; ++j)
                direct(x0 + j);
        }
    }

    if constexpr (!LINEAR) {
        // Aspect correction: the further lines repeat the last scaled one whole.
        const uint8_t* last = r.output_pos + (SCALE - 1) * pitch;
        for (uint64_t y = SCALE; y < lines; ++y)
            std::memcpy(r.output_pos + y * pitch, last, width * SCALE * sizeof(Cell));
    }
    RENDER_AppendOutputLines(lines, true);
}

// The BlockScalerLineFn of one scaler, depth and form.
template <typename Cell, int SCALE, bool LINEAR, typename Step> void SCALER_BlockLine()
{
    RenderState& r = render_state;
    uint64_t row = r.out_line;
    if (row == 0) {
        // The first line was just stored; the line below it was not, unless
        // there is none.
        r.out_line = 1;
        if (r.source_height != 1)
            return;
        row = 1;
    } else {
        SCALER_BlockRow<Cell, SCALE, LINEAR, Step>(row);
        ++row;
        r.out_line = row;
        if (row != r.source_height)
            return;
    }
    // The last line was stored: its row is handled at once, over the border row.
    SCALER_BlockRow<Cell, SCALE, LINEAR, Step>(row);
    r.out_line = row + 1;
}
