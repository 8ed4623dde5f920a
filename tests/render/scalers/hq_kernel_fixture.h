// What the hq kernel tests share: a scaler-cache fixture that runs a kernel on one
// neighbourhood into separate, guarded output lines, and a slow reference that
// reads the rule grids and the mirror maps at run time and computes every pixel
// field by field.
//
// The reference shares nothing with the kernels but the grid data: its colour
// test starts from the channel formulas of the YUV table, its blends work on
// unpacked channels, its mirror maps are written as neighbour exchanges and its
// symmetries of the square as coordinate maps.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hq_code_paths.h"
#include "render/scalers/hq2x.h"
#include "render/scalers/hq3x.h"

namespace hqtest {

// ---- Pixels as channels -------------------------------------------------------

struct Channels {
    int r, g, b, alpha; // field values at the pixel's depth; alpha 0 at 16 bits
};

inline Channels Unpack(uint16_t p)
{
    return {p >> 11, (p >> 5) & 0x3F, p & 0x1F, 0};
}
inline Channels Unpack(uint32_t p)
{
    return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF), int(p >> 24)};
}
template <typename Pixel> Pixel Pack(const Channels& c);
template <> inline uint16_t Pack<uint16_t>(const Channels& c)
{
    return uint16_t((c.r << 11) | (c.g << 5) | c.b);
}
template <> inline uint32_t Pack<uint32_t>(const Channels& c)
{
    return (uint32_t(c.alpha) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
}

// A 16-bit colour as a 32-bit pixel: each field's top bits from the 16-bit
// value, its low bits and bits 24-31 free (they do not reach the colour test).
inline uint32_t Widen(uint16_t p, int low_red, int low_green, int low_blue, int alpha)
{
    const Channels c = Unpack(p);
    return Pack<uint32_t>(
        {(c.r << 3) | low_red, (c.g << 2) | low_green, (c.b << 3) | low_blue, alpha});
}

// ---- Colour test and pattern from the defining formulas ------------------------

inline bool ReferenceDiffers(int r5a, int g6a, int b5a, int r5b, int g6b, int b5b)
{
    // Widened by shift: r = 8 R5, g = 4 G6, b = 8 B5.
    auto yuv = [](int r5, int g6, int b5) {
        const int r = r5 * 8, g = g6 * 4, b = b5 * 8;
        return std::array<int, 3> {(r + g + b) / 4, 128 + (r - b) / 4, 128 + (2 * g - r - b) / 8};
    };
    const auto a = yuv(r5a, g6a, b5a);
    const auto b = yuv(r5b, g6b, b5b);
    return std::abs(a[0] - b[0]) > 48 || std::abs(a[1] - b[1]) > 7 || std::abs(a[2] - b[2]) > 6;
}

inline bool ReferenceDiffers(uint16_t a, uint16_t b)
{
    const Channels x = Unpack(a), y = Unpack(b);
    return ReferenceDiffers(x.r, x.g, x.b, y.r, y.g, y.b);
}
inline bool ReferenceDiffers(uint32_t a, uint32_t b)
{
    const Channels x = Unpack(a), y = Unpack(b);
    return ReferenceDiffers(x.r >> 3, x.g >> 2, x.b >> 3, y.r >> 3, y.g >> 2, y.b >> 3);
}

// w[1]..w[9] row by row; w[0] unused.
template <typename Pixel> using Neighbourhood = std::array<Pixel, 10>;

constexpr int NEIGHBOUR_OF_BIT[8] = {1, 2, 3, 4, 6, 7, 8, 9};

template <typename Pixel> unsigned ReferencePattern(const Neighbourhood<Pixel>& w)
{
    unsigned pattern = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (ReferenceDiffers(w[5], w[NEIGHBOUR_OF_BIT[bit]]))
            pattern |= 1u << bit;
    }
    return pattern;
}

// ---- Blends field by field ----------------------------------------------------

struct Weights {
    int a, b, c, divisor;
};
inline Weights WeightsOf(HqOp op)
{
    switch (op) {
    case HqOp::Mix11:
        return {1, 1, 0, 2};
    case HqOp::Mix31:
        return {3, 1, 0, 4};
    case HqOp::Mix71:
        return {7, 1, 0, 8};
    case HqOp::Mix211:
        return {2, 1, 1, 4};
    case HqOp::Mix521:
        return {5, 2, 1, 8};
    case HqOp::Mix611:
        return {6, 1, 1, 8};
    case HqOp::Mix233:
        return {2, 3, 3, 8};
    case HqOp::Mix277:
        return {2, 7, 7, 16};
    case HqOp::Mix1411:
        return {14, 1, 1, 16};
    case HqOp::Copy:
        break;
    }
    ADD_FAILURE() << "no weights for a copy";
    return {1, 0, 0, 1};
}

