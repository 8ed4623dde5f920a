// hq3x: the corner and edge grids as transcribed, the rules they give the nine
// block pixels through the symmetry maps, and the kernels at both depths against
// fixed blocks and against the reference on every pattern.
#include "render/scalers/hq3x.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "hq_kernel_fixture.h"

using namespace hqtest;

namespace {

// The codes of the patterns p with (p & mask) == value, counted.
std::map<char, int> CodesWhere(const HqGrid& grid, unsigned mask, unsigned value)
{
    // Only codes that are met get an entry, so comparing the map with an expected one also fails
    // on an unexpected code.
    std::map<char, int> counts;
    for (unsigned p = 0; p < 256; ++p) {
        if ((p & mask) == value)
            ++counts[GridCode(grid, p)];
    }
    return counts;
}

std::vector<unsigned> PatternsWhere(const HqGrid& grid, unsigned mask, unsigned value, char code)
{
    // Filled in ascending order of p, so an expected list must be ascending too.
    std::vector<unsigned> patterns;
    for (unsigned p = 0; p < 256; ++p) {
        if ((p & mask) == value && GridCode(grid, p) == code)
            patterns.push_back(p);
    }
    return patterns;
}

struct Group {
    const char* why;
    // A bit set in both means that neighbour differs; a bit set in mask alone means it is similar.
    // Bits outside mask are free, so a mask of three bits selects 32 patterns. value must lie
    // within mask, or no pattern matches.
    unsigned mask, value;
    // Must name each code that occurs in the group; a code entered with a count of zero would fail
    // as well.
    std::map<char, int> counts;
    std::vector<std::pair<char, std::vector<unsigned>>> listed; // codes whose patterns are named
};

void ExpectGroups(const HqGrid& grid, const std::vector<Group>& groups)
{
    for (const Group& g : groups) {
        SCOPED_TRACE(g.why);
        EXPECT_EQ(CodesWhere(grid, g.mask, g.value), g.counts);
        // Codes in listed are pinned pattern by pattern, the others by their count alone.
        for (const auto& [code, patterns] : g.listed)
            EXPECT_EQ(PatternsWhere(grid, g.mask, g.value, code), patterns) << "code " << code;
    }
}

// Bits 24-31 are zero in both, so rows that need to tell a copied white centre from a blended one
// write 0xFFFFFFFF instead of W.
constexpr uint32_t W = 0x00FFFFFF, K = 0x00000000;
constexpr uint16_t W16 = 0xFFFF, K16 = 0x0000;

} // namespace

TEST(Hq3xGrid, EachCodeCoversItsNumberOfPatterns)
{
    const std::vector<std::pair<char, int>> corner = {{'A', 64}, {'B', 74}, {'C', 27}, {'E', 2},
        {'F', 20}, {'G', 4}, {'H', 6}, {'I', 5}, {'J', 14}, {'K', 8}, {'L', 5}, {'M', 27}};
    const std::vector<std::pair<char, int>> edge
        = {{'A', 128}, {'B', 72}, {'C', 18}, {'E', 18}, {'F', 5}, {'G', 5}, {'H', 5}, {'I', 5}};
    EXPECT_EQ(CodeCounts(HQ3X_CORNER), corner);
    EXPECT_EQ(CodeCounts(HQ3X_EDGE), edge);
}

