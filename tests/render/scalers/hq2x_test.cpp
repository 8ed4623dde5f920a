// hq2x: the corner grid as transcribed, the rules it gives each block pixel
// through the mirrors, and the kernels at both depths against fixed blocks and
// against the reference on every pattern.
#include "render/scalers/hq2x.h"

#include <gtest/gtest.h>

#include "hq_kernel_fixture.h"

using namespace hqtest;

namespace {
// Bits 24-31 are zero in all three, so in rows built from them a copy of w5 and a blend of equal
// colours give the same word. The rows about bits 24-31 set those bits themselves.
constexpr uint32_t W = 0x00FFFFFF, K = 0x00000000, R = 0x00FF0000;
constexpr uint16_t W16 = 0xFFFF, K16 = 0x0000, R16 = 0xF800;
} // namespace

TEST(Hq2xGrid, EachCodeCoversItsNumberOfPatterns)
{
    // The counts add up to 256, one code for each pattern. The comparison is between vectors, so
    // the order of the entries matters too. Two patterns that swapped codes would still pass here;
    // the tests below tie the codes to particular neighbours.
    const std::vector<std::pair<char, int>> want
        = {{'A', 64}, {'B', 32}, {'C', 27}, {'E', 27}, {'F', 2}, {'G', 20}, {'H', 4}, {'I', 6},
            {'J', 5}, {'K', 10}, {'L', 14}, {'M', 8}, {'N', 5}, {'P', 32}};
    EXPECT_EQ(CodeCounts(HQ2X_CORNER), want);
}

TEST(Hq2xGrid, KindOfRuleFollowsTheNeighboursTouchingTheCorner)
{
    // Bits 0, 1 and 3 (w1, w2, w4) choose the kind; the codes allowed for each.
    struct Row {
        int w1, w2, w4; // -1: either
        // With no exceptions, each of these codes is accepted. With exceptions, the listed
        // patterns must have the second code and the other patterns of the row the first.
        const char* codes;
        std::vector<unsigned> exceptions; // patterns with the second code
    };
    // The seven rows split the 256 patterns without overlap: 64 in the first, where w1 is free,
    // and 32 in each of the others. The two exception lists are transposes of one another: 0x13
    // (w1, w2, w6) becomes 0x49 (w1, w4, w8) when w2 and w4, w3 and w7, w6 and w8 change places.
    const Row rows[] = {
        {-1, 0, 0, "A", {}},
        {0, 1, 0, "B", {}},
        {0, 0, 1, "P", {}},
        {1, 1, 0, "CJ", {0x13, 0x17, 0x33, 0x37, 0x77}},
        {1, 0, 1, "EN", {0x49, 0x4D, 0x69, 0x6D, 0x7D}},
        {0, 1, 1, "FGHKL", {}},
        {1, 1, 1, "GIM", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codes);
        for (unsigned p = 0; p < 256; ++p) {
            const int w1 = p & 1, w2 = (p >> 1) & 1, w4 = (p >> 3) & 1;
            // Pattern 0x13 has w1 and w2 set and w4 clear, so it gets past this test in the CJ row
            // alone and, being one of the exceptions there, must have code J.
            if ((row.w1 >= 0 && w1 != row.w1) || w2 != row.w2 || w4 != row.w4)
                continue;
            const char code = GridCode(HQ2X_CORNER, p);
            if (row.exceptions.empty()) {
                EXPECT_NE(std::string(row.codes).find(code), std::string::npos) << "pattern " << p;
            } else {
                const bool exception = std::find(row.exceptions.begin(), row.exceptions.end(), p)
                    != row.exceptions.end();
                EXPECT_EQ(code, row.codes[exception ? 1 : 0]) << "pattern " << p;
            }
        }
    }
    // F, H, K and L only where w1 is similar, I and M only where it differs.
    for (unsigned p = 0; p < 256; ++p) {
        // G is in neither check because it occurs on both sides of w1. By the counts above, F, H,
        // K and L take 30 of the 32 patterns where w2 and w4 differ and w1 is similar, which
        // leaves two for G; its other 18 lie where w1 differs too.
        const char code = GridCode(HQ2X_CORNER, p);
        if (std::string("FHKL").find(code) != std::string::npos) {
            EXPECT_EQ(p & 1, 0u) << "pattern " << p;
        }
        if (code == 'I' || code == 'M') {
            EXPECT_EQ(p & 1, 1u) << "pattern " << p;
        }
    }
}