// Each field: the weighted sum over the divisor, rounded down; bits 24-31 zero.
template <typename Pixel> Pixel ReferenceBlend(const Weights& k, Pixel a, Pixel b, Pixel c)
{
    const Channels x = Unpack(a), y = Unpack(b), z = Unpack(c);
    auto field
        = [&](int fa, int fb, int fc) { return (k.a * fa + k.b * fb + k.c * fc) / k.divisor; };
    return Pack<Pixel>({field(x.r, y.r, z.r), field(x.g, y.g, z.g), field(x.b, y.b, z.b), 0});
}

template <typename Pixel> Pixel ReferenceFormula(const HqFormula& f, const Neighbourhood<Pixel>& w)
{
    if (f.op == HqOp::Copy)
        return w[5];
    return ReferenceBlend(WeightsOf(f.op), w[f.a], w[f.b], w[f.c == 0 ? f.b : f.c]);
}

// ---- Mirror maps as neighbour exchanges ---------------------------------------

struct Mirror {
    const char* name;
    std::vector<std::pair<int, int>> exchanged; // neighbours; empty for the identity
};
inline const Mirror IDENTITY {"identity", {}};
inline const Mirror LEFT_RIGHT {"left-right", {{1, 3}, {4, 6}, {7, 9}}};
inline const Mirror TOP_BOTTOM {"top-bottom", {{1, 7}, {2, 8}, {3, 9}}};
inline const Mirror HALF_TURN {"half turn", {{1, 9}, {2, 8}, {3, 7}, {4, 6}}};
inline const Mirror DIAGONAL {"diagonal w1-w5-w9", {{2, 4}, {3, 7}, {6, 8}}};
inline const Mirror ANTIDIAGONAL {"diagonal w3-w5-w7", {{1, 9}, {2, 6}, {4, 8}}};

inline int Exchange(const Mirror& m, int neighbour)
{
    for (const auto& [a, b] : m.exchanged) {
        if (neighbour == a)
            return b;
        if (neighbour == b)
            return a;
    }
    return neighbour;
}

inline int BitOf(int neighbour)
{
    for (int bit = 0; bit < 8; ++bit) {
        if (NEIGHBOUR_OF_BIT[bit] == neighbour)
            return bit;
    }
    ADD_FAILURE() << "no pattern bit for w" << neighbour;
    return 0;
}

inline unsigned ExchangeBits(const Mirror& m, unsigned pattern)
{
    unsigned out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (pattern & (1u << bit))
            out |= 1u << BitOf(Exchange(m, NEIGHBOUR_OF_BIT[bit]));
    }
    return out;
}

inline HqFormula ExchangeFormula(const Mirror& m, HqFormula f)
{
    f.a = uint8_t(f.a ? Exchange(m, f.a) : 0);
    f.b = uint8_t(f.b ? Exchange(m, f.b) : 0);
    f.c = uint8_t(f.c ? Exchange(m, f.c) : 0);
    return f;
}

inline HqRule ExchangeRule(const Mirror& m, HqRule r)
{
    if (r.pair_a) {
        r.pair_a = uint8_t(Exchange(m, r.pair_a));
        r.pair_b = uint8_t(Exchange(m, r.pair_b));
    }
    r.if_differ = ExchangeFormula(m, r.if_differ);
    r.if_similar = ExchangeFormula(m, r.if_similar);
    return r;
}

inline char GridCode(const HqGrid& grid, unsigned pattern)
{
    return grid.rows[pattern >> 4][pattern & 15];
}

inline HqRule LegendRule(const HqGrid& grid, char code)
{
    for (const HqLegendEntry& e : grid.legend) {
        if (e.code == code)
            return e.rule;
    }
    ADD_FAILURE() << "code " << code << " is not in the legend";
    return {};
}

// One block pixel's source: a grid seen through a mirror, or none for a copy.
struct PixelSource {
    const HqGrid* grid;
    const Mirror* mirror;
};

inline HqRule ReferenceRule(const PixelSource& s, unsigned pattern)
{
    if (s.grid == nullptr)
        return HqAlways(HQ_W5);
    return ExchangeRule(
        *s.mirror, LegendRule(*s.grid, GridCode(*s.grid, ExchangeBits(*s.mirror, pattern))));
}

