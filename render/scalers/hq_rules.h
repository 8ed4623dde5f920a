// render/scalers/hq_rules.h -- the rule tables of the hq scalers and the kernel
// they compile into.
//
// The published hq2x and hq3x rules are given for one corner pixel (and, for
// hq3x, one edge pixel) of the output block as a 16x16 grid of rule codes over
// the 256 patterns; the other block pixels follow by the symmetries of the
// square, each exchanging neighbours and their pattern bits alike. Here the grids
// and their legends are data; at compile time they are expanded into one rule per
// pattern and block pixel, and the kernel template turns those into a 256-way
// switch whose every case is straight-line code: the pair tests its rules name,
// each made once, then one copy or blend per block pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "render/scalers/hq_common.h"

// ---- Rules --------------------------------------------------------------------

enum class HqOp : uint8_t {
    Copy, // w5 unchanged, all bits
    Mix11,
    Mix31,
    Mix71,
    Mix211,
    Mix521,
    Mix611,
    Mix233,
    Mix277,
    Mix1411,
};

// A copy of w5 or one blend; a, b, c are neighbour numbers (1..9) in the blend's
// operand order (0 where the form has fewer operands).
struct HqFormula {
    HqOp op = HqOp::Copy;
    uint8_t a = 5, b = 0, c = 0;
};

// The rule of one block pixel for one pattern. With pair_a 0 it is if_similar
// alone; otherwise "if D(w pair_a, w pair_b) then if_differ else if_similar",
// D being the colour test between the two neighbours.
struct HqRule {
    uint8_t pair_a = 0, pair_b = 0;
    HqFormula if_differ, if_similar;
};

constexpr HqFormula HQ_W5 {};
constexpr HqFormula HqMix(HqOp op, int a, int b, int c = 0)
{
    return {op, uint8_t(a), uint8_t(b), uint8_t(c)};
}
constexpr HqRule HqAlways(HqFormula formula)
{
    return {0, 0, formula, formula};
}
constexpr HqRule HqIfDiffer(int a, int b, HqFormula if_differ, HqFormula if_similar)
{
    return {uint8_t(a), uint8_t(b), if_differ, if_similar};
}

// The only pairs the rules test are the edge neighbours that meet at a corner of
// the centre. The colour test takes w4 first for w2/w4, w2 for w2/w6, w8 for
// w4/w8 and w6 for w6/w8; it is symmetric, so the order only fixes the code.
constexpr int HQ_PAIR_FIRST[4] = {4, 2, 8, 6};
constexpr int HQ_PAIR_SECOND[4] = {2, 6, 4, 8};

constexpr int HqPairIndex(int a, int b)
{
    for (int k = 0; k < 4; ++k) {
        if ((a == HQ_PAIR_FIRST[k] && b == HQ_PAIR_SECOND[k])
            || (b == HQ_PAIR_FIRST[k] && a == HQ_PAIR_SECOND[k]))
            return k;
    }
    throw "an hq rule tests a pair that is not two edge neighbours meeting at a corner";
}

// One grid of rule codes: rows[high digit][low digit] is the code of a pattern;
// the legend gives each code's rule (the list ends at the first code 0).
struct HqLegendEntry {
    char code = 0;
    HqRule rule;
};
struct HqGrid {
    const char* rows[16];
    HqLegendEntry legend[16];
};

constexpr HqRule HqGridRule(const HqGrid& grid, unsigned pattern)
{
    const char code = grid.rows[pattern >> 4][pattern & 15];
    for (const HqLegendEntry& entry : grid.legend) {
        if (entry.code == code)
            return entry.rule;
    }
    throw "an hq rule grid holds a code its legend lacks";
}

// ---- Symmetries of the square -------------------------------------------------

// neighbour[k] is the neighbour that wk becomes; every map used is its own
// inverse.
struct HqSymmetry {
    uint8_t neighbour[10];
};
constexpr HqSymmetry HQ_IDENTITY = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
constexpr HqSymmetry HQ_MIRROR_LEFT_RIGHT = {{0, 3, 2, 1, 6, 5, 4, 9, 8, 7}};
constexpr HqSymmetry HQ_MIRROR_TOP_BOTTOM = {{0, 7, 8, 9, 4, 5, 6, 1, 2, 3}};
constexpr HqSymmetry HQ_HALF_TURN = {{0, 9, 8, 7, 6, 5, 4, 3, 2, 1}};
constexpr HqSymmetry HQ_MIRROR_DIAGONAL = {{0, 1, 4, 7, 2, 5, 8, 3, 6, 9}};     // w1-w5-w9
constexpr HqSymmetry HQ_MIRROR_ANTIDIAGONAL = {{0, 9, 6, 3, 8, 5, 2, 7, 4, 1}}; // w3-w5-w7