TEST(Hq2xGrid, GridIsItsOwnTranspose)
{
    for (unsigned p = 0; p < 256; ++p) {
        // IDENTITY reads the grid unmirrored. The diagonal leaves block pixel (0,0) in place, so
        // the transposed pattern must give the same rule with w2 and w4, w3 and w7, w6 and w8
        // exchanged. Changing one grid entry therefore means changing the entry of its transposed
        // pattern as well, unless the pattern is its own transpose.
        const HqRule rule = ReferenceRule({&HQ2X_CORNER, &IDENTITY}, p);
        const HqRule transposed
            = ReferenceRule({&HQ2X_CORNER, &IDENTITY}, ExchangeBits(DIAGONAL, p));
        EXPECT_TRUE(SameRule(transposed, ExchangeRule(DIAGONAL, rule)))
            << "pattern " << p << ": " << Describe(rule) << " against " << Describe(transposed);
    }
}

TEST(Hq2xGrid, PairTestsPerPatternAndPerBlockPixel)
{
    ExpectPairTestCounts(HQ2X);
    // Each block pixel: 64 conditional rules, 54 on its own corner's pair and 5 on
    // each of the two pairs beside it.
    struct Row {
        int pixel;
        // The own pair is the two edge neighbours that meet at the pixel's corner, w2 and w4 for
        // pixel 0. Each pair beside it shares one neighbour with it: w2 and w6, or w4 and w8.
        int own, beside1, beside2; // pair indices
    };
    const Row rows[] = {{0, 0, 1, 2}, {1, 1, 0, 3}, {2, 2, 0, 3}, {3, 3, 1, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pixel);
        int count[4] = {}, conditional = 0;
        for (unsigned p = 0; p < 256; ++p) {
            const HqRule r = ReferenceRule(HQ2X.pixels[size_t(row.pixel)], p);
            // pair_a is zero in a rule that tests no pair, so the 192 unconditional patterns are
            // passed over.
            if (r.pair_a) {
                ++conditional;
                ++count[HqPairIndex(r.pair_a, r.pair_b)];
            }
        }
        // 54 + 5 + 5 already makes 64, so these four checks together also hold the pair at the
        // opposite corner to zero.
        EXPECT_EQ(conditional, 64);
        EXPECT_EQ(count[row.own], 54);
        EXPECT_EQ(count[row.beside1], 5);
        EXPECT_EQ(count[row.beside2], 5);
    }
}

TEST(Hq2xGrid, MirroredRulesOfWorkedExamples)
{
    using enum HqOp;
    struct Row {
        unsigned pattern;
        int pixel;
        HqRule want;
    };
    // The first row shows a mirror at work. Pixel 1 sees 0x0E (w2, w3, w4) through the left-right
    // mirror as 0x13 (w1, w2, w6), one of the J patterns. The mirror exchanges w4 and w6, so a
    // test of w2 against w6 in the grid becomes w2 against w4 here. Likewise pixel 2 sees 0x2A as
    // 0x49, an N pattern. In 0x5A the four edge neighbours differ and each pixel tests its own
    // pair.
    const Row rows[] = {
        {0x0E, 1, HqIfDiffer(2, 4, HqMix(Mix31, 5, 6), HqMix(Mix521, 5, 2, 6))},
        {0x0E, 0, HqIfDiffer(2, 4, HqMix(Mix31, 5, 1), HqMix(Mix233, 5, 2, 4))},
        {0x2A, 2, HqIfDiffer(2, 4, HqMix(Mix31, 5, 8), HqMix(Mix521, 5, 4, 8))},
        {0x5A, 0, HqIfDiffer(2, 4, HqMix(Mix31, 5, 1), HqMix(Mix611, 5, 2, 4))},
        {0x5A, 1, HqIfDiffer(2, 6, HqMix(Mix31, 5, 3), HqMix(Mix611, 5, 2, 6))},
        {0x5A, 2, HqIfDiffer(4, 8, HqMix(Mix31, 5, 7), HqMix(Mix611, 5, 4, 8))},
        {0x5A, 3, HqIfDiffer(6, 8, HqMix(Mix31, 5, 9), HqMix(Mix611, 5, 6, 8))},
        {0x00, 0, HqAlways(HqMix(Mix211, 5, 2, 4))},
        {0x00, 1, HqAlways(HqMix(Mix211, 5, 2, 6))},
        {0x00, 2, HqAlways(HqMix(Mix211, 5, 4, 8))},
        {0x00, 3, HqAlways(HqMix(Mix211, 5, 6, 8))},
    };
    for (const Row& row : rows) {
        const HqRule got = ReferenceRule(HQ2X.pixels[size_t(row.pixel)], row.pattern);
        EXPECT_TRUE(SameRule(got, row.want))
            << "pattern " << row.pattern << " pixel " << row.pixel << ": " << Describe(got)
            << ", want " << Describe(row.want);
    }
}

TEST(Hq2xGrid, RulesFollowTheSymmetriesOfTheSquare)
{
    ExpectRulesFollowSymmetries(HQ2X);
}