// The two scalers as the reference reads them: block pixels in line order.
struct Scaler {
    const char* name;
    int scale;
    std::vector<PixelSource> pixels;
};
inline const Scaler HQ2X {"hq2x", 2,
    {{&HQ2X_CORNER, &IDENTITY}, {&HQ2X_CORNER, &LEFT_RIGHT}, {&HQ2X_CORNER, &TOP_BOTTOM},
        {&HQ2X_CORNER, &HALF_TURN}}};
inline const Scaler HQ3X {"hq3x", 3,
    {{&HQ3X_CORNER, &IDENTITY}, {&HQ3X_EDGE, &IDENTITY}, {&HQ3X_CORNER, &LEFT_RIGHT},
        {&HQ3X_EDGE, &DIAGONAL}, {nullptr, nullptr}, {&HQ3X_EDGE, &ANTIDIAGONAL},
        {&HQ3X_CORNER, &TOP_BOTTOM}, {&HQ3X_EDGE, &TOP_BOTTOM}, {&HQ3X_CORNER, &HALF_TURN}}};

// A rule in one written form: the pair in ascending order, the interchangeable
// operands sorted, and an unconditional rule with both branches alike.
inline HqRule Canonical(HqRule r)
{
    auto formula = [](HqFormula f) {
        if (f.op == HqOp::Copy)
            return HqFormula {};
        if (f.op == HqOp::Mix11) {
            const auto [lo, hi] = std::minmax(f.a, f.b);
            return HqFormula {f.op, lo, hi, 0};
        }
        if (f.op == HqOp::Mix31 || f.op == HqOp::Mix71 || f.op == HqOp::Mix521)
            return f;
        const auto [lo, hi] = std::minmax(f.b, f.c);
        return HqFormula {f.op, f.a, lo, hi};
    };
    r.if_differ = formula(r.if_differ);
    r.if_similar = formula(r.if_similar);
    if (r.pair_a == 0)
        r.if_differ = r.if_similar;
    else if (r.pair_a > r.pair_b)
        std::swap(r.pair_a, r.pair_b);
    return r;
}

inline bool SameFormula(const HqFormula& x, const HqFormula& y)
{
    return x.op == y.op && x.a == y.a && x.b == y.b && x.c == y.c;
}
inline bool SameRule(const HqRule& x, const HqRule& y)
{
    const HqRule a = Canonical(x), b = Canonical(y);
    return a.pair_a == b.pair_a && a.pair_b == b.pair_b && SameFormula(a.if_differ, b.if_differ)
        && SameFormula(a.if_similar, b.if_similar);
}

inline std::string Describe(const HqRule& r)
{
    std::ostringstream s;
    auto formula = [&](const HqFormula& f) {
        if (f.op == HqOp::Copy) {
            s << "w5";
            return;
        }
        const Weights k = WeightsOf(f.op);
        s << "(" << k.a << "w" << int(f.a) << "+" << k.b << "w" << int(f.b);
        if (k.c)
            s << "+" << k.c << "w" << int(f.c);
        s << ")/" << k.divisor;
    };
    if (r.pair_a) {
        s << "D(w" << int(r.pair_a) << ",w" << int(r.pair_b) << ") ? ";
        formula(r.if_differ);
        s << " : ";
    }
    formula(r.if_similar);
    return s.str();
}

template <typename Pixel>
std::vector<Pixel> ReferenceBlock(const Scaler& s, const Neighbourhood<Pixel>& w)
{
    const unsigned pattern = ReferencePattern(w);
    std::vector<Pixel> block;
    for (const PixelSource& source : s.pixels) {
        const HqRule r = ReferenceRule(source, pattern);
        const bool differ = r.pair_a && ReferenceDiffers(w[r.pair_a], w[r.pair_b]);
        block.push_back(ReferenceFormula(differ ? r.if_differ : r.if_similar, w));
    }
    return block;
}

// ---- Symmetries of the square as coordinate maps ------------------------------