constexpr int HqBitOf(int neighbour)
{
    return neighbour < 5 ? neighbour - 1 : neighbour - 2;
}

constexpr unsigned HqMapPattern(const HqSymmetry& symmetry, unsigned pattern)
{
    unsigned mapped = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (pattern & (1u << bit))
            mapped |= 1u << HqBitOf(symmetry.neighbour[HQ_NEIGHBOUR_OF_BIT[bit]]);
    }
    return mapped;
}

constexpr HqFormula HqMapFormula(const HqSymmetry& symmetry, HqFormula formula)
{
    formula.a = symmetry.neighbour[formula.a];
    formula.b = symmetry.neighbour[formula.b];
    formula.c = symmetry.neighbour[formula.c];
    return formula;
}

constexpr HqRule HqMapRule(const HqSymmetry& symmetry, HqRule rule)
{
    if (rule.pair_a != 0) {
        rule.pair_a = symmetry.neighbour[rule.pair_a];
        rule.pair_b = symmetry.neighbour[rule.pair_b];
    }
    rule.if_differ = HqMapFormula(symmetry, rule.if_differ);
    rule.if_similar = HqMapFormula(symmetry, rule.if_similar);
    return rule;
}

// ---- The expanded table -------------------------------------------------------

// Where a block pixel's rules come from: a grid seen through a symmetry (the
// pattern is mapped, looked up, and the rule found is mapped back).
struct HqBlockPixelSource {
    const HqGrid* grid;
    HqSymmetry symmetry;
};

// The grid of a block pixel that copies the centre whatever the pattern.
inline constexpr HqGrid HQ_CENTRE_GRID = {
    {"================", "================", "================", "================",
        "================", "================", "================", "================",
        "================", "================", "================", "================",
        "================", "================", "================", "================"},
    {{'=', HqAlways(HQ_W5)}},
};

// Block pixels in line order: (r, c) is entry r * scale + c.
template <size_t N> struct HqBlockRules {
    HqRule rule[256][N];
    uint8_t pairs[256]; // bit k: some rule of the pattern tests pair k
};

template <size_t N> constexpr HqBlockRules<N> HqExpandRules(const HqBlockPixelSource (&sources)[N])
{
    HqBlockRules<N> table {};
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        table.pairs[pattern] = 0;
        for (size_t i = 0; i < N; ++i) {
            const HqBlockPixelSource& source = sources[i];
            const unsigned seen = HqMapPattern(source.symmetry, pattern);
            const HqRule rule = HqMapRule(source.symmetry, HqGridRule(*source.grid, seen));
            table.rule[pattern][i] = rule;
            if (rule.pair_a != 0)
                table.pairs[pattern] |= uint8_t(1u << HqPairIndex(rule.pair_a, rule.pair_b));
        }
    }
    return table;
}

// ---- The kernel ---------------------------------------------------------------

// Weights and divisor of each blend form, in operand order (the weights its
// name gives).
struct HqWeights {
    uint32_t fa, fb, fc;
    int shift;
};
constexpr HqWeights HqWeightsOf(HqOp op)
{
    switch (op) {
    case HqOp::Mix11:
        return {1, 1, 0, 1};
    case HqOp::Mix31:
        return {3, 1, 0, 2};
    case HqOp::Mix71:
        return {7, 1, 0, 3};
    case HqOp::Mix211:
        return {2, 1, 1, 2};
    case HqOp::Mix521:
        return {5, 2, 1, 3};
    case HqOp::Mix611:
        return {6, 1, 1, 3};
    case HqOp::Mix233:
        return {2, 3, 3, 3};
    case HqOp::Mix277:
        return {2, 7, 7, 4};
    case HqOp::Mix1411:
        return {14, 1, 1, 4};
    case HqOp::Copy:
        break;
    }
    throw "a copy has no weights";
}

