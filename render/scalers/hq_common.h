// render/scalers/hq_common.h -- what the hq2x and hq3x kernels share: the
// RGB565-to-YUV table, the colour test, the neighbourhood pattern and the blends.
#pragma once

// A kernel looks at one scaler-cache pixel w5 and its eight neighbours, numbered
// row by row:
//
//     w1 w2 w3
//     w4 w5 w6
//     w7 w8 w9
//
// The cache holds lines of 800 pixels at either depth, so w2 and w8 are 800
// pixels before and after the centre. Each neighbour is compared with the centre
// in a YUV space (luminance and two colour differences) and the eight answers
// form the pattern byte; the rules that map a pattern to output pixels are copies
// of w5 or fixed-weight blends of w5 with neighbours.
//
// Pixels: 16-bit cells are RGB565 (red 11-15, green 5-10, blue 0-4), also in a
// cache of 15-bit output, which the hq scalers read with the 16-bit layout.
// 32-bit cells hold red 16-23, green 8-15, blue 0-7; bits 24-31 are no colour:
// the colour test ignores them, a copy of w5 keeps them and a blend clears them.

#include <concepts>
#include <cstdint>
#include <emmintrin.h>

template <typename Pixel>
concept HqPixel = std::same_as<Pixel, uint16_t> || std::same_as<Pixel, uint32_t>;

// Distance in pixels between vertically adjacent cells of the scaler cache.
constexpr int HQ_CACHE_LINE_PIXELS = 800;

// ---- YUV table ----------------------------------------------------------------

// 65536 packed YUV words indexed by an RGB565 value: Y in bits 16-23 (0..187),
// U in bits 8-15 (66..190, always even), V in bits 0-7 (66..191), bits 24-31
// zero. Null until the first kernel call builds it; then it stays for the life of
// the process and is never changed again.
extern const uint32_t* scaler_yuv_table;

// Fills the table and publishes it in scaler_yuv_table. The storage is a static
// array, so the build cannot fail; the kernels call it while the pointer is null.
void SCALER_HqBuildYuvTable();