// Each row holds a label, the neighbours w1 to w9 in reading order, and the expected block as
// (0,0), (0,1), (1,0), (1,1).
TEST(Hq2xKernel, Blocks32)
{
    // 0x78 counts as similar to 0x80, so the rule of pattern 0x00 applies: (2*128 + 120 + 120)/4 =
    // 124, or 0x7C. 0x83 and 0x81 reduce to the same RGB565 value as 0x80, yet the blend still
    // uses their low bits: (256 + 131 + 131)/4 is cut to 129 (0x81), and (256 + 129 + 129)/4 to
    // 128 (0x80).
    const uint32_t G = 0x00808080;
    // Blends leave these bits zero and a copy of w5 keeps them, so they tell the two apart where
    // the colours agree: white blended with white is 0x00FFFFFF, the copied centre 0xFFFFFFFF.
    const uint32_t A = 0xFF000000; // bits 24-31 set
    // Fractions are cut off, not rounded. With black edge neighbours the 6:1:1 rule gives 6*255/8
    // = 191.25, hence 0xBF. Making w4 red turns the tests of w2 against w4 and of w4 against w8,
    // so (0,0) and (1,0) mix the centre with a white diagonal neighbour and stay white.
    ExpectBlocks<uint32_t>(HQ2X,
        {
            {"flat grey: four blends of equal colours", {G, G, G, G, G, G, G, G, G}, {G, G, G, G}},
            {"w1, w2, w4 black", {K, K, W, K, W, W, W, W, W}, {0x007F7F7F, W, W, W}},
            {"w4 red: D(w2,w4), so (0,0) copies w5", {K, K, W, R, W, W, W, W, W}, {W, W, W, W}},
            {"edge neighbours black", {W, K, W, K, W, K, W, K, W},
                {0x00BFBFBF, 0x00BFBFBF, 0x00BFBFBF, 0x00BFBFBF}},
            {"edge neighbours black, w4 red", {W, K, W, R, W, K, W, K, W},
                {W, 0x00BFBFBF, W, 0x00BFBFBF}},
            {"white dot", {K, K, K, K, W, K, K, K, K},
                {0x00DFDFDF, 0x00DFDFDF, 0x00DFDFDF, 0x00DFDFDF}},
            {"vertical line", {K, W, K, K, W, K, K, W, K}, {W, W, W, W}},
            {"diagonal line", {W, K, K, K, W, K, K, K, W}, {W, 0x007F7F7F, 0x007F7F7F, W}},
            {"similar neighbours",
                {0x787878, 0x787878, 0x787878, 0x787878, G, 0x787878, 0x787878, 0x787878, 0x787878},
                {0x007C7C7C, 0x007C7C7C, 0x007C7C7C, 0x007C7C7C}},
            {"bits 24-31 on flat grey: cleared by every blend",
                {A | G, A | G, A | G, A | G, A | G, A | G, A | G, A | G, A | G}, {G, G, G, G}},
            {"bits 24-31 kept by the copy of w5 only",
                {A | K, A | K, A | W, A | R, A | W, A | W, A | W, A | W, A | W},
                {0xFFFFFFFF, W, W, W}},
            {"neighbours differ from the centre in bits 24-31 only",
                {0x12808080, 0x34808080, 0x12808080, 0x34808080, G, 0x12808080, 0x34808080,
                    0x12808080, 0x34808080},
                {G, G, G, G}},
            {"neighbours differ below RGB565 precision; blends use all eight bits",
                {0x838383, 0x838383, 0x838383, 0x838383, G, 0x818181, 0x818181, 0x818181, 0x818181},
                {0x00818181, 0x00818181, 0x00818181, 0x00808080}},
            {"centre darker than its edge neighbours",
                {G, 0x888888, G, 0x888888, G, 0x888888, G, 0x888888, G},
                {0x00848484, 0x00848484, 0x00848484, 0x00848484}},
            {"centre brighter than its edge neighbours",
                {0x888888, G, 0x888888, G, 0x888888, G, 0x888888, G, 0x888888},
                {0x00848484, 0x00848484, 0x00848484, 0x00848484}},
            {"inner tests do not depend on the order of their pair",
                {W, 0xF0F0F0, W, W, K, W, W, W, W},
                {0x001E1E1E, 0x001E1E1E, 0x001F1F1F, 0x001F1F1F}},
            {"white dot with bits 24-31 set", {K, K, K, K, 0xFFFFFFFF, K, K, K, K},
                {0x00DFDFDF, 0x00DFDFDF, 0x00DFDFDF, 0x00DFDFDF}},
            {"flat 0xFF123456",
                {0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456,
                    0xFF123456, 0xFF123456},
                {0x00123456, 0x00123456, 0x00123456, 0x00123456}},
            {"pattern 0xB6", {0xAA808080, K, K, 0xAA808080, 0xAA808080, K, K, 0xAA808080, K},
                {0x00808080, 0x00202020, 0x00808080, 0x00606060}},
            {"pattern 0xDA", {0xAA808080, K, 0xAA808080, K, 0xAA808080, K, 0xAA808080, K, K},
                {0x00606060, 0x00606060, 0x00606060, 0x00404040}},
        });
}