TEST(Hq3xGrid, CornerRulesFollowTheNeighboursTouchingTheCorner)
{
    // Bits: w1 0x01, w2 0x02, w4 0x08.
    ExpectGroups(HQ3X_CORNER,
        {
            {"w2 and w4 similar", 0x0A, 0x00, {{'A', 64}}, {}},
            {"only w2 differs", 0x0B, 0x02, {{'B', 32}}, {}},
            {"only w4 differs", 0x0B, 0x08, {{'B', 32}}, {}},
            {"w1 and w2 differ", 0x0B, 0x03, {{'C', 27}, {'I', 5}},
                {{'I', {0x13, 0x17, 0x33, 0x37, 0x77}}}},
            {"w1 and w4 differ", 0x0B, 0x09, {{'M', 27}, {'L', 5}},
                {{'L', {0x49, 0x4D, 0x69, 0x6D, 0x7D}}}},
            {"w2 and w4 differ, w1 similar", 0x0B, 0x0A,
                {{'B', 10}, {'E', 2}, {'F', 2}, {'G', 4}, {'J', 14}},
                {{'E', {0x0A, 0x8A}}, {'F', {0x1A, 0x4A}}, {'G', {0x0E, 0x2A, 0x8E, 0xAA}}}},
            {"w1, w2 and w4 differ", 0x0B, 0x0B, {{'F', 18}, {'H', 6}, {'K', 8}},
                {{'H', {0x0F, 0x2B, 0x8F, 0xAB, 0xBB, 0xCF}}}},
        });
    // Where w1, w2 and w4 all differ, every rule keeps the centre when w2 and w4
    // differ from each other.
    for (unsigned p = 0; p < 256; ++p) {
        if ((p & 0x0B) != 0x0B)
            continue;
        const HqRule r = LegendRule(HQ3X_CORNER, GridCode(HQ3X_CORNER, p));
        // Two things are required: the rule tests a pair at all, and its outcome for a differing
        // pair is the plain centre. The rule is put in canonical form before the formulas are
        // compared.
        EXPECT_TRUE(r.pair_a && SameFormula(Canonical(r).if_differ, HQ_W5)) << "pattern " << p;
    }
}

// w2 alone decides the first 128 patterns; the other four groups of 32 split on w4 and w6. The
// lists mirror each other left to right: 0x13 (w1, w2, w6) becomes 0x0E (w2, w3, w4), so F answers
// to I, and 0x92 becomes 0x2A, so H answers to G. The single patterns 0xBB and 0xBE are such a
// pair too.
TEST(Hq3xGrid, EdgeRulesFollowW2AndTheEdgeNeighboursBesideIt)
{
    // Bits: w2 0x02, w4 0x08, w6 0x10.
    ExpectGroups(HQ3X_EDGE,
        {
            {"w2 similar", 0x02, 0x00, {{'A', 128}}, {}},
            {"only w2 differs", 0x1A, 0x02, {{'B', 32}}, {}},
            {"w2 and w6 differ", 0x1A, 0x12, {{'B', 13}, {'E', 10}, {'F', 5}, {'H', 4}},
                {{'F', {0x13, 0x17, 0x33, 0x37, 0x77}}, {'H', {0x92, 0x96, 0xB2, 0xB6}}}},
            {"w2 and w4 differ", 0x1A, 0x0A, {{'B', 13}, {'C', 10}, {'I', 5}, {'G', 4}},
                {{'I', {0x0E, 0x0F, 0x8E, 0x8F, 0xCF}}, {'G', {0x2A, 0x2B, 0xAA, 0xAB}}}},
            {"w2, w4 and w6 differ", 0x1A, 0x1A,
                {{'B', 14}, {'C', 8}, {'E', 8}, {'G', 1}, {'H', 1}},
                {{'G', {0xBB}}, {'H', {0xBE}}}},
        });
    for (const HqLegendEntry& e : HQ3X_EDGE.legend) {
        // Entries with a zero code are skipped, as are rules without a pair test. Each conditional
        // edge rule left must copy the centre when its pair differs.
        if (e.code && e.rule.pair_a) {
            EXPECT_TRUE(SameFormula(Canonical(e.rule).if_differ, HQ_W5)) << "code " << e.code;
        }
    }
}

