// What the hq kernels share: the YUV table, the colour test, the pattern of a
// neighbourhood in the scaler cache and the blends at both depths.
#include "render/scalers/hq_common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hq_code_paths.h"

namespace {

// Builds the YUV table on first use, so that a test gets it whichever tests ran before it, or when
// it runs alone. Later calls find the pointer set and reuse the same table.
const uint32_t* Table()
{
    if (scaler_yuv_table == nullptr)
        SCALER_HqBuildYuvTable();
    // Read again after the build, since the pointer was null when the function was entered.
    return scaler_yuv_table;
}

// A scaler cache of three lines with the centre in line 1; the neighbourhood is
// given as w1..w9, the rest of the cache is noise. The pattern is formed on every
// code path; they must agree.
template <HqPixel Pixel> uint8_t PatternOf(const std::array<Pixel, 9>& w)
{
    constexpr int L = HQ_CACHE_LINE_PIXELS;
    std::vector<Pixel> cache(3 * L);
    std::mt19937 noise(77);
    // Noise instead of zeros: a kernel that reads a cell outside the 3 x 3 block, or steps by a
    // wrong line length, most likely gives a wrong pattern. The fixed seed repeats the same noise
    // in each call.
    for (Pixel& cell : cache)
        cell = Pixel(noise());
    const int centre = L + 123;
    // k / 3 - 1 picks the line and k % 3 - 1 the column relative to the centre. k = 0 lands at
    // centre - L - 1, k = 4 at the centre itself and k = 8 at centre + L + 1.
    for (int k = 0; k < 9; ++k)
        cache[size_t(centre + (k / 3 - 1) * L + k % 3 - 1)] = w[size_t(k)];
    // A pattern is a byte value, never negative, so -1 marks that no path has run yet. The
    // baseline comes first in the list of paths and its answer is the one a later path is held to.
    int first = -1;
    hqtest::ForEachCodePath([&] {
        const int pattern = SCALER_HqPattern(cache.data() + centre);
        if (first < 0)
            first = pattern;
        EXPECT_EQ(pattern, first) << "the code paths disagree";
    });
    return uint8_t(first);
}

} // namespace

TEST(HqYuvTable, Entries)
{
    struct Case {
        uint16_t rgb565;
        uint32_t yuv;
    };
    // Words are laid out as 0x00YYUUVV. For 0x4228 the fields 8, 17, 8 widen to 64, 68, 64, so Y =
    // 196 / 4 = 49 (0x31), U = 128 and V = 128 + (136 - 128) / 8 = 129 (0x81). One green step
    // less, 0x4208, gives Y = 48, just on the other side of the colour test's limit.
    const Case cases[] = {
        {0x0000, 0x008080},
        {0xFFFF, 0xBB8081},
        {0xF800, 0x3EBE61},
        {0x07E0, 0x3F80BF},
        {0x001F, 0x3E4261},
        {0x4208, 0x308080},
        {0x4228, 0x318081},
        {0x00C0, 0x068086},
        {0x00E0, 0x078087},
        {0x18C0, 0x0C8683},
        {0x2100, 0x108884},
    };
    const uint32_t* table = Table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgb565);
        EXPECT_EQ(table[c.rgb565], c.yuv);
        EXPECT_EQ(SCALER_HqYuvOf(c.rgb565), c.yuv);
    }
}

TEST(HqYuvTable, EveryEntryInRangeAndByTheWidenedChannels)
{
    const uint32_t* table = Table();
    for (uint32_t i = 0; i < 65536; ++i) {
        const uint32_t e = table[i];
        const int y = int(e >> 16) & 0xFF, u = int(e >> 8) & 0xFF, v = int(e) & 0xFF;
        // Channels widened by a shift alone, then the luminance and colour differences.
        const double r = (i >> 11) * 8.0, g = ((i >> 5) & 0x3F) * 4.0, b = (i & 0x1F) * 8.0;
        // The doubles can be compared exactly, because each division leaves no remainder: in field
        // values Y is 2R + G + 2B, U is 128 + 2(R - B) and V is 128 + G - R - B.
        const double want_y = (r + g + b) / 4, want_u = 128 + (r - b) / 4;
        const double want_v = 128 + std::floor((2 * g - r - b) / 8);
        // The ranges follow from the field maxima 31, 63 and 31: Y reaches 62 + 63 + 62 = 187, U
        // runs from 128 - 62 to 128 + 62 in steps of 2, and V from 128 - 62 to 128 + 63. The top
        // byte has to be zero.
        if (e >> 24 || y > 187 || u % 2 || u < 66 || u > 190 || v < 66 || v > 191 || y != want_y
            || u != want_u || v != want_v) {
            // One failure is enough; a wrong formula would otherwise report thousands of entries.
            ADD_FAILURE() << "entry " << i << " is " << e;
            break;
        }
    }
}

