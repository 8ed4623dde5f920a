// render/line_scaler.h -- the one line skeleton of every simple scaler, over
// the set's pixel rule and scale, the source kind, the output depth and the
// output kind, and the tables of its members. Included only by the files that
// define the simple sets.
//
// A line is compared with its cache line in 8-byte units (4 bytes for frames
// whose palette changed). Where a unit differs, a stretch of up to 32 pixels
// from there is stored into the cache, converted and written; unchanged
// pixels are never written, so the output keeps them from earlier frames.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/pixel_formats.h"
#include "render/render_state.h"
#include "render/scaler_tables.h"

enum class PixelRule { NORMAL, TV, SCAN, RGB };

// Masks of the output formats: the two field groups dimmed at once, and the
// single colour fields.
template <ScalerOutputDepth O> struct RuleMasks;
template <> struct RuleMasks<OUT_15BIT> {
    static constexpr uint32_t GROUP_A = 0x7C1F, GROUP_B = 0x3E0;
    static constexpr uint32_t RED = 0x7C00, GREEN = 0x3E0, BLUE = 0x1F;
};
template <> struct RuleMasks<OUT_16BIT> {
    static constexpr uint32_t GROUP_A = 0xF81F, GROUP_B = 0x7E0;
    static constexpr uint32_t RED = 0xF800, GREEN = 0x7E0, BLUE = 0x1F;
};
template <> struct RuleMasks<OUT_32BIT> {
    static constexpr uint32_t GROUP_A = 0xFF00FF, GROUP_B = 0xFF00;
    static constexpr uint32_t RED = 0xFF0000, GREEN = 0xFF00, BLUE = 0xFF;
};

// Every colour field times 5/8 (shift 3) or 5/16 (shift 4), rounded down;
// bits outside the fields are cleared.
template <ScalerOutputDepth O, int SHIFT> constexpr uint32_t RENDER_DimPixel(uint32_t c)
{
    using M = RuleMasks<O>;
    return ((((c & M::GROUP_A) * 5) >> SHIFT) & M::GROUP_A)
        | ((((c & M::GROUP_B) * 5) >> SHIFT) & M::GROUP_B);
}

// The output pixel at (line, column) of the X x Y block of converted pixel c.
template <PixelRule R, int X, ScalerOutputDepth O>
constexpr OutputPixel<O> RENDER_RulePixel(int line, int column, OutputPixel<O> c)
{
    using Out = OutputPixel<O>;
    if constexpr (R == PixelRule::NORMAL) {
        return c;
    } else if constexpr (R == PixelRule::SCAN) {
        return line == 0 ? c : Out(0);
    } else if constexpr (R == PixelRule::TV) {
        return line == 0 ? c
            : line == 1  ? Out(RENDER_DimPixel<O, 3>(c))
                         : Out(RENDER_DimPixel<O, 4>(c));
    } else {
        using M = RuleMasks<O>;
        const Out r = Out(c & M::RED), g = Out(c & M::GREEN), b = Out(c & M::BLUE);
        if constexpr (X == 2) {
            // R G
            // B C
            constexpr int SHAPE[2][2] = {{0, 1}, {2, 3}};
            const Out v[4] = {r, g, b, c};
            return v[SHAPE[line][column]];
        } else {
            // C G B
            // G R C
            // C B R
            constexpr int SHAPE[3][3] = {{3, 1, 2}, {1, 0, 3}, {3, 2, 0}};
            const Out v[4] = {r, g, b, c};
            return v[SHAPE[line][column]];
        }
    }
}