TEST(Hq3xGrid, GridsAreInvariantUnderTheMirrorsThatFixTheirPixel)
{
    // The corner pixel (0,0) lies on the w1-w5-w9 diagonal, the edge pixel (0,1)
    // on the vertical axis.
    struct Row {
        const HqGrid* grid;
        const Mirror* mirror;
    };
    // Each grid is paired with the mirror that leaves its pixel in place. Another mirror would
    // move the pixel, and the two rules compared would then belong to different block pixels.
    for (const Row& row : {Row {&HQ3X_CORNER, &DIAGONAL}, Row {&HQ3X_EDGE, &LEFT_RIGHT}}) {
        SCOPED_TRACE(row.mirror->name);
        for (unsigned p = 0; p < 256; ++p) {
            const HqRule rule = ReferenceRule({row.grid, &IDENTITY}, p);
            // The pattern is mirrored before the lookup and the rule after it, so the two sides
            // agree only if the grid entries of p and its mirror image match. An entry changed
            // alone breaks this unless p is its own image.
            const HqRule mirrored
                = ReferenceRule({row.grid, &IDENTITY}, ExchangeBits(*row.mirror, p));
            EXPECT_TRUE(SameRule(mirrored, ExchangeRule(*row.mirror, rule)))
                << "pattern " << p << ": " << Describe(rule) << " against " << Describe(mirrored);
        }
    }
}

TEST(Hq3xGrid, PairTestsAndDistinctRuleSets)
{
    ExpectPairTestCounts(HQ3X);
    std::set<std::string> sets;
    for (unsigned p = 0; p < 256; ++p) {
        std::string set;
        // Nine canonical rules joined into one string, in block order with a separator, so two
        // patterns share a string when all nine pixels follow the same rules, however the legend
        // writes them.
        for (const PixelSource& source : HQ3X.pixels)
            set += Describe(Canonical(ReferenceRule(source, p))) + ";";
        sets.insert(set);
    }
    // 256 patterns with 157 sets: 99 patterns repeat the set of another one. An edit to a grid or
    // legend can change this number even when the code counts stay the same.
    EXPECT_EQ(sets.size(), 157u);
}

TEST(Hq3xGrid, MirroredRulesOfWorkedExamples)
{
    using enum HqOp;
    struct Row {
        unsigned pattern;
        int pixel;
        HqRule want;
    };
    const Row rows[] = {
        {0x5B, 0, HqIfDiffer(2, 4, HQ_W5, HqMix(Mix277, 5, 2, 4))},
        {0x5B, 1, HqIfDiffer(2, 4, HQ_W5, HqMix(Mix71, 5, 2))},
        {0x5B, 2, HqIfDiffer(2, 6, HqMix(Mix31, 5, 3), HqMix(Mix211, 5, 2, 6))},
        {0x5B, 3, HqIfDiffer(2, 4, HQ_W5, HqMix(Mix71, 5, 4))},
        {0x5B, 4, HqAlways(HQ_W5)},
        {0x5B, 5, HqAlways(HQ_W5)},
        {0x5B, 6, HqIfDiffer(4, 8, HqMix(Mix31, 5, 7), HqMix(Mix211, 5, 4, 8))},
        {0x5B, 7, HqAlways(HQ_W5)},
        {0x5B, 8, HqIfDiffer(6, 8, HqMix(Mix31, 5, 9), HqMix(Mix211, 5, 6, 8))},
        {0x0F, 2, HqIfDiffer(2, 4, HqMix(Mix31, 5, 6), HqMix(Mix211, 5, 2, 6))},
        {0x0A, 3, HqIfDiffer(2, 4, HQ_W5, HqMix(Mix71, 5, 4))},
    };
    for (const Row& row : rows) {
        const HqRule got = ReferenceRule(HQ3X.pixels[size_t(row.pixel)], row.pattern);
        EXPECT_TRUE(SameRule(got, row.want))
            << "pattern " << row.pattern << " pixel " << row.pixel << ": " << Describe(got)
            << ", want " << Describe(row.want);
    }
    // The rows above test w2 with w4, w2 with w6, w4 with w8 and w6 with w8, so all four pair bits
    // are set.
    EXPECT_EQ(PairsTested(HQ3X, 0x5B), 0xFu);
}