// Maps position (row, column) of an n x n square.
struct Symmetry {
    const char* name;
    std::pair<int, int> (*map)(int row, int column, int n);
};
inline const Symmetry SYMMETRIES[8] = {
    {"identity",
        [](int r, int c, int) {
            return std::pair {r, c};
        }},
    {"left-right",
        [](int r, int c, int n) {
            return std::pair {r, n - 1 - c};
        }},
    {"top-bottom",
        [](int r, int c, int n) {
            return std::pair {n - 1 - r, c};
        }},
    {"half turn",
        [](int r, int c, int n) {
            return std::pair {n - 1 - r, n - 1 - c};
        }},
    {"transpose",
        [](int r, int c, int) {
            return std::pair {c, r};
        }},
    {"antitranspose",
        [](int r, int c, int n) {
            return std::pair {n - 1 - c, n - 1 - r};
        }},
    {"quarter turn",
        [](int r, int c, int n) {
            return std::pair {c, n - 1 - r};
        }},
    {"three quarter turn",
        [](int r, int c, int n) {
            return std::pair {n - 1 - c, r};
        }},
};

// The neighbour that wk becomes under a symmetry.
inline int MapNeighbour(const Symmetry& s, int k)
{
    const auto [r, c] = s.map((k - 1) / 3, (k - 1) % 3, 3);
    return r * 3 + c + 1;
}

template <typename Pixel>
Neighbourhood<Pixel> MapNeighbourhood(const Symmetry& s, const Neighbourhood<Pixel>& w)
{
    Neighbourhood<Pixel> out {};
    for (int k = 1; k <= 9; ++k)
        out[MapNeighbour(s, k)] = w[k];
    return out;
}

template <typename Pixel>
std::vector<Pixel> MapBlock(const Symmetry& s, const std::vector<Pixel>& block, int scale)
{
    std::vector<Pixel> out(block.size());
    for (int r = 0; r < scale; ++r) {
        for (int c = 0; c < scale; ++c) {
            const auto [mr, mc] = s.map(r, c, scale);
            out[size_t(mr * scale + mc)] = block[size_t(r * scale + c)];
        }
    }
    return out;
}

// ---- The kernels on a scaler cache --------------------------------------------

constexpr int CACHE_LINE = 800;
constexpr int CENTRE = CACHE_LINE + 400; // line 1, pixel 400
constexpr int CANARY = 4;                // guard pixels either side of each block line

template <typename Pixel> constexpr Pixel CanaryValue()
{
    return Pixel(0xA5A5A5A5u);
}

// Runs one kernel on one neighbourhood. The rest of the cache holds noise, so a
// kernel reading the wrong cells gives a wrong block; each block line goes to its
// own buffer, guarded on both sides.
template <typename Pixel> class KernelRun {
public:
    KernelRun()
        : m_cache(3 * CACHE_LINE)
    {
        std::mt19937 noise(0x5ca1e);
        for (Pixel& cell : m_cache)
            cell = Pixel(noise());
    }

    std::vector<Pixel> Block(const Scaler& s, const Neighbourhood<Pixel>& w)
    {
        for (int k = 1; k <= 9; ++k)
            m_cache[size_t(CENTRE + ((k - 1) / 3 - 1) * CACHE_LINE + (k - 1) % 3 - 1)] = w[k];
        std::vector<std::vector<Pixel>> lines(size_t(s.scale),
            std::vector<Pixel>(size_t(s.scale + 2 * CANARY), CanaryValue<Pixel>()));
        Pixel* out[3] = {};
        for (int r = 0; r < s.scale; ++r)
            out[r] = lines[size_t(r)].data() + CANARY;
        Call(s.scale, out, m_cache.data() + CENTRE);
        std::vector<Pixel> block;
        for (int r = 0; r < s.scale; ++r) {
            for (int i = 0; i < CANARY; ++i) {
                EXPECT_EQ(lines[size_t(r)][size_t(i)], CanaryValue<Pixel>())
                    << "line " << r << " left of the block";
                EXPECT_EQ(lines[size_t(r)][size_t(CANARY + s.scale + i)], CanaryValue<Pixel>())
                    << "line " << r << " right of the block";
            }
            for (int c = 0; c < s.scale; ++c)
                block.push_back(lines[size_t(r)][size_t(CANARY + c)]);
        }
        return block;
    }

private:
    static void Call(int scale, Pixel* const* out, const Pixel* src)
    {
        if constexpr (sizeof(Pixel) == 2) {
            if (scale == 2)
                SCALER_Hq2xKernel16(out[0], out[1], src);
            else
                SCALER_Hq3xKernel16(out[0], out[1], out[2], src);
        } else {
            if (scale == 2)
                SCALER_Hq2xKernel32(out[0], out[1], src);
            else
                SCALER_Hq3xKernel32(out[0], out[1], out[2], src);
        }
    }

    std::vector<Pixel> m_cache;
};