template <PixelRule R, int X, int Y, ScalerSourceKind S, ScalerOutputDepth O, bool LINEAR>
void RENDER_ScaleLine(const uint8_t* line)
{
    using Src = SourcePixel<S>;
    using Out = OutputPixel<O>;
    constexpr bool PALETTE = S == SRC_8BIT_PALETTE;
    constexpr uint64_t UNIT_BYTES = PALETTE ? 4 : 8;
    constexpr uint64_t UNIT_PIXELS = UNIT_BYTES / sizeof(Src);
    constexpr uint64_t STRETCH = 32;
    constexpr uint64_t OUT_STEP = X * sizeof(Out); // output bytes per source pixel

    RenderState& r = render_state;
    uint8_t* cache = r.cache_pos;
    r.cache_pos += r.cache_pitch;
    const uint8_t* src = line;
    uint8_t* out = r.output_pos;
    const uint64_t pitch = r.output_pitch;
    uint64_t remaining = r.src.width;
    bool changed = false;

    while (remaining > 0) {
        bool differs;
        uint64_t pixels = UNIT_PIXELS;
        if (remaining >= UNIT_PIXELS) {
            if constexpr (PALETTE)
                differs = RENDER_Load<uint32_t>(src) != RENDER_Load<uint32_t>(cache)
                    || (r.modified[src[0]] | r.modified[src[1]] | r.modified[src[2]]
                        | r.modified[src[3]]);
            else
                differs = RENDER_Load<uint64_t>(src) != RENDER_Load<uint64_t>(cache);
        } else {
            // The last, partial unit: only the line's own bytes.
            pixels = remaining;
            differs = std::memcmp(src, cache, pixels * sizeof(Src)) != 0;
            if constexpr (PALETTE)
                for (uint64_t i = 0; i < pixels; ++i)
                    differs |= r.modified[src[i]] != 0;
        }
        if (!differs) {
            src += pixels * sizeof(Src);
            cache += pixels * sizeof(Src);
            out += pixels * OUT_STEP;
            remaining -= pixels;
            continue;
        }
        const uint64_t n = remaining < STRETCH ? remaining : STRETCH;
        for (uint64_t i = 0; i < n; ++i) {
            const Src p = RENDER_Load<Src>(src + i * sizeof(Src));
            RENDER_Store<Src>(cache + i * sizeof(Src), p);
            const Out c = RENDER_ConvertPixel<S, O>(p);
            for (int x = 0; x < X; ++x)
                RENDER_Store<Out>(
                    out + i * OUT_STEP + x * sizeof(Out), RENDER_RulePixel<R, X, O>(0, x, c));
            for (int y = 1; y < Y; ++y) {
                uint8_t* to = LINEAR
                    ? scaler_write_buffer + (y - 1) * SCALER_WRITE_BUFFER_LINE * sizeof(Out)
                    : out + y * pitch;
                for (int x = 0; x < X; ++x)
                    RENDER_Store<Out>(
                        to + i * OUT_STEP + x * sizeof(Out), RENDER_RulePixel<R, X, O>(y, x, c));
            }
        }
        if constexpr (LINEAR) {
            // Mapped pixel buffers are only written, so the lower lines are put
            // together aside and copied whole.
            for (int y = 1; y < Y; ++y)
                std::memcpy(out + y * pitch,
                    scaler_write_buffer + (y - 1) * SCALER_WRITE_BUFFER_LINE * sizeof(Out),
                    n * OUT_STEP);
        }
        src += n * sizeof(Src);
        cache += n * sizeof(Src);
        out += n * OUT_STEP;
        remaining -= n;
        changed = true;
    }

    uint64_t count = Y;
    if constexpr (!LINEAR) {
        count = render_line_heights[r.out_line++];
        if (changed && count > uint64_t(Y)) {
            // Aspect correction: the further lines repeat the last one whole.
            const uint8_t* last = r.output_pos + (Y - 1) * pitch;
            const uint64_t bytes = r.src.width * OUT_STEP;
            for (uint64_t y = Y; y < count; ++y)
                std::memcpy(r.output_pos + y * pitch, last, bytes);
        }
    }
    RENDER_AppendOutputLines(count, changed);
}