// Index of a cache pixel into the table: a 16-bit cell is its own index, a 32-bit
// cell is reduced to the top 5, 6 and 5 bits of red, green and blue, so 32-bit
// pixels are compared at RGB565 precision.
constexpr uint32_t SCALER_HqYuvIndex(uint16_t pixel)
{
    return pixel;
}
constexpr uint32_t SCALER_HqYuvIndex(uint32_t pixel)
{
    return ((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F);
}

// The YUV word of a cache pixel. The table must have been built.
template <HqPixel Pixel> inline uint32_t SCALER_HqYuvOf(Pixel pixel)
{
    return scaler_yuv_table[SCALER_HqYuvIndex(pixel)];
}

// ---- Colour test --------------------------------------------------------------

// 1 when two packed YUV words count as different colours: the Y fields more than
// 48 apart, the U fields more than 7 or the V fields more than 6. The fields are
// compared where they stand in the word; the answer does not depend on the order
// of the two words, and a word never differs from itself. All three fields are
// tested without branching: on pictures with many unlike neighbours the early
// way out of a Y test costs more in mispredicted branches than it saves.
[[gnu::always_inline]] inline int SCALER_YuvDiffers32(uint32_t first, uint32_t second)
{
    // |d| > limit as one unsigned comparison: d + limit lies outside 0..2 limit.
    const uint32_t dy = (first & 0xFF0000) - (second & 0xFF0000) + 0x300000;
    const uint32_t du = (first & 0x00FF00) - (second & 0x00FF00) + 0x700;
    const uint32_t dv = (first & 0x0000FF) - (second & 0x0000FF) + 6;
    return int(dy > 0x600000) | int(du > 0xE00) | int(dv > 12);
}

// ---- Neighbourhood and pattern ------------------------------------------------

// Pattern bit of each neighbour: w1 0x01, w2 0x02, w3 0x04, w4 0x08, w6 0x10,
// w7 0x20, w8 0x40, w9 0x80. HQ_NEIGHBOUR_OF_BIT[i] is the neighbour of bit i.
constexpr int HQ_NEIGHBOUR_OF_BIT[8] = {1, 2, 3, 4, 6, 7, 8, 9};

// Reads w1..w9 around the centre into w[1]..w[9] (w[0] is left alone).
template <HqPixel Pixel>
[[gnu::always_inline]] inline void SCALER_HqLoadNeighbourhood(const Pixel* centre, Pixel* w)
{
    constexpr int L = HQ_CACHE_LINE_PIXELS;
    w[1] = centre[-L - 1];
    w[2] = centre[-L];
    w[3] = centre[-L + 1];
    w[4] = centre[-1];
    w[5] = centre[0];
    w[6] = centre[1];
    w[7] = centre[L - 1];
    w[8] = centre[L];
    w[9] = centre[L + 1];
}

// The YUV words of the nine pixels around a cache pixel into yuv[1]..yuv[9].
// 32-bit pixels are reduced to their table index four at a time; the loads read
// the nine cells and nothing else (w1 w2 and w8 w9 are adjacent pairs).
[[gnu::always_inline]] inline void SCALER_HqLoadYuv(
    const uint16_t* centre, const uint32_t* table, uint32_t* yuv)
{
    constexpr int L = HQ_CACHE_LINE_PIXELS;
    yuv[1] = table[centre[-L - 1]];
    yuv[2] = table[centre[-L]];
    yuv[3] = table[centre[-L + 1]];
    yuv[4] = table[centre[-1]];
    yuv[5] = table[centre[0]];
    yuv[6] = table[centre[1]];
    yuv[7] = table[centre[L - 1]];
    yuv[8] = table[centre[L]];
    yuv[9] = table[centre[L + 1]];
}
[[gnu::always_inline]] inline void SCALER_HqLoadYuv(
    const uint32_t* centre, const uint32_t* table, uint32_t* yuv)
{
    constexpr int L = HQ_CACHE_LINE_PIXELS;
    auto cell = [&](int offset) { return _mm_cvtsi32_si128(int(centre[offset])); };
    auto pair = [&](int offset) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + offset));
    };
    const __m128i above
        = _mm_unpacklo_epi64(pair(-L - 1), _mm_unpacklo_epi32(cell(-L + 1), cell(-1)));
    const __m128i below = _mm_unpacklo_epi64(_mm_unpacklo_epi32(cell(1), cell(L - 1)), pair(L));
    auto reduce = [](__m128i c) {
        const __m128i r = _mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800));
        const __m128i g = _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07E0));
        const __m128i b = _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001F));
        return _mm_or_si128(_mm_or_si128(r, g), b);
    };
    alignas(16) uint32_t index[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), reduce(above));
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 4), reduce(below));
#pragma GCC unroll 8
    for (int bit = 0; bit < 8; ++bit)
        yuv[HQ_NEIGHBOUR_OF_BIT[bit]] = table[index[bit]];
    yuv[5] = table[SCALER_HqYuvIndex(centre[0])];
}

// The pattern from the nine YUV words: the colour test of the centre against
// each neighbour, made for all eight at once. The byte fields of a table word
// are the Y, U and V fields themselves, so the absolute difference of each
// field is the larger of the two saturated differences, and a field is over
// its limit exactly when subtracting the limit with saturation leaves it
// non-zero; bits 24-31 of a table word are zero in both words.
[[gnu::always_inline]] inline uint8_t SCALER_HqPatternOf(const uint32_t* yuv)
{
    const __m128i first = _mm_setr_epi32(int(yuv[1]), int(yuv[2]), int(yuv[3]), int(yuv[4]));
    const __m128i last = _mm_setr_epi32(int(yuv[6]), int(yuv[7]), int(yuv[8]), int(yuv[9]));
    const __m128i centre = _mm_set1_epi32(int(yuv[5]));
    const __m128i limits = _mm_set1_epi32(0x00300706);
    const __m128i zero = _mm_setzero_si128();
    auto similar = [&](__m128i n) {
        const __m128i d = _mm_or_si128(_mm_subs_epu8(n, centre), _mm_subs_epu8(centre, n));
        return _mm_cmpeq_epi32(_mm_subs_epu8(d, limits), zero);
    };
    const __m128i words = _mm_packs_epi32(similar(first), similar(last));
    return uint8_t(~_mm_movemask_epi8(_mm_packs_epi16(words, zero)));
}

