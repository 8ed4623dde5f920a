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
#include <immintrin.h>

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

// ---- Code paths ----------------------------------------------------------------

// The instructions the general case of the kernels (a neighbourhood that is not
// uniform) is made with. Baseline needs only SSE2, which every x86-64 processor
// has; Sse41 moves the table indices and words between registers with fewer
// instructions. Both give the same blocks.
enum class HqCodePath : uint8_t { Baseline, Sse41 };

// The best path this processor runs, asked of the processor once.
HqCodePath SCALER_HqBestCodePath();

// The path the kernels take: the best one from start-up on. Set it only while no
// kernel runs (the tests run each path on its own).
extern HqCodePath scaler_hq_code_path;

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

// Offset in cells of neighbour wk (k = 1..9) from the centre.
constexpr int HqOffset(int k)
{
    return ((k - 1) / 3 - 1) * HQ_CACHE_LINE_PIXELS + (k - 1) % 3 - 1;
}

// Reads w1..w9 around the centre into w[1]..w[9] (w[0] is left alone).
template <HqPixel Pixel>
[[gnu::always_inline]] inline void SCALER_HqLoadNeighbourhood(const Pixel* centre, Pixel* w)
{
#pragma GCC unroll 9
    for (int k = 1; k <= 9; ++k)
        w[k] = centre[HqOffset(k)];
}

// The eight neighbours of a centre as the exact-equality test and the table
// indices of the pattern need them. 32-bit cells are held in two vector
// registers in the order of their pattern bits, so that the test and the
// reduction to table indices are made four at a time, and the general case of a
// kernel takes them over in the registers; the loads read the nine cells and
// nothing else (w1 w2 and w8 w9 are adjacent pairs).
template <HqPixel Pixel> struct HqNeighbours;

template <> struct HqNeighbours<uint32_t> {
    __m128i first, last; // w1 w2 w3 w4, w6 w7 w8 w9

    [[gnu::always_inline]] static HqNeighbours Load(const uint32_t* centre)
    {
        constexpr int L = HQ_CACHE_LINE_PIXELS;
        auto cell = [&](int offset) { return _mm_cvtsi32_si128(int(centre[offset])); };
        auto pair = [&](int offset) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + offset));
        };
        return {_mm_unpacklo_epi64(pair(-L - 1), _mm_unpacklo_epi32(cell(-L + 1), cell(-1))),
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(cell(1), cell(L - 1)), pair(L))};
    }

    // True when all eight equal the centre in every bit.
    [[gnu::always_inline]] bool AllEqual(uint32_t centre) const
    {
        const __m128i c = _mm_set1_epi32(int(centre));
        const __m128i equal = _mm_and_si128(_mm_cmpeq_epi32(first, c), _mm_cmpeq_epi32(last, c));
        return _mm_movemask_epi8(equal) == 0xFFFF;
    }

    // True when the row above and the row below are each one colour in every
    // bit: w1 w2 w3 alike, w7 w8 w9 alike (w4 and w6 are the caller's test).
    [[gnu::always_inline]] bool OuterRowsUniform() const
    {
        auto cells = [&](int i0, int i1, int i2, int i3) {
            return _mm_castps_si128(_mm_shuffle_ps(
                _mm_castsi128_ps(first), _mm_castsi128_ps(last), _MM_SHUFFLE(i3, i2, i1, i0)));
        };
        const __m128i outer = _mm_cmpeq_epi32(cells(0, 1, 1, 2), cells(1, 2, 2, 3));
        return _mm_movemask_ps(_mm_castsi128_ps(outer)) == 15;
    }

    // The table index of each neighbour, in bit order.
    [[gnu::always_inline]] void Indices(uint32_t* index) const
    {
        auto reduce = [](__m128i c) {
            const __m128i r = _mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800));
            const __m128i g = _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07E0));
            const __m128i b = _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001F));
            return _mm_or_si128(_mm_or_si128(r, g), b);
        };
        _mm_store_si128(reinterpret_cast<__m128i*>(index), reduce(first));
        _mm_store_si128(reinterpret_cast<__m128i*>(index + 4), reduce(last));
    }
};