TEST(Hq3xGrid, RulesFollowTheSymmetriesOfTheSquare)
{
    ExpectRulesFollowSymmetries(HQ3X);
}

TEST(Hq3xKernel, Blocks16)
{
    // D is 8, 16, 8 in its channels. In the first 0x0A row the corner takes 2:7:7 of D and two
    // whites: (16 + 217 + 217)/16 = 28 in red and (32 + 441 + 441)/16 = 57 in green, giving
    // 0xE73C. With w4 red the pair differs, so the corner is 3:1 of D and w1, (24 + 4)/4 = 7 in
    // red, and the edge pixels copy D.
    const uint16_t G = 0x8410, D = 0x4208;
    // Blocks are nine pixels in reading order, the fifth being the centre. In the 0x0F row, w4 is
    // 0x0020, one step of green: unequal to the black w2 but similar to it, so the rule for a
    // similar pair applies. The corner comes out black, with no share of the white centre, and
    // that green step is lost when the fraction is cut off.
    ExpectBlocks<uint16_t>(HQ3X,
        {
            {"flat 0x1234",
                {0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234},
                {0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234}},
            {"dark dot", {W16, W16, W16, W16, K16, W16, W16, W16, W16},
                {0x7BEF, K16, 0x7BEF, K16, K16, K16, 0x7BEF, K16, 0x7BEF}},
            {"bright dot", {K16, K16, K16, K16, W16, K16, K16, K16, K16},
                {0x7BEF, W16, 0x7BEF, W16, W16, W16, 0x7BEF, W16, 0x7BEF}},
            {"diagonal line", {K16, W16, W16, W16, K16, W16, W16, W16, K16},
                {K16, 0x18E3, 0xDEFB, 0x18E3, K16, 0x18E3, 0xDEFB, 0x18E3, K16}},
            {"pattern 0x0A, w2 and w4 similar", {0x2104, W16, D, W16, D, D, D, D, D},
                {0xE73C, 0x52AA, D, 0x52AA, D, D, D, D, D}},
            {"pattern 0x0A, w2 and w4 differ", {0x2104, W16, D, 0xF800, D, D, D, D, D},
                {0x39C7, D, D, D, D, D, D, D, D}},
            {"pattern 0x0A on grey", {G, K16, G, K16, G, G, G, G, G},
                {0x1082, 0x738E, G, 0x738E, G, G, G, G, G}},
            {"pattern 0x0F", {K16, K16, K16, 0x0020, W16, W16, W16, W16, W16},
                {K16, 0x39E7, 0xBDF7, 0xBDF7, W16, W16, W16, W16, W16}},
            {"inner tests do not depend on the order of their pair",
                {W16, 0xF79E, W16, W16, K16, W16, W16, W16, W16},
                {0x7BCF, K16, 0x7BCF, K16, K16, K16, 0x7BEF, K16, 0x7BEF}},
        });
}

