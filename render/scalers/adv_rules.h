// render/scalers/adv_rules.h -- the pixel steps of the AdvMame and AdvInterp
// scalers: the Scale2x and Scale3x edge rules as published by the AdvanceMAME
// project (public description of the algorithm), which copy a neighbour into
// the corners and edges of a pixel's block where an edge runs diagonally, and
// AdvInterp's variant that blends the corner cells with the pixel 5:3.
//
// Neighbourhood of E in the block cache (rows 800 cells apart):
//     A B C
//     D E F
//     G H I
// Output cells: E0 E1 / E2 E3 at 2x, E0 E1 E2 / E3 E4 E5 / E6 E7 E8 at 3x.
// Cells compare by their whole value: palette indices at 8 bits, every bit of
// a 16- or 32-bit cell.
#pragma once

#include <cstdint>

#include "render/render_state.h"

// AdvMame: a corner takes the neighbour as it is.
struct AdvCopyCorner {
    template <typename Cell> static Cell Corner(Cell neighbour, Cell /*pixel*/)
    {
        return neighbour;
    }
};

// AdvInterp: a corner is (5 neighbour + 3 pixel) / 8 in every colour field,
// red and blue under one mask, green under the other, in 32-bit arithmetic
// (the largest sum, 8 x FF00FFh, fits). Bits outside both masks are cleared.
template <uint32_t RED_BLUE, uint32_t GREEN> struct AdvBlendCorner {
    template <typename Cell> static Cell Corner(Cell neighbour, Cell pixel)
    {
        const uint32_t n = neighbour, e = pixel;
        const uint32_t rb = (((n & RED_BLUE) * 5 + (e & RED_BLUE) * 3) >> 3) & RED_BLUE;
        const uint32_t g = (((n & GREEN) * 5 + (e & GREEN) * 3) >> 3) & GREEN;
        return Cell(rb | g);
    }
};
using AdvBlend15 = AdvBlendCorner<0x7C1F, 0x03E0>;
using AdvBlend16 = AdvBlendCorner<0xF81F, 0x07E0>;
using AdvBlend32 = AdvBlendCorner<0xFF00FF, 0xFF00>;

template <typename Cell, int SCALE, typename Corners> struct AdvStep {
    [[gnu::always_inline]] static void Pixel(Cell* row0, Cell* row1, Cell* row2, const Cell* source)
    {
        constexpr int64_t LINE = SCALER_BLOCK_CACHE_PIXELS;
        const Cell b = source[-LINE], h = source[LINE];
        const Cell d = source[-1], e = source[0], f = source[1];
        if (b == h || d == f) {
            // Flat areas and straight lines: the pixel magnified.
            for (int i = 0; i < SCALE; ++i) {
                row0[i] = e;
                row1[i] = e;
                if constexpr (SCALE == 3)
                    row2[i] = e;
            }
            return;
        }
        if constexpr (SCALE == 2) {
            row0[0] = d == b ? Corners::Corner(d, e) : e;
            row0[1] = b == f ? Corners::Corner(f, e) : e;
            row1[0] = d == h ? Corners::Corner(d, e) : e;
            row1[1] = h == f ? Corners::Corner(f, e) : e;
        } else {
            const Cell a = source[-LINE - 1], c = source[-LINE + 1];
            const Cell g = source[LINE - 1], i = source[LINE + 1];
            row0[0] = d == b ? Corners::Corner(d, e) : e;
            row0[1] = (d == b && e != c) || (b == f && e != a) ? b : e;
            row0[2] = b == f ? Corners::Corner(f, e) : e;
            row1[0] = (d == b && e != g) || (d == h && e != a) ? d : e;
            row1[1] = e;
            row1[2] = (b == f && e != i) || (h == f && e != c) ? f : e;
            row2[0] = d == h ? Corners::Corner(d, e) : e;
            row2[1] = (d == h && e != i) || (h == f && e != g) ? h : e;
            row2[2] = h == f ? Corners::Corner(f, e) : e;
        }
    }
};