TEST(HqColourTest, LimitsAreStrictAndSymmetric)
{
    struct Case {
        uint32_t a, b;
        int differs;
        const char* why;
    };
    // These words are written by hand because the table can't supply them all: its U values are
    // even, so two entries are never 7 apart in U. The last pair has U and V differing in opposite
    // directions, which catches a difference in one field being hidden by a borrow or carry from
    // another.
    const Case cases[] = {
        {0x408080, 0x708080, 0, "Y 48 apart"},
        {0x408080, 0x718080, 1, "Y 49 apart"},
        {0x008080, 0xFF8080, 1, "Y at its extremes"},
        {0x408080, 0x408780, 0, "U 7 apart"},
        {0x408080, 0x408880, 1, "U 8 apart"},
        {0x408080, 0x408086, 0, "V 6 apart"},
        {0x408080, 0x408087, 1, "V 7 apart"},
        {0x400000, 0x700706, 0, "every field at its limit"},
        {0x40FF00, 0x4000FF, 1, "U and V over, Y equal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The result is compared with exactly 0 or 1, not just tested for truth: the random
        // pattern test further down shifts it straight into a bit position.
        EXPECT_EQ(SCALER_YuvDiffers32(c.a, c.b), c.differs);
        EXPECT_EQ(SCALER_YuvDiffers32(c.b, c.a), c.differs);
    }
    const uint32_t* table = Table();
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_EQ(SCALER_YuvDiffers32(table[i], table[i]), 0) << "entry " << i;
}

TEST(HqPattern, Neighbourhoods16)
{
    struct Case {
        std::array<uint16_t, 9> w;
        uint8_t pattern;
        const char* why;
    };
    constexpr uint16_t X = 0x1234, K = 0x0000, W = 0xFFFF;
    // Bits 0 to 7 stand for w1, w2, w3, w4, w6, w7, w8, w9; the centre w5 has none. So w2 and w6
    // differing gives bits 1 and 4, which is 0x12.
    const Case cases[] = {
        {{X, X, X, X, X, X, X, X, X}, 0x00, "nine equal pixels"},
        {{W, W, W, W, K, W, W, W, W}, 0xFF, "dark dot"},
        {{K, K, K, K, W, K, K, K, K}, 0xFF, "bright dot"},
        {{W, K, W, W, W, K, W, W, W}, 0x12, "w2 and w6 differ"},
        {{0x4208, K, K, K, K, K, K, K, K}, 0x00, "w1 48 below in Y: similar"},
        {{0x4228, K, K, K, K, K, K, K, K}, 0x01, "w1 49 below in Y: differs"},
        {{0x4208, 0x4208, 0x4208, 0x4208, 0x4208, 0x4208, 0x4208, 0x4208, K}, 0x00,
            "roles swapped: w9 48 above in Y"},
        {{0x4228, 0x4228, 0x4228, 0x4228, 0x4228, 0x4228, 0x4228, 0x4228, K}, 0x80,
            "roles swapped: w9 49 above in Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PatternOf(c.w), c.pattern);
    }
}

TEST(HqPattern, LimitPairsInBothRolesAndEveryPosition)
{
    // Each pair against black, at each neighbour position in turn, with the
    // colour first as the neighbour and then as the centre.
    struct Case {
        uint16_t colour;
        bool differs;
        const char* why;
    };
    // Black is Y 0, U 128, V 128, so each colour's distance is read off its own table word: 0x00E0
    // is 0x078087, 7 away in V and over the limit of 6. U moves in steps of 2, so its closest pair
    // around the limit of 7 is 6 and 8.
    const Case cases[] = {
        {0x4208, false, "dY 48"},
        {0x4228, true, "dY 49"},
        {0x00C0, false, "dV 6"},
        {0x00E0, true, "dV 7"},
        {0x18C0, false, "dY 12, dU 6, dV 3"},
        {0x2100, true, "dU 8"},
    };
    // Array index of the neighbour behind each pattern bit; index 4, the centre, is left out.
    const int positions[8] = {0, 1, 2, 3, 5, 6, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (int bit = 0; bit < 8; ++bit) {
            // Zero-initialised, so the eight other cells are black and just the one neighbour can
            // differ from the centre.
            std::array<uint16_t, 9> as_neighbour {};
            as_neighbour[size_t(positions[bit])] = c.colour;
            std::array<uint16_t, 9> as_centre;
            as_centre.fill(c.colour);
            // Here the other neighbours equal the coloured centre and the single black cell is the
            // odd one out, so the same one bit is expected as with the roles the other way round.
            as_centre[size_t(positions[bit])] = 0;
            const uint8_t want = c.differs ? uint8_t(1u << bit) : 0;
            EXPECT_EQ(PatternOf(as_neighbour), want) << "bit " << bit;
            EXPECT_EQ(PatternOf(as_centre), want) << "bit " << bit;
        }
    }
}

TEST(HqPattern, ThirtyTwoBitPixelsCompareAtRgb565Precision)
{
    struct Case {
        uint32_t a, b;
        bool differs;
        const char* why;
    };
    // Red 0xF8 and 0xFF both keep 31 in their top five bits. Green 0x44 is 17 in its top six bits
    // where 0x40 is 16, and that one step takes the Y distance from 48 to 49.
    const Case cases[] = {
        {0x00F80000, 0x00FF0000, false, "same RGB565 value 0xF800"},
        {0xFF123456, 0x00123456, false, "only bits 24-31 differ"},
        {0x00000000, 0x00404040, false, "RGB565 0x4208 against black"},
        {0x00000000, 0x00404440, true, "RGB565 0x4228 against black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The odd pixel is at array index 5, which is w6 and therefore bit 4.
        const uint8_t want = c.differs ? 0x10 : 0x00;
        EXPECT_EQ(PatternOf<uint32_t>({c.a, c.a, c.a, c.a, c.a, c.b, c.a, c.a, c.a}), want);
        EXPECT_EQ(PatternOf<uint32_t>({c.b, c.b, c.b, c.b, c.b, c.a, c.b, c.b, c.b}), want);
    }
}

TEST(HqPattern, EachBitIsTheColourTestOfItsNeighbourAgainstTheCentre)
{
    // Random neighbourhoods of colours close to the centre's, so that both
    // answers come up often, at both depths; each bit of the pattern must be
    // the colour test of the centre's word against that neighbour's.
    Table();
    std::mt19937 rng(565);
    auto near = [&](int centre, int spread, int top) {
        // An even draw from centre - spread to centre + spread, clamped to the field's range, so
        // values pile up at 0 and top when the centre is near an end.
        return std::clamp(centre + int(rng() % unsigned(2 * spread + 1)) - spread, 0, top);
    };
    const int positions[8] = {0, 1, 2, 3, 5, 6, 7, 8};
    int differing = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int r = int(rng() % 32), g = int(rng() % 64), b = int(rng() % 32);
        std::array<uint16_t, 9> w16;
        std::array<uint32_t, 9> w32;
        for (size_t k = 0; k < 9; ++k) {
            // Green gets twice the spread because its step is half as large once widened: 4 steps
            // of 8 and 8 steps of 4 both reach 32. The centre, k = 4, keeps its colour unchanged.
            const int rk = k == 4 ? r : near(r, 4, 31), gk = k == 4 ? g : near(g, 8, 63);
            const int bk = k == 4 ? b : near(b, 4, 31);
            // Both depths get the same RGB565 colour. The random bits added at 32 bits lie in bits
            // 24-31 or below the kept top bits of each field, so they must not change the pattern.
            w16[k] = uint16_t(rk << 11 | gk << 5 | bk);
            w32[k] = (rng() & 0xFF000000) | uint32_t(rk << 19 | gk << 10 | bk << 3)
                | (rng() & 0x030307);
        }
        uint8_t want16 = 0, want32 = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const size_t k = size_t(positions[bit]);
            want16 |= uint8_t(
                SCALER_YuvDiffers32(SCALER_HqYuvOf(w16[4]), SCALER_HqYuvOf(w16[k])) << bit);
            want32 |= uint8_t(
                SCALER_YuvDiffers32(SCALER_HqYuvOf(w32[4]), SCALER_HqYuvOf(w32[k])) << bit);
        }
        ASSERT_EQ(PatternOf(w16), want16) << "trial " << trial;
        ASSERT_EQ(PatternOf(w32), want32) << "trial " << trial;
        differing += __builtin_popcount(want16);
    }
    // The count is of 16-bit patterns, eight bits in each of 3000 trials. An average between 2 and
    // 6 set bits shows that the neighbours straddle the limits; if nearly all fell on one side,
    // the comparison above would prove little.
    EXPECT_GT(differing, 3000 * 2); // both answers were common
    EXPECT_LT(differing, 3000 * 6);
}

namespace {

// Each blend form with its weights, and the form at both depths.
struct Form {
    const char* name;
    // The weights add up to the divisor in each form, which is why equal operands come back
    // unchanged. fc is 0 for a form with two operands.
    int fa, fb, fc, divisor;
    // Both pointers take three operands whatever the form, so the tests can call each entry alike;
    // the two-operand forms ignore the third. The lambdas capture nothing, which is what lets them
    // convert to plain function pointers.
    uint16_t (*mix16)(uint16_t, uint16_t, uint16_t);
    uint32_t (*mix32)(uint32_t, uint32_t, uint32_t);
};
// The name is used twice, as the string FormNamed looks for and as the end of the blend's own
// name. Both lambdas spell the same call, and the operand type alone selects the depth.
#define HQ_FORM2(name, fa, fb, d)                                                                  \
    {                                                                                              \
#name, fa, fb, 0, d, [](uint16_t a, uint16_t b, uint16_t) { return SCALER_##name(a, b); }, \
            [](uint32_t a, uint32_t b, uint32_t) { return SCALER_##name(a, b); }                   \
    }
#define HQ_FORM3(name, fa, fb, fc, d)                                                              \
    {                                                                                              \
#name, fa, fb, fc, d,                                                                      \
            [](uint16_t a, uint16_t b, uint16_t c) { return SCALER_##name(a, b, c); },             \
                [](uint32_t a, uint32_t b, uint32_t c) { return SCALER_##name(a, b, c); }          \
    }
const Form FORMS[] = {
    HQ_FORM2(Mix11, 1, 1, 2),
    HQ_FORM2(Mix31, 3, 1, 4),
    HQ_FORM2(Mix71, 7, 1, 8),
    HQ_FORM3(Mix211, 2, 1, 1, 4),
    HQ_FORM3(Mix521, 5, 2, 1, 8),
    HQ_FORM3(Mix611, 6, 1, 1, 8),
    HQ_FORM3(Mix233, 2, 3, 3, 8),
    HQ_FORM3(Mix277, 2, 7, 7, 16),
    HQ_FORM3(Mix1411, 14, 1, 1, 16),
};
#undef HQ_FORM2
#undef HQ_FORM3

const Form& FormNamed(const char* name)
{
    for (const Form& f : FORMS) {
        // Compared as a std::string, since == on two char pointers would compare addresses.
        if (std::string(f.name) == name)
            return f;
    }
    // A misspelt name in a case ends the test with an error instead of passing unnoticed.
    throw std::runtime_error(name);
}

} // namespace

TEST(HqBlend, WhiteAndGreyAgainstBlackAtBothDepths)
{
    // The 32-bit operands carry bits 24-31, which no blend keeps.
    struct Case {
        const char* form;
        uint16_t a, b, c, want16;
        uint32_t a32, b32, c32, want32;
    };
    constexpr uint32_t W = 0xFFFFFFFF, G = 0xAA808080;
    // Mix31 of white and black gives 31 * 3 / 4 = 23 and 63 * 3 / 4 = 47, packed as 0xBDF7, and
    // 255 * 3 / 4 = 191 (0xBF). The Mix11 case halves a green of 1, which must drop to 0 rather
    // than round up. The grey cases divide without remainder and so check the weights alone. In
    // Mix521, grey as a and c gives 6/8 of 128, 0x60; exchanging b and c would give 0x70.
    const Case cases[] = {
        {"Mix11", 0x0000, 0x0020, 0, 0x0000, 0, 0x00000100, 0, 0x00000000},
        {"Mix31", 0xFFFF, 0x0000, 0, 0xBDF7, W, 0, 0, 0x00BFBFBF},
        {"Mix31", 0x0000, 0xFFFF, 0, 0x39E7, 0, W, 0, 0x003F3F3F},
        {"Mix71", 0xFFFF, 0x0000, 0, 0xDEFB, W, 0, 0, 0x00DFDFDF},
        {"Mix211", 0xFFFF, 0x0000, 0x0000, 0x7BEF, W, 0, 0, 0x007F7F7F},
        {"Mix521", 0xFFFF, 0x0000, 0x0000, 0x9CF3, W, 0, 0, 0x009F9F9F},
        {"Mix611", 0xFFFF, 0x0000, 0x0000, 0xBDF7, W, 0, 0, 0x00BFBFBF},
        {"Mix233", 0xFFFF, 0x0000, 0x0000, 0x39E7, W, 0, 0, 0x003F3F3F},
        {"Mix233", 0x0000, 0xFFFF, 0xFFFF, 0xBDF7, 0, W, W, 0x00BFBFBF},
        {"Mix277", 0xFFFF, 0x0000, 0x0000, 0x18E3, W, 0, 0, 0x001F1F1F},
        {"Mix277", 0x0000, 0xFFFF, 0xFFFF, 0xDEFB, 0, W, W, 0x00DFDFDF},
        {"Mix1411", 0xFFFF, 0x0000, 0x0000, 0xDEFB, W, 0, 0, 0x00DFDFDF},
        {"Mix1411", 0x0000, 0xFFFF, 0xFFFF, 0x18E3, 0, W, W, 0x001F1F1F},
        {"Mix233", 0x8410, 0x0000, 0x0000, 0x2104, G, 0, 0, 0x00202020},
        {"Mix211", 0x8410, 0x0000, 0x0000, 0x4208, G, 0, 0, 0x00404040},
        {"Mix611", 0x8410, 0x0000, 0x0000, 0x630C, G, 0, 0, 0x00606060},
        {"Mix521", 0x8410, 0x0000, 0x8410, 0x630C, G, 0, G, 0x00606060},
        {"Mix71", 0x8410, 0x0000, 0, 0x738E, G, 0, 0, 0x00707070},
        {"Mix277", 0x8410, 0x0000, 0x0000, 0x1082, G, 0, 0, 0x00101010},
    };
    for (const Case& c : cases) {
        const Form& f = FormNamed(c.form);
        SCOPED_TRACE(c.form);
        EXPECT_EQ(f.mix16(c.a, c.b, c.c), c.want16) << std::hex << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(f.mix32(c.a32, c.b32, c.c32), c.want32) << std::hex << c.a32 << " " << c.b32;
    }
}

TEST(HqBlend, EqualOperandsKeepTheirColourButNotBits24To31)
{
    struct Case {
        uint16_t p16;
        uint16_t want16;
        uint32_t p32;
        uint32_t want32;
    };
    // White brings each field's weighted sum to its largest, 31 * 16 = 496 for a five-bit field
    // under a divisor of 16, so a sum spilling into the next field would show here.
    const Case cases[] = {
        {0xFFFF, 0xFFFF, 0xFFFFFFFF, 0x00FFFFFF},
        {0x0000, 0x0000, 0xFF000000, 0x00000000},
        {0x1234, 0x1234, 0xFF123456, 0x00123456},
    };
    for (const Form& f : FORMS) {
        SCOPED_TRACE(f.name);
        for (const Case& c : cases) {
            EXPECT_EQ(f.mix16(c.p16, c.p16, c.p16), c.want16);
            EXPECT_EQ(f.mix32(c.p32, c.p32, c.p32), c.want32);
        }
    }
}

TEST(HqBlend, EveryFieldIsItsOwnTruncatedWeightedMean)
{
    // Random operands against a field-by-field computation: no carry between
    // the fields of a lane, no rounding, operands in the named order.
    std::mt19937 rng(1411);
    for (const Form& f : FORMS) {
        SCOPED_TRACE(f.name);
        for (int trial = 0; trial < 4000; ++trial) {
            const uint32_t a = rng(), b = rng(), c = rng();
            // Plain integer arithmetic on one field at a time: the sum is at most 255 * 16 = 4080,
            // so nothing can overflow, and the division truncates. With fc at 0, z drops out for
            // the two-operand forms.
            auto mean = [&](uint32_t x, uint32_t y, uint32_t z) {
                return (uint32_t(f.fa) * x + uint32_t(f.fb) * y + uint32_t(f.fc) * z)
                    / uint32_t(f.divisor);
            };
            const uint16_t a16 = uint16_t(a), b16 = uint16_t(b), c16 = uint16_t(c);
            const uint32_t want16 = (mean(a16 >> 11, b16 >> 11, c16 >> 11) << 11)
                | (mean((a16 >> 5) & 63, (b16 >> 5) & 63, (c16 >> 5) & 63) << 5)
                | mean(a16 & 31, b16 & 31, c16 & 31);
            // Bits 24-31 stay zero in the expected value although the random operands have them
            // set at will.
            uint32_t want32 = 0;
            for (int shift : {16, 8, 0})
                want32 |= mean((a >> shift) & 255, (b >> shift) & 255, (c >> shift) & 255) << shift;
            ASSERT_EQ(f.mix16(a16, b16, c16), want16)
                << std::hex << a16 << " " << b16 << " " << c16;
            ASSERT_EQ(f.mix32(a, b, c), want32) << std::hex << a << " " << b << " " << c;
        }
    }
}
