// render/scalers/sai_frame.h -- the line function of the SaI scalers: the
// block frame's rows, run two source lines behind the cache-copy functions,
// since the SaI rules read two rows below the pixel. Included only by the
// files that define the SaI scalers.
#pragma once

#include <cstdint>

#include "render/render_state.h"
#include "render/scalers/block_frame.h"

// The call after line y was stored handles row y - 1 (source line y - 2), so
// that rows y and y + 1 below it hold this frame's lines; the first two calls
// only prime. The call after the last line handles every row left, the lowest
// over the border rows. Ahead of the first changed line the pipeline leaves
// out_line one row further back to match (RENDER_CompareLine).
template <typename Cell, bool LINEAR, typename Step> void SCALER_SaiLine()
{
    static_assert(SCALER_StepReach<Step>() == 2);
    RenderState& r = render_state;
    const uint64_t stored = r.in_line; // the last stored line is in row `stored`
    const uint64_t last = stored >= r.source_height ? r.source_height : stored < 2 ? 0 : stored - 2;
    uint64_t row = r.out_line ? r.out_line : 1;
    for (; row <= last; ++row)
        SCALER_BlockRow<Cell, 2, LINEAR, Step>(row);
    r.out_line = row;
}