template <typename Pixel> std::string Hex(const std::vector<Pixel>& block)
{
    std::string s;
    char buffer[16];
    for (Pixel p : block) {
        std::snprintf(buffer, sizeof buffer, sizeof(Pixel) == 2 ? "%04X " : "%08X ", unsigned(p));
        s += buffer;
    }
    return s;
}

// ---- Neighbourhoods that realise a pattern --------------------------------------

// The centre is mid grey. A similar neighbour is the grey itself or the grey
// tinted by its own small step (well inside the colour test's limits, and a
// different step per neighbour, so that a blend naming the wrong neighbour
// shows). A different neighbour takes one of three colours that differ from the
// grey and from each other (white, red, blue), tinted the same way.
constexpr uint16_t GREY = 0x8410;
constexpr uint16_t FAR_COLOURS[3] = {0xFFFF, 0xF800, 0x001F};

inline uint16_t Tinted(uint16_t colour, int neighbour)
{
    const int steps[3] = {neighbour & 1, (neighbour >> 1) & 3, (neighbour >> 3) & 1};
    Channels c = Unpack(colour);
    int* fields[3] = {&c.r, &c.g, &c.b};
    for (int i = 0; i < 3; ++i)
        *fields[i] = *fields[i] >= 16 ? *fields[i] - steps[i] : *fields[i] + steps[i];
    return Pack<uint16_t>(c);
}

// Calls visit(w) for neighbourhoods of the pattern: every choice of far colour
// for the differing edge neighbours (so that each pair test the rules can make
// comes out both ways where the pattern allows), with similar neighbours tinted
// and, once more, exact copies of the centre.
template <typename Visit> void ForEachRealisation(unsigned pattern, Visit&& visit)
{
    int edges[4];
    int edge_count = 0;
    for (int k : {2, 4, 6, 8}) {
        if (pattern & (1u << BitOf(k)))
            edges[edge_count++] = k;
    }
    int choices = 1;
    for (int i = 0; i < edge_count; ++i)
        choices *= 3;
    for (int exact_similar = 0; exact_similar < 2; ++exact_similar) {
        for (int choice = 0; choice < choices; ++choice) {
            Neighbourhood<uint16_t> w {};
            w[5] = GREY;
            int far_index[10] = {};
            for (int k : {1, 3, 7, 9})
                far_index[k] = int(pattern + unsigned(k)) % 3;
            for (int i = 0, rest = choice; i < edge_count; ++i, rest /= 3)
                far_index[edges[i]] = rest % 3;
            for (int bit = 0; bit < 8; ++bit) {
                const int k = NEIGHBOUR_OF_BIT[bit];
                if (pattern & (1u << bit))
                    w[k] = Tinted(FAR_COLOURS[far_index[k]], k);
                else
                    w[k] = exact_similar ? GREY : Tinted(GREY, k);
            }
            visit(w);
        }
    }
}

// The same colours as 32-bit pixels, with low field bits and bits 24-31 drawn
// at random.
inline Neighbourhood<uint32_t> WidenRandomly(const Neighbourhood<uint16_t>& w, std::mt19937& rng)
{
    Neighbourhood<uint32_t> out {};
    for (int k = 1; k <= 9; ++k)
        out[k] = Widen(w[k], int(rng() & 7), int(rng() & 3), int(rng() & 7), int(rng() & 0xFF));
    return out;
}

// The kernels' blocks for one neighbourhood at both depths against the
// reference's; a difference shows both.
inline testing::AssertionResult BlocksAgree(const Scaler& s, KernelRun<uint16_t>& run16,
    KernelRun<uint32_t>& run32, const Neighbourhood<uint16_t>& w16,
    const Neighbourhood<uint32_t>& w32)
{
    const auto want16 = ReferenceBlock(s, w16);
    const auto got16 = run16.Block(s, w16);
    const auto want32 = ReferenceBlock(s, w32);
    const auto got32 = run32.Block(s, w32);
    if (got16 == want16 && got32 == want32)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
        << "\n 16-bit got  " << Hex(got16) << "\n        want " << Hex(want16) << "\n 32-bit got  "
        << Hex(got32) << "\n        want " << Hex(want32);
}