template <HqPixel Pixel, HqFormula F> [[gnu::always_inline]] inline Pixel HqApply(const Pixel* w)
{
    if constexpr (F.op == HqOp::Copy) {
        return w[5];
    } else {
        constexpr HqWeights K = HqWeightsOf(F.op);
        return SCALER_HqBlend<K.fa, K.fb, K.fc, K.shift>(w[F.a], w[F.b], w[K.fc ? F.c : F.b]);
    }
}

template <HqPixel Pixel, HqRule R>
[[gnu::always_inline]] inline Pixel HqEvaluate(const Pixel* w, const int* differs)
{
    if constexpr (R.pair_a == 0)
        return HqApply<Pixel, R.if_similar>(w);
    else
        return differs[HqPairIndex(R.pair_a, R.pair_b)] ? HqApply<Pixel, R.if_differ>(w)
                                                        : HqApply<Pixel, R.if_similar>(w);
}

// Bit of SCALER_HqRingDiffers that holds the test of pair k.
constexpr int HqRingBitOf(int k)
{
    constexpr int RING_BIT[4] = {0, 3, 1, 2}; // w4/w2, w2/w6, w8/w4, w6/w8
    return RING_BIT[k];
}

template <int K> [[gnu::always_inline]] inline void HqTestPair(unsigned ring, int* differs)
{
    differs[K] = int((ring >> HqRingBitOf(K)) & 1);
}

// Blends in vector lanes: a pixel's two lanes (red and blue, green) stand in
// two 32-bit elements, so two blends of the same form are made at once, each
// lane with the same 32-bit weighted sum, shift and mask as SCALER_HqBlend.
template <HqPixel Pixel> [[gnu::always_inline]] inline __m128i HqLanes(Pixel p)
{
    constexpr int M1 = int(HqLaneMasks<Pixel>::RED_BLUE), M2 = int(HqLaneMasks<Pixel>::GREEN);
    const __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(p)), 0);
    return _mm_and_si128(v, _mm_setr_epi32(M1, M2, M1, M2));
}

template <uint32_t K> [[gnu::always_inline]] inline __m128i HqTimes(__m128i x)
{
    if constexpr (K == 1)
        return x;
    else if constexpr (K == 2)
        return _mm_add_epi32(x, x);
    else if constexpr (K == 3)
        return _mm_add_epi32(_mm_add_epi32(x, x), x);
    else if constexpr (K == 5)
        return _mm_add_epi32(_mm_slli_epi32(x, 2), x);
    else if constexpr (K == 6)
        return _mm_slli_epi32(_mm_add_epi32(_mm_add_epi32(x, x), x), 1);
    else if constexpr (K == 7)
        return _mm_sub_epi32(_mm_slli_epi32(x, 3), x);
    else {
        static_assert(K == 14, "a weight of the blend forms");
        return _mm_slli_epi32(_mm_sub_epi32(_mm_slli_epi32(x, 3), x), 1);
    }
}

// The two operands of a pair of blends at one operand position, side by side.
template <int FIRST, int SECOND, HqPixel Pixel>
[[gnu::always_inline]] inline __m128i HqPairOperand(const Pixel* w)
{
    if constexpr (FIRST == SECOND)
        return HqLanes(w[FIRST]);
    else
        return _mm_unpacklo_epi64(HqLanes(w[FIRST]), HqLanes(w[SECOND]));
}

template <HqPixel Pixel, HqFormula F, HqFormula G>
[[gnu::always_inline]] inline void HqBlendPair(const Pixel* w, Pixel& first, Pixel& second)
{
    static_assert(F.op == G.op);
    constexpr HqWeights K = HqWeightsOf(F.op);
    constexpr int M1 = int(HqLaneMasks<Pixel>::RED_BLUE), M2 = int(HqLaneMasks<Pixel>::GREEN);
    __m128i sum = _mm_add_epi32(
        HqTimes<K.fa>(HqPairOperand<F.a, G.a>(w)), HqTimes<K.fb>(HqPairOperand<F.b, G.b>(w)));
    if constexpr (K.fc != 0)
        sum = _mm_add_epi32(sum, HqTimes<K.fc>(HqPairOperand<F.c, G.c>(w)));
    const __m128i lanes
        = _mm_and_si128(_mm_srli_epi32(sum, K.shift), _mm_setr_epi32(M1, M2, M1, M2));
    const __m128i pixels = _mm_or_si128(lanes, _mm_srli_epi64(lanes, 32));
    first = Pixel(_mm_cvtsi128_si32(pixels));
    second = Pixel(_mm_cvtsi128_si32(_mm_shuffle_epi32(pixels, 2)));
}