// One half of a simple set. A rule that looks at no colour field serves 16-bit
// output with its 15-bit members: 8-bit sources then take the same 16-bit
// lookup values, and 16 -> 16 copies as 15 -> 15 does.
template <PixelRule R, int X, int Y, bool LINEAR> constexpr LineScalerTable RENDER_SimpleHalf()
{
    constexpr bool SHARED_16 = R == PixelRule::NORMAL || R == PixelRule::SCAN;
    constexpr ScalerOutputDepth AS_16 = SHARED_16 ? OUT_15BIT : OUT_16BIT;
    LineScalerTable t {};
    if constexpr (R == PixelRule::NORMAL) {
        t[SRC_8BIT][OUT_8BIT] = RENDER_ScaleLine<R, X, Y, SRC_8BIT, OUT_8BIT, LINEAR>;
        // 8-bit outputs take palette changes through the host palette.
        t[SRC_8BIT_PALETTE][OUT_8BIT] = t[SRC_8BIT][OUT_8BIT];
    }
    t[SRC_8BIT][OUT_15BIT] = RENDER_ScaleLine<R, X, Y, SRC_8BIT, OUT_15BIT, LINEAR>;
    t[SRC_8BIT][OUT_16BIT] = RENDER_ScaleLine<R, X, Y, SRC_8BIT, AS_16, LINEAR>;
    t[SRC_8BIT][OUT_32BIT] = RENDER_ScaleLine<R, X, Y, SRC_8BIT, OUT_32BIT, LINEAR>;
    t[SRC_15BIT][OUT_15BIT] = RENDER_ScaleLine<R, X, Y, SRC_15BIT, OUT_15BIT, LINEAR>;
    t[SRC_15BIT][OUT_16BIT] = RENDER_ScaleLine<R, X, Y, SRC_15BIT, OUT_16BIT, LINEAR>;
    t[SRC_15BIT][OUT_32BIT] = RENDER_ScaleLine<R, X, Y, SRC_15BIT, OUT_32BIT, LINEAR>;
    t[SRC_16BIT][OUT_15BIT] = RENDER_ScaleLine<R, X, Y, SRC_16BIT, OUT_15BIT, LINEAR>;
    t[SRC_16BIT][OUT_16BIT] = RENDER_ScaleLine < R, X, Y, SHARED_16 ? SRC_15BIT : SRC_16BIT, AS_16,
    LINEAR > ;
    t[SRC_16BIT][OUT_32BIT] = RENDER_ScaleLine<R, X, Y, SRC_16BIT, OUT_32BIT, LINEAR>;
    t[SRC_32BIT][OUT_15BIT] = RENDER_ScaleLine<R, X, Y, SRC_32BIT, OUT_15BIT, LINEAR>;
    t[SRC_32BIT][OUT_16BIT] = RENDER_ScaleLine<R, X, Y, SRC_32BIT, OUT_16BIT, LINEAR>;
    t[SRC_32BIT][OUT_32BIT] = RENDER_ScaleLine<R, X, Y, SRC_32BIT, OUT_32BIT, LINEAR>;
    t[SRC_8BIT_PALETTE][OUT_15BIT] = RENDER_ScaleLine<R, X, Y, SRC_8BIT_PALETTE, OUT_15BIT, LINEAR>;
    t[SRC_8BIT_PALETTE][OUT_16BIT] = RENDER_ScaleLine<R, X, Y, SRC_8BIT_PALETTE, AS_16, LINEAR>;
    t[SRC_8BIT_PALETTE][OUT_32BIT] = RENDER_ScaleLine<R, X, Y, SRC_8BIT_PALETTE, OUT_32BIT, LINEAR>;
    return t;
}

template <PixelRule R, int X, int Y>
constexpr LineScalerSet RENDER_SimpleSet(const char* name, uint32_t flags)
{
    return {
        name, flags, X, Y, RENDER_SimpleHalf<R, X, Y, true>(), RENDER_SimpleHalf<R, X, Y, false>()};
}