// Every pattern at both depths, on every realisation, against the reference;
// and a check that every pair test a pattern's rules make came out both ways.
// This and the other kernel checks below run on every code path.
inline void ExpectAllPatternsMatchReference(const Scaler& s)
{
    ForEachCodePath([&] {
        KernelRun<uint16_t> run16;
        KernelRun<uint32_t> run32;
        std::mt19937 rng(0x4a5e);
        int mismatches = 0;
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            bool seen[4][2] = {};
            ForEachRealisation(pattern, [&](const Neighbourhood<uint16_t>& w16) {
                ASSERT_EQ(ReferencePattern(w16), pattern)
                    << "the realisation of the pattern is wrong";
                const Neighbourhood<uint32_t> w32 = WidenRandomly(w16, rng);
                ASSERT_EQ(ReferencePattern(w32), pattern);
                const int pairs[4][2] = {{2, 4}, {2, 6}, {4, 8}, {6, 8}};
                for (int k = 0; k < 4; ++k)
                    seen[k][ReferenceDiffers(w16[pairs[k][0]], w16[pairs[k][1]])] = true;
                if (const auto agree = BlocksAgree(s, run16, run32, w16, w32);
                    !agree && ++mismatches <= 10)
                    ADD_FAILURE() << s.name << " pattern " << pattern << agree.message();
            });
            for (const PixelSource& source : s.pixels) {
                const HqRule r = ReferenceRule(source, pattern);
                if (r.pair_a == 0)
                    continue;
                const int k = HqPairIndex(r.pair_a, r.pair_b);
                EXPECT_TRUE(seen[k][0] && seen[k][1])
                    << s.name << " pattern " << pattern << ": the test of w" << int(r.pair_a)
                    << "/w" << int(r.pair_b) << " did not come out both ways";
            }
        }
        EXPECT_EQ(mismatches, 0);
    });
}

// Random neighbourhoods as pictures have them, against the reference: each
// neighbour an exact copy of the centre, a colour a few steps from it in each
// field (on both sides of the colour test's limits) or any colour at all, so
// that the patterns, the pair tests and the blends meet arbitrary field values.
// The 32-bit pixels carry random low field bits and bits 24-31, and some copies
// of the centre differ from it in bits 24-31 only.
inline void ExpectRandomNeighbourhoodsMatchReference(const Scaler& s)
{
    ForEachCodePath([&] {
        KernelRun<uint16_t> run16;
        KernelRun<uint32_t> run32;
        std::mt19937 rng(0x7a11d);
        auto step = [&](int field, int limit, int range) {
            const int d = int(rng() % unsigned(2 * range + 1)) - range;
            return std::clamp(field + d, 0, limit);
        };
        int mismatches = 0;
        for (int trial = 0; trial < 20000 && mismatches < 10; ++trial) {
            Neighbourhood<uint16_t> w16 {};
            Neighbourhood<uint32_t> w32 {};
            w16[5] = uint16_t(rng());
            const Channels centre = Unpack(w16[5]);
            for (int k = 1; k <= 9; ++k) {
                if (k != 5) {
                    const unsigned kind = rng() % 8;
                    if (kind < 3) {
                        w16[k] = w16[5];
                    } else if (kind < 7) {
                        w16[k] = Pack<uint16_t>({step(centre.r, 31, 6), step(centre.g, 63, 12),
                            step(centre.b, 31, 6), 0});
                    } else {
                        w16[k] = uint16_t(rng());
                    }
                }
                w32[k] = Widen(
                    w16[k], int(rng() & 7), int(rng() & 3), int(rng() & 7), int(rng() & 0xFF));
            }
            // Exact copies at 32 bits, some with their own bits 24-31.
            for (int k = 1; k <= 9; ++k) {
                if (k != 5 && w16[k] == w16[5] && rng() % 2 == 0)
                    w32[k] = rng() % 2 ? w32[5] : (w32[5] & 0x00FFFFFF) | (rng() << 24);
            }
            if (const auto agree = BlocksAgree(s, run16, run32, w16, w32); !agree) {
                ++mismatches;
                ADD_FAILURE() << s.name << " trial " << trial << " pattern "
                              << ReferencePattern(w16) << agree.message();
            }
        }
    });
}

