// render/scalers/sai_mix.h -- what the SaI rules share: the channel-wise
// averages of two and of four cells per output depth, and the vote of a pair
// of cells between two colours.
#pragma once

#include <cstdint>

// Red-and-blue and green masks of a cell at an output depth (15: 5-5-5 with
// bit 15 unused, 16: 5-6-5, 32: 8-8-8 with bits 24-31 unused). A mix keeps
// only the bits under these masks.
template <int DEPTH> struct SaiMasks;
template <> struct SaiMasks<15> {
    static constexpr uint32_t RED_BLUE = 0x7C1F, GREEN = 0x03E0;
};
template <> struct SaiMasks<16> {
    static constexpr uint32_t RED_BLUE = 0xF81F, GREEN = 0x07E0;
};
template <> struct SaiMasks<32> {
    static constexpr uint32_t RED_BLUE = 0xFF00FF, GREEN = 0x00FF00;
};

// The average of two cells, each channel rounded down. Red and blue are summed
// under one mask with room between them for the carry, in 32-bit arithmetic.
template <int DEPTH> [[gnu::always_inline]] inline uint32_t SCALER_SaiMix2(uint32_t a, uint32_t b)
{
    constexpr uint32_t RB = SaiMasks<DEPTH>::RED_BLUE, G = SaiMasks<DEPTH>::GREEN;
    return ((((a & RB) + (b & RB)) >> 1) & RB) | ((((a & G) + (b & G)) >> 1) & G);
}

// A cell mixed with itself: its colour fields, the bits outside cleared.
template <int DEPTH> [[gnu::always_inline]] inline uint32_t SCALER_SaiMixSelf(uint32_t a)
{
    return a & (SaiMasks<DEPTH>::RED_BLUE | SaiMasks<DEPTH>::GREEN);
}

// The average of four cells, each channel rounded down; with repeated
// arguments a weighted mix (three parts a to one part d). Four 32-bit
// red-and-blue parts need 26 bits.
template <int DEPTH>
[[gnu::always_inline]] inline uint32_t SCALER_SaiMix4(
    uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    constexpr uint32_t RB = SaiMasks<DEPTH>::RED_BLUE, G = SaiMasks<DEPTH>::GREEN;
    const uint32_t rb = (a & RB) + (b & RB) + (c & RB) + (d & RB);
    const uint32_t g = (a & G) + (b & G) + (c & G) + (d & G);
    return ((rb >> 2) & RB) | ((g >> 2) & G);
}

// [y][x]: x cells of the pair equal the first colour, y others equal the
// second; (1 when x <= 1) - (1 when y <= 1). x + y above 2 cannot occur.
inline constexpr int32_t scaler_sai_vote_table[3][3] = {{0, 0, -1}, {0, 0, -1}, {1, 1, 0}};

// -1 when p and q both equal first, +1 when both equal second (and not
// first), else 0. Cells compare whole.
template <typename Cell>
[[gnu::always_inline]] inline int32_t SCALER_SaiVote(Cell first, Cell second, Cell p, Cell q)
{
    const int x = int(p == first) + int(q == first);
    const int y = int(p != first && p == second) + int(q != first && q == second);
    return scaler_sai_vote_table[y][x];
}