// 16-bit cells are their own table indices; they are compared one by one, which
// is done sooner than gathering them into a register first.
template <> struct HqNeighbours<uint16_t> {
    const uint16_t* centre;

    [[gnu::always_inline]] static HqNeighbours Load(const uint16_t* centre) { return {centre}; }

    [[gnu::always_inline]] bool AllEqual(uint16_t c) const
    {
        constexpr int L = HQ_CACHE_LINE_PIXELS;
        return ((centre[-L - 1] ^ c) | (centre[-L] ^ c) | (centre[-L + 1] ^ c) | (centre[-1] ^ c)
                   | (centre[1] ^ c) | (centre[L - 1] ^ c) | (centre[L] ^ c) | (centre[L + 1] ^ c))
            == 0;
    }

    [[gnu::always_inline]] void Indices(uint32_t* index) const
    {
#pragma GCC unroll 8
        for (int bit = 0; bit < 8; ++bit)
            index[bit] = centre[HqOffset(HQ_NEIGHBOUR_OF_BIT[bit])];
    }
};

// The pattern from the centre's YUV word and the neighbours' table indices: the
// colour test of the centre against each neighbour, made for all eight at once.
// The byte fields of a table word are the Y, U and V fields themselves, so the
// absolute difference of each field is the larger of the two saturated
// differences, and a field is over its limit exactly when subtracting the limit
// with saturation leaves it non-zero; bits 24-31 of a table word are zero in
// both words. A neighbour equal to the centre is looked up too; it tests
// similar, so its bit is the one the exact-equality shortcut gives.
struct HqWords {
    __m128i first, last; // the table words of bits 0-3 and 4-7
};

// The colour test on four pairs of table words at once, the test
// SCALER_YuvDiffers32 makes on one pair: all ones in each element whose two
// words are similar.
[[gnu::always_inline]] inline __m128i SCALER_HqSimilarWords(__m128i a, __m128i b)
{
    const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    return _mm_cmpeq_epi32(_mm_subs_epu8(d, _mm_set1_epi32(0x00300706)), _mm_setzero_si128());
}

[[gnu::always_inline]] inline uint8_t SCALER_HqPatternOfWords(uint32_t centre_yuv, HqWords n)
{
    const __m128i centre = _mm_set1_epi32(int(centre_yuv));
    const __m128i similar16 = _mm_packs_epi32(
        SCALER_HqSimilarWords(n.first, centre), SCALER_HqSimilarWords(n.last, centre));
    return uint8_t(~_mm_movemask_epi8(_mm_packs_epi16(similar16, _mm_setzero_si128())));
}

// The four tests between edge neighbours that meet at a corner of the centre,
// made at once round the ring w2 w4 w8 w6: bit 0 is D(w2,w4), bit 1 D(w4,w8),
// bit 2 D(w8,w6) and bit 3 D(w6,w2).
[[gnu::always_inline]] inline unsigned SCALER_HqRingDiffers(HqWords n)
{
    const __m128i ring = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(n.first), _mm_castsi128_ps(n.last), _MM_SHUFFLE(0, 2, 3, 1)));
    const __m128i next = _mm_shuffle_epi32(ring, _MM_SHUFFLE(0, 3, 2, 1));
    return unsigned(~_mm_movemask_ps(_mm_castsi128_ps(SCALER_HqSimilarWords(ring, next)))) & 15;
}