TEST(Hq3xKernel, Blocks32)
{
    // G and H are similar, so both centre rows follow pattern 0x00, where corners mix 2:1:1 and
    // edge pixels 3:1. With G in the centre that is (256 + 136 + 136)/4 = 132 (0x84) and (384 +
    // 136)/4 = 130 (0x82); with H in the centre the edges become (408 + 128)/4 = 134 (0x86).
    const uint32_t G = 0x00808080, H = 0x00888888, D = 0x00404040;
    // Even on a flat block the centre differs from the rest: it is copied with its top bits, while
    // the eight pixels around it are blends and lose them.
    const uint32_t F = 0xFF123456;
    // The diagonal line shows the cut-off at eight bits: an edge pixel is 7:1 of black and white,
    // 255/8 = 31 (0x1F), and a corner off the line is 2:7:7, 14*255/16 = 223 (0xDF). In the 0x0F
    // row the centre keeps 0xFFFFFFFF, while the last four pixels are blends of white and come out
    // as W.
    ExpectBlocks<uint32_t>(HQ3X,
        {
            {"flat with bits 24-31: only the copy of w5 keeps them", {F, F, F, F, F, F, F, F, F},
                {0x00123456, 0x00123456, 0x00123456, 0x00123456, F, 0x00123456, 0x00123456,
                    0x00123456, 0x00123456}},
            {"dark dot",
                {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, K, 0xFFFFFFFF, 0xFFFFFFFF,
                    0xFFFFFFFF, 0xFFFFFFFF},
                {0x007F7F7F, K, 0x007F7F7F, K, K, K, 0x007F7F7F, K, 0x007F7F7F}},
            {"diagonal line", {K, W, W, W, K, W, W, W, K},
                {K, 0x001F1F1F, 0x00DFDFDF, 0x001F1F1F, K, 0x001F1F1F, 0x00DFDFDF, 0x001F1F1F, K}},
            {"pattern 0x0A, w2 and w4 similar", {0x00202020, W, D, W, D, D, D, D, D},
                {0x00E7E7E7, 0x00575757, D, 0x00575757, D, D, D, D, D}},
            {"pattern 0x0A, w2 and w4 differ", {0x00202020, W, D, 0x00FF0000, D, D, D, D, D},
                {0x00383838, D, D, D, D, D, D, D, D}},
            {"pattern 0x0F",
                {K, K, K, 0x00000100, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                {K, 0x003F3F3F, 0x00BFBFBF, 0x00BFBFBF, 0xFFFFFFFF, W, W, W, W}},
            {"neighbours differ below RGB565 precision; blends use all eight bits",
                {0x838383, 0x838383, 0x838383, 0x838383, G, 0x818181, 0x818181, 0x818181, 0x818181},
                {0x00818181, 0x00808080, 0x00818181, 0x00808080, G, 0x00808080, 0x00818181,
                    0x00808080, 0x00808080}},
            {"neighbours differ from the centre in bits 24-31 only",
                {0x12808080, 0x34808080, 0x12808080, 0x34808080, G, 0x12808080, 0x34808080,
                    0x12808080, 0x34808080},
                {G, G, G, G, G, G, G, G, G}},
            {"centre darker than its edge neighbours", {G, H, G, H, G, H, G, H, G},
                {0x00848484, 0x00828282, 0x00848484, 0x00828282, G, 0x00828282, 0x00848484,
                    0x00828282, 0x00848484}},
            {"centre brighter than its edge neighbours", {H, G, H, G, H, G, H, G, H},
                {0x00848484, 0x00868686, 0x00848484, 0x00868686, H, 0x00868686, 0x00848484,
                    0x00868686, 0x00848484}},
            {"inner tests do not depend on the order of their pair",
                {W, 0x00F0F0F0, W, W, K, W, W, W, W},
                {0x007B7B7B, K, 0x007B7B7B, K, K, K, 0x007F7F7F, K, 0x007F7F7F}},
        });
}

TEST(Hq3xKernel, EveryPatternMatchesTheReference)
{
    // Since the reference reads its rules from HQ3X, a mismatch here while the grid tests pass
    // points first to the kernels.
    ExpectAllPatternsMatchReference(HQ3X);
}

TEST(Hq3xKernel, RandomNeighbourhoodsMatchTheReference)
{
    ExpectRandomNeighbourhoodsMatchReference(HQ3X);
}

TEST(Hq3xKernel, UniformRowsMatchTheReference)
{
    ExpectUniformRowsMatchReference(HQ3X);
}

TEST(Hq3xKernel, BlocksFollowTheSymmetriesOfTheSquare)
{
    // Compares finished blocks, where the earlier symmetry test compares the rules behind them.
    ExpectBlocksFollowSymmetries(HQ3X);
}