// The pattern byte of the neighbourhood around a cache pixel; builds the table
// on first use like every kernel.
template <HqPixel Pixel> uint8_t SCALER_HqPattern(const Pixel* centre)
{
    if (scaler_yuv_table == nullptr) [[unlikely]]
        SCALER_HqBuildYuvTable();
    uint32_t yuv[10];
    SCALER_HqLoadYuv(centre, scaler_yuv_table, yuv);
    return SCALER_HqPatternOf(yuv);
}

// ---- Blends -------------------------------------------------------------------

// Red and blue travel together in one lane, green in the other. Each lane is
// masked, weighted, summed in 32 bits, shifted by log2 of the weights' sum and
// masked again: every colour field of the result is the truncated weighted mean
// of that field, and the fields never carry into each other.
template <HqPixel Pixel> struct HqLaneMasks;
template <> struct HqLaneMasks<uint16_t> {
    static constexpr uint32_t RED_BLUE = 0xF81F;
    static constexpr uint32_t GREEN = 0x07E0;
};
template <> struct HqLaneMasks<uint32_t> {
    static constexpr uint32_t RED_BLUE = 0xFF00FF;
    static constexpr uint32_t GREEN = 0x00FF00;
};

template <uint32_t FA, uint32_t FB, uint32_t FC, unsigned SHIFT, HqPixel Pixel>
[[gnu::always_inline]] constexpr Pixel SCALER_HqBlend(Pixel a, Pixel b, Pixel c)
{
    static_assert(FA + FB + FC == 1u << SHIFT, "the weights add up to the divisor");
    constexpr uint32_t M1 = HqLaneMasks<Pixel>::RED_BLUE;
    constexpr uint32_t M2 = HqLaneMasks<Pixel>::GREEN;
    const uint32_t wa = a, wb = b, wc = c;
    const uint32_t rb = FA * (wa & M1) + FB * (wb & M1) + FC * (wc & M1);
    const uint32_t g = FA * (wa & M2) + FB * (wb & M2) + FC * (wc & M2);
    return Pixel(((rb >> SHIFT) & M1) | ((g >> SHIFT) & M2));
}

// The blend forms, named by their weights in operand order: SCALER_Mix521(a, b, c)
// is (5a + 2b + c) / 8 per field.
template <HqPixel Pixel> [[gnu::always_inline]] constexpr Pixel SCALER_Mix11(Pixel a, Pixel b)
{
    return SCALER_HqBlend<1, 1, 0, 1>(a, b, b);
}
template <HqPixel Pixel> [[gnu::always_inline]] constexpr Pixel SCALER_Mix31(Pixel a, Pixel b)
{
    return SCALER_HqBlend<3, 1, 0, 2>(a, b, b);
}
template <HqPixel Pixel> [[gnu::always_inline]] constexpr Pixel SCALER_Mix71(Pixel a, Pixel b)
{
    return SCALER_HqBlend<7, 1, 0, 3>(a, b, b);
}
template <HqPixel Pixel>
[[gnu::always_inline]] constexpr Pixel SCALER_Mix211(Pixel a, Pixel b, Pixel c)
{
    return SCALER_HqBlend<2, 1, 1, 2>(a, b, c);
}
template <HqPixel Pixel>
[[gnu::always_inline]] constexpr Pixel SCALER_Mix521(Pixel a, Pixel b, Pixel c)
{
    return SCALER_HqBlend<5, 2, 1, 3>(a, b, c);
}
template <HqPixel Pixel>
[[gnu::always_inline]] constexpr Pixel SCALER_Mix611(Pixel a, Pixel b, Pixel c)
{
    return SCALER_HqBlend<6, 1, 1, 3>(a, b, c);
}
template <HqPixel Pixel>
[[gnu::always_inline]] constexpr Pixel SCALER_Mix233(Pixel a, Pixel b, Pixel c)
{
    return SCALER_HqBlend<2, 3, 3, 3>(a, b, c);
}
template <HqPixel Pixel>
[[gnu::always_inline]] constexpr Pixel SCALER_Mix277(Pixel a, Pixel b, Pixel c)
{
    return SCALER_HqBlend<2, 7, 7, 4>(a, b, c);
}
template <HqPixel Pixel>
[[gnu::always_inline]] constexpr Pixel SCALER_Mix1411(Pixel a, Pixel b, Pixel c)
{
    return SCALER_HqBlend<14, 1, 1, 4>(a, b, c);
}