// The neighbours' table words from their table indices, with SSE2 moves and
// unpacks.
[[gnu::always_inline]] inline HqWords SCALER_HqWordsOf(const uint32_t* index, const uint32_t* table)
{
    auto word = [&](int bit) { return _mm_cvtsi32_si128(int(table[index[bit]])); };
    return {_mm_unpacklo_epi64(
                _mm_unpacklo_epi32(word(0), word(1)), _mm_unpacklo_epi32(word(2), word(3))),
        _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(word(4), word(5)), _mm_unpacklo_epi32(word(6), word(7)))};
}

// The eight neighbours' table words for the SSE4.1 path, in bit order: each
// index is taken straight out of its register and each word loaded straight
// into its element, without the moves and unpacks SSE2 needs. (The AVX2 gather
// makes the same loads but measured slower: the pattern that chooses the case
// waits for it.)
[[gnu::target("sse4.1"), gnu::always_inline]] inline __m128i HqWordsOf4Sse41(
    __m128i index, const uint32_t* table)
{
    __m128i words = _mm_cvtsi32_si128(int(table[uint32_t(_mm_cvtsi128_si32(index))]));
    words = _mm_insert_epi32(words, int(table[uint32_t(_mm_extract_epi32(index, 1))]), 1);
    words = _mm_insert_epi32(words, int(table[uint32_t(_mm_extract_epi32(index, 2))]), 2);
    return _mm_insert_epi32(words, int(table[uint32_t(_mm_extract_epi32(index, 3))]), 3);
}
[[gnu::target("sse4.1"), gnu::always_inline]] inline HqWords HqWordsSse41(
    const HqNeighbours<uint32_t>& n, const uint32_t* table)
{
    auto reduce = [](__m128i c) {
        const __m128i r = _mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800));
        const __m128i g = _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07E0));
        const __m128i b = _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001F));
        return _mm_or_si128(_mm_or_si128(r, g), b);
    };
    return {HqWordsOf4Sse41(reduce(n.first), table), HqWordsOf4Sse41(reduce(n.last), table)};
}
template <int B0, int B1, int B2, int B3>
[[gnu::target("sse4.1"), gnu::always_inline]] inline __m128i HqWordsOf4Sse41(
    const uint16_t* centre, const uint32_t* table)
{
    auto word = [&](int bit) { return int(table[centre[HqOffset(HQ_NEIGHBOUR_OF_BIT[bit])]]); };
    __m128i words = _mm_cvtsi32_si128(word(B0));
    words = _mm_insert_epi32(words, word(B1), 1);
    words = _mm_insert_epi32(words, word(B2), 2);
    return _mm_insert_epi32(words, word(B3), 3);
}
[[gnu::target("sse4.1"), gnu::always_inline]] inline HqWords HqWordsSse41(
    const HqNeighbours<uint16_t>& n, const uint32_t* table)
{
    return {
        HqWordsOf4Sse41<0, 1, 2, 3>(n.centre, table), HqWordsOf4Sse41<4, 5, 6, 7>(n.centre, table)};
}

// The pattern byte of the neighbourhood around a cache pixel, as the kernels
// form it on the path they take; builds the table on first use like every
// kernel.
template <HqPixel Pixel>
[[gnu::target("sse4.1"), gnu::noinline]] uint8_t HqPatternSse41(const Pixel* centre)
{
    return SCALER_HqPatternOfWords(SCALER_HqYuvOf(centre[0]),
        HqWordsSse41(HqNeighbours<Pixel>::Load(centre), scaler_yuv_table));
}
template <HqPixel Pixel> uint8_t SCALER_HqPattern(const Pixel* centre)
{
    if (scaler_yuv_table == nullptr) [[unlikely]]
        SCALER_HqBuildYuvTable();
    if (scaler_hq_code_path == HqCodePath::Sse41)
        return HqPatternSse41(centre);
    alignas(16) uint32_t index[8];
    HqNeighbours<Pixel>::Load(centre).Indices(index);
    return SCALER_HqPatternOfWords(
        SCALER_HqYuvOf(centre[0]), SCALER_HqWordsOf(index, scaler_yuv_table));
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