// The block pixels of a pattern whose rules are the same blend form with no
// pair test, taken two by two.
template <size_t N> struct HqPairPlan {
    uint8_t count = 0;
    uint8_t first[N] = {}, second[N] = {};
    bool paired[N] = {};
};
template <size_t N> constexpr HqPairPlan<N> HqPlanPairs(const HqRule (&rules)[N])
{
    HqPairPlan<N> plan {};
    auto plain_blend
        = [&](size_t i) { return rules[i].pair_a == 0 && rules[i].if_similar.op != HqOp::Copy; };
    for (size_t i = 0; i < N; ++i) {
        if (plan.paired[i] || !plain_blend(i))
            continue;
        for (size_t j = i + 1; j < N; ++j) {
            if (!plan.paired[j] && plain_blend(j)
                && rules[j].if_similar.op == rules[i].if_similar.op) {
                plan.paired[i] = plan.paired[j] = true;
                plan.first[plan.count] = uint8_t(i);
                plan.second[plan.count] = uint8_t(j);
                ++plan.count;
                break;
            }
        }
    }
    return plan;
}

template <const auto& RULES, unsigned P>
inline constexpr auto HQ_PAIR_PLAN = HqPlanPairs(RULES.rule[P]);

template <HqPixel Pixel, int SCALE, const auto& RULES, unsigned P, size_t K>
[[gnu::always_inline]] inline void HqStorePair(Pixel* const* out, const Pixel* w)
{
    constexpr size_t A = HQ_PAIR_PLAN<RULES, P>.first[K], B = HQ_PAIR_PLAN<RULES, P>.second[K];
    HqBlendPair<Pixel, RULES.rule[P][A].if_similar, RULES.rule[P][B].if_similar>(
        w, out[A / SCALE][A % SCALE], out[B / SCALE][B % SCALE]);
}

template <HqPixel Pixel, int SCALE, const auto& RULES, unsigned P, size_t I>
[[gnu::always_inline]] inline void HqStoreSingle(
    Pixel* const* out, const Pixel* w, const int* differs)
{
    if constexpr (!HQ_PAIR_PLAN<RULES, P>.paired[I])
        out[I / SCALE][I % SCALE] = HqEvaluate<Pixel, RULES.rule[P][I]>(w, differs);
}

template <HqPixel Pixel, int SCALE, const auto& RULES, unsigned P, size_t... I, size_t... K>
[[gnu::always_inline]] inline void HqStoreBlock(Pixel* const* out, const Pixel* w,
    const int* differs, std::index_sequence<I...>, std::index_sequence<K...>)
{
    (HqStorePair<Pixel, SCALE, RULES, P, K>(out, w), ...);
    (HqStoreSingle<Pixel, SCALE, RULES, P, I>(out, w, differs), ...);
}

// The case of one pattern: its pair tests, then every block pixel stored once,
// the blends of a form with no pair test two at a time.
template <HqPixel Pixel, int SCALE, const auto& RULES, unsigned P>
[[gnu::always_inline]] inline void HqBlock(Pixel* const* out, const Pixel* src, unsigned ring)
{
    constexpr unsigned pairs = RULES.pairs[P];
    int differs[4] = {};
    if constexpr (pairs & 1)
        HqTestPair<0>(ring, differs);
    if constexpr (pairs & 2)
        HqTestPair<1>(ring, differs);
    if constexpr (pairs & 4)
        HqTestPair<2>(ring, differs);
    if constexpr (pairs & 8)
        HqTestPair<3>(ring, differs);
    // Read here rather than before the switch: each case then holds only the
    // neighbours its rules name.
    Pixel w[10];
    SCALER_HqLoadNeighbourhood(src, w);
    HqStoreBlock<Pixel, SCALE, RULES, P>(out, w, differs,
        std::make_index_sequence<size_t(SCALE * SCALE)> {},
        std::make_index_sequence<HQ_PAIR_PLAN<RULES, P>.count> {});
}