// Neighbourhoods whose rows are each one colour, as a sky or another gradient
// from line to line gives them (the centre's row is the centre): the row above
// and the row below each near the centre on either side of the colour test's
// limits, so that both tests come out both ways in all four combinations. In
// some trials one cell breaks the sameness of its row in bits 24-31 only, or a
// whole row copies the centre with other bits 24-31; the colours are those of
// the uniform rows then, and so must the blocks be.
inline void ExpectUniformRowsMatchReference(const Scaler& s)
{
    ForEachCodePath([&] {
        KernelRun<uint16_t> run16;
        KernelRun<uint32_t> run32;
        std::mt19937 rng(0x5c1e5);
        auto near = [&](uint16_t centre) {
            const Channels c = Unpack(centre);
            auto step = [&](int field, int limit, int range) {
                return std::clamp(field + int(rng() % unsigned(2 * range + 1)) - range, 0, limit);
            };
            return Pack<uint16_t>({step(c.r, 31, 5), step(c.g, 63, 10), step(c.b, 31, 5), 0});
        };
        bool seen[2][2] = {};
        int mismatches = 0;
        for (int trial = 0; trial < 4000 && mismatches < 10; ++trial) {
            const uint16_t middle = uint16_t(rng());
            const uint16_t rows16[3] = {near(middle), middle, near(middle)};
            uint32_t rows32[3];
            for (int r = 0; r < 3; ++r) {
                rows32[r] = Widen(
                    rows16[r], int(rng() & 7), int(rng() & 3), int(rng() & 7), int(rng() & 0xFF));
            }
            const unsigned kind = rng() % 4;
            if (kind == 1) // the row above the centre's own colour, other bits 24-31
                rows32[0] = (rows32[1] & 0x00FFFFFF) | (rng() << 24);
            Neighbourhood<uint16_t> w16 {};
            Neighbourhood<uint32_t> w32 {};
            for (int k = 1; k <= 9; ++k) {
                w16[k] = kind == 1 && k <= 3 ? middle : rows16[(k - 1) / 3];
                w32[k] = rows32[(k - 1) / 3];
            }
            if (kind == 2) { // one cell unlike its row in bits 24-31 only
                const int k = int(rng() % 9) + 1;
                w32[k] ^= (rng() | 1u) << 24;
            }
            seen[0][ReferenceDiffers(w16[5], w16[2])] = true;
            seen[1][ReferenceDiffers(w16[5], w16[8])] = true;
            if (const auto agree = BlocksAgree(s, run16, run32, w16, w32); !agree) {
                ++mismatches;
                ADD_FAILURE() << s.name << " trial " << trial << " pattern "
                              << ReferencePattern(w32) << agree.message();
            }
        }
        EXPECT_TRUE(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]);
    });
}

// ---- Symmetry checks ----------------------------------------------------------

inline unsigned MapPattern(const Symmetry& s, unsigned pattern)
{
    unsigned out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (pattern & (1u << bit))
            out |= 1u << BitOf(MapNeighbour(s, NEIGHBOUR_OF_BIT[bit]));
    }
    return out;
}

inline HqRule MapRule(const Symmetry& s, HqRule r)
{
    auto formula = [&](HqFormula f) {
        f.a = uint8_t(f.a ? MapNeighbour(s, f.a) : 0);
        f.b = uint8_t(f.b ? MapNeighbour(s, f.b) : 0);
        f.c = uint8_t(f.c ? MapNeighbour(s, f.c) : 0);
        return f;
    };
    if (r.pair_a) {
        r.pair_a = uint8_t(MapNeighbour(s, r.pair_a));
        r.pair_b = uint8_t(MapNeighbour(s, r.pair_b));
    }
    r.if_differ = formula(r.if_differ);
    r.if_similar = formula(r.if_similar);
    return r;
}

// Turning or mirroring a neighbourhood turns or mirrors the rules of its block:
// the rule of pixel s(X) for pattern s(p) is the rule of X for p, mapped by s.
inline void ExpectRulesFollowSymmetries(const Scaler& sc)
{
    for (const Symmetry& sym : SYMMETRIES) {
        SCOPED_TRACE(sym.name);
        int failures = 0;
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            for (int r = 0; r < sc.scale; ++r) {
                for (int c = 0; c < sc.scale; ++c) {
                    const auto [mr, mc] = sym.map(r, c, sc.scale);
                    const HqRule rule = ReferenceRule(sc.pixels[size_t(r * sc.scale + c)], pattern);
                    const HqRule mapped = ReferenceRule(
                        sc.pixels[size_t(mr * sc.scale + mc)], MapPattern(sym, pattern));
                    if (!SameRule(mapped, MapRule(sym, rule)) && ++failures <= 5) {
                        ADD_FAILURE() << "pattern " << pattern << " pixel (" << r << "," << c
                                      << "): " << Describe(rule) << " maps to " << Describe(mapped);
                    }
                }
            }
        }
    }
}