TEST(Hq2xKernel, Blocks16)
{
    // This grey is 16, 32 and 16 in the 5, 6 and 5 bits of its channels. Each channel is blended
    // and cut off at its own width: six eighths of white are 31*6/8 = 23 and 63*6/8 = 47, which
    // pack to 0xBDF7.
    const uint16_t G = 0x8410;
    // Small differences can vanish at this depth. Beside a black centre, 0xF79E and white give (30
    // + 31)/16 = 3 in red, the same as two whites, so that row expects four equal pixels where the
    // 32-bit one has 0x1E and 0x1F.
    ExpectBlocks<uint16_t>(HQ2X,
        {
            {"flat grey", {G, G, G, G, G, G, G, G, G}, {G, G, G, G}},
            {"w1, w2, w4 black", {K16, K16, W16, K16, W16, W16, W16, W16, W16},
                {0x7BEF, W16, W16, W16}},
            {"w4 red: D(w2,w4), so (0,0) copies w5", {K16, K16, W16, R16, W16, W16, W16, W16, W16},
                {W16, W16, W16, W16}},
            {"edge neighbours black", {W16, K16, W16, K16, W16, K16, W16, K16, W16},
                {0xBDF7, 0xBDF7, 0xBDF7, 0xBDF7}},
            {"edge neighbours black, w4 red", {W16, K16, W16, R16, W16, K16, W16, K16, W16},
                {W16, 0xBDF7, W16, 0xBDF7}},
            {"white dot", {K16, K16, K16, K16, W16, K16, K16, K16, K16},
                {0xDEFB, 0xDEFB, 0xDEFB, 0xDEFB}},
            {"black dot", {W16, W16, W16, W16, K16, W16, W16, W16, W16},
                {0x18E3, 0x18E3, 0x18E3, 0x18E3}},
            {"vertical line", {K16, W16, K16, K16, W16, K16, K16, W16, K16}, {W16, W16, W16, W16}},
            {"diagonal line", {W16, K16, K16, K16, W16, K16, K16, K16, W16},
                {W16, 0x7BEF, 0x7BEF, W16}},
            {"similar neighbours",
                {0x7BCF, 0x7BCF, 0x7BCF, 0x7BCF, G, 0x7BCF, 0x7BCF, 0x7BCF, 0x7BCF},
                {0x7BEF, 0x7BEF, 0x7BEF, 0x7BEF}},
            {"centre darker than its edge neighbours",
                {G, 0x8C51, G, 0x8C51, G, 0x8C51, G, 0x8C51, G}, {0x8430, 0x8430, 0x8430, 0x8430}},
            {"centre brighter than its edge neighbours",
                {0x8C51, G, 0x8C51, G, 0x8C51, G, 0x8C51, G, 0x8C51},
                {0x8430, 0x8430, 0x8430, 0x8430}},
            {"inner tests do not depend on the order of their pair",
                {W16, 0xF79E, W16, W16, K16, W16, W16, W16, W16}, {0x18E3, 0x18E3, 0x18E3, 0x18E3}},
            {"pattern 0xB6", {G, K16, K16, G, G, K16, K16, G, K16},
                {0x8410, 0x2104, 0x8410, 0x630C}},
            {"pattern 0xDA", {G, K16, G, K16, G, K16, G, K16, K16},
                {0x630C, 0x630C, 0x630C, 0x4208}},
        });
}

TEST(Hq2xKernel, EveryPatternMatchesTheReference)
{
    // The reference takes its rules from HQ2X, so this comparison is about the kernels; the
    // contents of the grid are pinned by the tests above.
    ExpectAllPatternsMatchReference(HQ2X);
}

TEST(Hq2xKernel, RandomNeighbourhoodsMatchTheReference)
{
    ExpectRandomNeighbourhoodsMatchReference(HQ2X);
}

TEST(Hq2xKernel, UniformRowsMatchTheReference)
{
    ExpectUniformRowsMatchReference(HQ2X);
}

TEST(Hq2xKernel, BlocksFollowTheSymmetriesOfTheSquare)
{
    // The earlier symmetry test compares rules; this one compares the blocks that come out.
    ExpectBlocksFollowSymmetries(HQ2X);
}