// Nine exactly equal pixels, the commonest neighbourhood of a picture: pattern
// 0, and every rule of pattern 0 either copies w5 or blends it with copies of
// itself, which keeps its colour fields and clears the bits outside them. So the
// block is known without the table, the colour tests or the blend arithmetic.
template <HqPixel Pixel, int SCALE, const auto& RULES, size_t... I>
[[gnu::always_inline]] inline void HqStoreUniform(
    Pixel* const* out, Pixel c, std::index_sequence<I...>)
{
    static_assert(RULES.pairs[0] == 0, "pattern 0 tests no pair");
    constexpr Pixel COLOUR = Pixel(HqLaneMasks<Pixel>::RED_BLUE | HqLaneMasks<Pixel>::GREEN);
    const Pixel blended = Pixel(c & COLOUR);
    ((out[I / SCALE][I % SCALE] = RULES.rule[0][I].if_similar.op == HqOp::Copy ? c : blended), ...);
}

// Any other neighbourhood: the case of its pattern. ring holds the four tests
// between edge neighbours (SCALER_HqRingDiffers), made before the case is
// chosen, so that a case's rules only pick their bits.
template <HqPixel Pixel, int SCALE, const auto& RULES>
[[gnu::always_inline]] inline void HqPatternCase(
    Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src, uint8_t pattern, unsigned ring)
{
    Pixel* const out[3] = {out0, out1, out2};
#define HQ_CASE(p)                                                                                 \
    case (p):                                                                                      \
        HqBlock<Pixel, SCALE, RULES, (p)>(out, src, ring);                                         \
        break;
#define HQ_CASES_4(p)  HQ_CASE(p) HQ_CASE((p) + 1) HQ_CASE((p) + 2) HQ_CASE((p) + 3)
#define HQ_CASES_16(p) HQ_CASES_4(p) HQ_CASES_4((p) + 4) HQ_CASES_4((p) + 8) HQ_CASES_4((p) + 12)
#define HQ_CASES_64(p)                                                                             \
    HQ_CASES_16(p) HQ_CASES_16((p) + 16) HQ_CASES_16((p) + 32) HQ_CASES_16((p) + 48)
    switch (pattern) {
        HQ_CASES_64(0)
        HQ_CASES_64(64)
        HQ_CASES_64(128)
        HQ_CASES_64(192)
    }
#undef HQ_CASES_64
#undef HQ_CASES_16
#undef HQ_CASES_4
#undef HQ_CASE
}

// The block of a neighbourhood whose rows are each one colour: every operand
// of a rule is then the row above, the centre or the row below, so a blend is
// a weighted sum of three colours. Scaled to a sum of 16 the weights give the
// same truncated mean ((3m + t) / 4 and (6m + 2t) / 8 round alike), and blends
// with the same scaled weights the same pixel, so each is made once (hq3x's
// pattern 0, eight blends, needs three).
struct HqRowBlend {
    uint32_t above, centre, below; // weights adding up to 16
};
struct HqRowBlock {
    uint8_t count = 0;
    HqRowBlend blend[9] = {};
    int8_t pixel[9] = {}; // the blend of each block pixel, -1 for a copy of w5
};
template <size_t N> constexpr HqRowBlock HqRowBlockOf(const HqRule (&rules)[N])
{
    HqRowBlock block {};
    for (size_t i = 0; i < N; ++i) {
        const HqFormula f = rules[i].if_similar;
        if (f.op == HqOp::Copy) {
            block.pixel[i] = -1;
            continue;
        }
        const HqWeights k = HqWeightsOf(f.op);
        const uint32_t scale = 16u >> k.shift;
        uint32_t row[3] = {};
        row[(f.a - 1) / 3] += k.fa * scale;
        row[(f.b - 1) / 3] += k.fb * scale;
        if (k.fc != 0)
            row[(f.c - 1) / 3] += k.fc * scale;
        int found = 0;
        while (found < block.count
            && (block.blend[found].above != row[0] || block.blend[found].centre != row[1]
                || block.blend[found].below != row[2]))
            ++found;
        if (found == block.count)
            block.blend[block.count++] = {row[0], row[1], row[2]};
        block.pixel[i] = int8_t(found);
    }
    return block;
}