// The same through the kernels: random neighbourhoods from a small palette
// (repeats, near colours and far colours), run as they are and turned or
// mirrored, give blocks that are turned or mirrored the same way.
inline void ExpectBlocksFollowSymmetries(const Scaler& sc)
{
    ForEachCodePath([&] {
        const uint16_t palette[5] = {GREY, Tinted(GREY, 3), 0xFFFF, Tinted(0xFFFF, 6), 0xF800};
        KernelRun<uint16_t> run16;
        KernelRun<uint32_t> run32;
        std::mt19937 rng(0x5e7);
        for (int trial = 0; trial < 600; ++trial) {
            Neighbourhood<uint16_t> w16 {};
            for (int k = 1; k <= 9; ++k)
                w16[k] = palette[rng() % 5];
            Neighbourhood<uint32_t> w32 {};
            for (int k = 1; k <= 9; ++k)
                w32[k] = Widen(w16[k], 5, 2, 3, 0x80);
            const auto block16 = run16.Block(sc, w16);
            const auto block32 = run32.Block(sc, w32);
            for (const Symmetry& sym : SYMMETRIES) {
                SCOPED_TRACE(sym.name);
                ASSERT_EQ(
                    run16.Block(sc, MapNeighbourhood(sym, w16)), MapBlock(sym, block16, sc.scale))
                    << sc.name << " trial " << trial;
                ASSERT_EQ(
                    run32.Block(sc, MapNeighbourhood(sym, w32)), MapBlock(sym, block32, sc.scale))
                    << sc.name << " trial " << trial;
            }
        }
    });
}

// ---- Rule statistics ----------------------------------------------------------

inline std::vector<std::pair<char, int>> CodeCounts(const HqGrid& grid)
{
    std::vector<std::pair<char, int>> counts;
    for (unsigned p = 0; p < 256; ++p) {
        const char code = GridCode(grid, p);
        auto it = std::find_if(
            counts.begin(), counts.end(), [&](const auto& e) { return e.first == code; });
        if (it == counts.end())
            counts.push_back({code, 1});
        else
            ++it->second;
    }
    std::sort(counts.begin(), counts.end());
    return counts;
}

// Bit k of the result: some rule of the pattern tests pair k (w2/w4, w2/w6,
// w4/w8, w6/w8).
inline unsigned PairsTested(const Scaler& sc, unsigned pattern)
{
    unsigned pairs = 0;
    for (const PixelSource& source : sc.pixels) {
        const HqRule r = ReferenceRule(source, pattern);
        if (r.pair_a)
            pairs |= 1u << HqPairIndex(r.pair_a, r.pair_b);
    }
    return pairs;
}

// How many patterns test 0..4 pairs, and how many name each pair.
inline void ExpectPairTestCounts(const Scaler& sc)
{
    int by_count[5] = {};
    int by_pair[4] = {};
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        const unsigned pairs = PairsTested(sc, pattern);
        ++by_count[__builtin_popcount(pairs)];
        for (int k = 0; k < 4; ++k)
            by_pair[k] += (pairs >> k) & 1;
    }
    const int want_by_count[5] = {112, 88, 46, 4, 6};
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(by_count[n], want_by_count[n]) << "patterns testing " << n << " pairs";
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(by_pair[k], 54) << "patterns testing pair " << k;
}

// ---- Fixed cases --------------------------------------------------------------

// A neighbourhood w1..w9 and the block expected from it, in line order.
template <typename Pixel> struct BlockCase {
    const char* why;
    std::array<Pixel, 9> w;
    std::vector<Pixel> block;
};

template <typename Pixel>
void ExpectBlocks(const Scaler& sc, const std::vector<BlockCase<Pixel>>& cases)
{
    ForEachCodePath([&] {
        KernelRun<Pixel> run;
        for (const BlockCase<Pixel>& c : cases) {
            SCOPED_TRACE(c.why);
            Neighbourhood<Pixel> w {};
            std::copy(c.w.begin(), c.w.end(), w.begin() + 1);
            const std::vector<Pixel> block = run.Block(sc, w);
            EXPECT_EQ(Hex(block), Hex(c.block));
            // The reference must agree with the written value too, or it would prove nothing.
            EXPECT_EQ(Hex(ReferenceBlock(sc, w)), Hex(c.block));
        }
    });
}

} // namespace hqtest