template <const auto& RULES, unsigned P>
inline constexpr HqRowBlock HQ_ROW_BLOCK = HqRowBlockOf(RULES.rule[P]);

template <HqPixel Pixel, int SCALE, const HqRowBlock& B, size_t... J, size_t... I>
[[gnu::always_inline]] inline void HqStoreRowBlock(Pixel* const* out, Pixel above, Pixel centre,
    Pixel below, std::index_sequence<J...>, std::index_sequence<I...>)
{
    const Pixel blend[sizeof...(J) + 1]
        = {SCALER_HqBlend<B.blend[J].above, B.blend[J].centre, B.blend[J].below, 4>(
               above, centre, below)...,
            0};
    ((out[I / SCALE][I % SCALE] = B.pixel[I] < 0 ? centre : blend[B.pixel[I]]), ...);
}

template <HqPixel Pixel, int SCALE, const auto& RULES, unsigned P>
[[gnu::always_inline]] inline void HqUniformRowsBlock(
    Pixel* const* out, Pixel above, Pixel centre, Pixel below)
{
    static_assert(RULES.pairs[P] == 0, "a block of uniform rows tests no pair of edge neighbours");
    HqStoreRowBlock<Pixel, SCALE, HQ_ROW_BLOCK<RULES, P>>(out, above, centre, below,
        std::make_index_sequence<HQ_ROW_BLOCK<RULES, P>.count> {},
        std::make_index_sequence<size_t(SCALE * SCALE)> {});
}

// A neighbourhood whose rows are each one colour, as a sky or any other
// gradient that changes from line to line gives it: the three neighbours above
// are one cell and test alike against the centre, so do the three below, and
// w4 and w6 are the centre itself. Two colour tests then give the pattern, one
// of four, whose block takes its few distinct blends of the three colours; the
// eight lookups and the jump over 256 cases are not needed.
template <HqPixel Pixel, int SCALE, const auto& RULES>
[[gnu::noinline]] void HqRowsUniform(Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src)
{
    constexpr int L = HQ_CACHE_LINE_PIXELS;
    const uint32_t* const table = scaler_yuv_table;
    const Pixel above = src[-L], centre = src[0], below = src[L];
    // Both colour tests at once, the row above in bit 0, the row below in bit 1.
    const __m128i rows = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(table[SCALER_HqYuvIndex(above)])),
        _mm_cvtsi32_si128(int(table[SCALER_HqYuvIndex(below)])));
    const __m128i middle = _mm_set1_epi32(int(table[SCALER_HqYuvIndex(centre)]));
    const unsigned similar
        = unsigned(_mm_movemask_ps(_mm_castsi128_ps(SCALER_HqSimilarWords(rows, middle)))) & 3;
    Pixel* const out[3] = {out0, out1, out2};
    switch (similar) {
    case 3:
        return HqUniformRowsBlock<Pixel, SCALE, RULES, 0x00>(out, above, centre, below);
    case 2:
        return HqUniformRowsBlock<Pixel, SCALE, RULES, 0x07>(out, above, centre, below);
    case 1:
        return HqUniformRowsBlock<Pixel, SCALE, RULES, 0xE0>(out, above, centre, below);
    default:
        return HqUniformRowsBlock<Pixel, SCALE, RULES, 0xE7>(out, above, centre, below);
    }
}

// The general case on each code path: form the pattern, then run its case. The
// 32-bit neighbours come in vector registers from the exact-equality test.
template <HqPixel Pixel, int SCALE, const auto& RULES>
[[gnu::noinline]] void HqGeneralBaseline(
    Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src, __m128i first, __m128i last)
{
    HqNeighbours<Pixel> neighbours {};
    if constexpr (sizeof(Pixel) == 4)
        neighbours = {first, last};
    else
        neighbours = {src};
    const uint32_t* const table = scaler_yuv_table;
    alignas(16) uint32_t index[8];
    neighbours.Indices(index);
    const HqWords words = SCALER_HqWordsOf(index, table);
    const uint8_t pattern = SCALER_HqPatternOfWords(table[SCALER_HqYuvIndex(src[0])], words);
    HqPatternCase<Pixel, SCALE, RULES>(out0, out1, out2, src, pattern, SCALER_HqRingDiffers(words));
}

template <HqPixel Pixel, int SCALE, const auto& RULES>
[[gnu::noinline, gnu::target("sse4.1")]] void HqGeneralSse41(
    Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src, __m128i first, __m128i last)
{
    HqNeighbours<Pixel> neighbours {};
    if constexpr (sizeof(Pixel) == 4)
        neighbours = {first, last};
    else
        neighbours = {src};
    const uint32_t* const table = scaler_yuv_table;
    const HqWords words = HqWordsSse41(neighbours, table);
    const uint8_t pattern = SCALER_HqPatternOfWords(table[SCALER_HqYuvIndex(src[0])], words);
    HqPatternCase<Pixel, SCALE, RULES>(out0, out1, out2, src, pattern, SCALER_HqRingDiffers(words));
}

// A neighbourhood that is not uniform: rows each of one colour, or the general
// case on the code path of this processor. w4 and w6 are compared with the
// centre first (on busy pictures they rarely equal it), then the outer rows,
// 32-bit cells in the registers they came in. Each case is entered by a jump
// again; this function only chooses, and is not part of the kernel's own code
// so that the uniform case stays as short as it can be (the tests there kept
// cells in saved registers and made the uniform case slower).
template <HqPixel Pixel, int SCALE, const auto& RULES>
[[gnu::noinline]] void HqNotUniform(
    Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src, __m128i first, __m128i last)
{
    constexpr int L = HQ_CACHE_LINE_PIXELS;
    const Pixel c = src[0];
    if (src[-1] == c && src[1] == c) {
        if constexpr (sizeof(Pixel) == 4) {
            if (HqNeighbours<uint32_t> {first, last}.OuterRowsUniform())
                return HqRowsUniform<Pixel, SCALE, RULES>(out0, out1, out2, src);
        } else {
            if (((src[-L - 1] ^ src[-L]) | (src[-L + 1] ^ src[-L]) | (src[L - 1] ^ src[L])
                    | (src[L + 1] ^ src[L]))
                == 0)
                return HqRowsUniform<Pixel, SCALE, RULES>(out0, out1, out2, src);
        }
    }
    if (scaler_hq_code_path == HqCodePath::Sse41)
        return HqGeneralSse41<Pixel, SCALE, RULES>(out0, out1, out2, src, first, last);
    return HqGeneralBaseline<Pixel, SCALE, RULES>(out0, out1, out2, src, first, last);
}

template <HqPixel Pixel, int SCALE, const auto& RULES>
void HqFirstCall(Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src);

// One kernel call: make sure the YUV table exists, then the block. outN points
// at the block's left pixel in output line N (out2 unused at scale 2); the lines
// are independent of each other. The general case is entered by a jump, so the
// uniform case needs no stack frame of its own.
template <HqPixel Pixel, int SCALE, const auto& RULES>
[[gnu::always_inline]] inline void HqKernel(Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src)
{
    if (scaler_yuv_table == nullptr) [[unlikely]]
        return HqFirstCall<Pixel, SCALE, RULES>(out0, out1, out2, src);
    const HqNeighbours<Pixel> neighbours = HqNeighbours<Pixel>::Load(src);
    const Pixel c = src[0];
    if (neighbours.AllEqual(c)) {
        Pixel* const out[3] = {out0, out1, out2};
        HqStoreUniform<Pixel, SCALE, RULES>(
            out, c, std::make_index_sequence<size_t(SCALE * SCALE)> {});
        return;
    }
    __m128i first = _mm_setzero_si128(), last = _mm_setzero_si128();
    if constexpr (sizeof(Pixel) == 4) {
        first = neighbours.first;
        last = neighbours.last;
    }
    return HqNotUniform<Pixel, SCALE, RULES>(out0, out1, out2, src, first, last);
}

// The first call of the process builds the table, then makes the call again.
template <HqPixel Pixel, int SCALE, const auto& RULES>
[[gnu::noinline, gnu::cold]] void HqFirstCall(
    Pixel* out0, Pixel* out1, Pixel* out2, const Pixel* src)
{
    SCALER_HqBuildYuvTable();
    HqKernel<Pixel, SCALE, RULES>(out0, out1, out2, src);
}
