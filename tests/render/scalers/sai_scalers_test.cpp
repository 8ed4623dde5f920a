// The SaI scalers (2xSaI, Super2xSaI, SuperEagle): the colour mixes and the
// pair vote; the worked neighbourhoods of each rule at 15, 16 and 32 bits;
// then through the render pipeline, frames of a few colours changed from frame
// to frame on outputs of every depth and both kinds, whose whole output after
// every frame equals a reference computed over the current frame with zero
// cells around it (including frames whose only change lies two cells right of
// a block or two lines below a row); the largest source; and ffmpeg's
// Super2xSaI of a committed picture.
#include "render/scalers/sai_scalers.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/render.h"
#include "render/render_state.h"
#include "render/scalers/sai_mix.h"
#include "render/scalers/sai_rules.h"
#include "support/block_scaler_reference.h"
#include "support/ppm_picture.h"
#include "support/render_output.h"

namespace {

TEST(SaiScalers, MixesAndVotes)
{
    // 16 bits: each field halved and rounded down.
    const uint32_t white16 = SCALER_SaiMix2<16>(0xFFFF, 0x0000);
    EXPECT_EQ(white16 >> 11, 15u);
    EXPECT_EQ((white16 >> 5) & 0x3F, 31u);
    EXPECT_EQ(white16 & 0x1F, 15u);
    // 15 bits: bit 15 is no colour and is cleared.
    EXPECT_EQ(SCALER_SaiMix2<15>(0xFFFF, 0x8000), 0x3DEFu); // 15, 15, 15
    EXPECT_EQ(SCALER_SaiMix2<15>(0x7FFF, 0x0000), 0x3DEFu);
    // Red 1 with black rounds down to black; nothing spills into green.
    EXPECT_EQ(SCALER_SaiMix2<15>(0x0400, 0x0000), 0x0000u);
    // 32 bits: 127 in every field and bits 24-31 clear even when both have them.
    EXPECT_EQ(SCALER_SaiMix2<32>(0xFFFFFFFF, 0xFF000000), 0x007F7F7Fu);
    EXPECT_EQ(SCALER_SaiMix4<32>(0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030), 0x00102030u);
    // Three parts to one, equal to two halvings.
    EXPECT_EQ(SCALER_SaiMix4<16>(0x1F, 0x1F, 0x1F, 0x00), 0x17u);
    EXPECT_EQ(SCALER_SaiMix2<16>(0x1F, SCALER_SaiMix2<16>(0x1F, 0x00)), 0x17u);
    // The largest sums: four white cells stay white at every depth.
    EXPECT_EQ(SCALER_SaiMix4<16>(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0xFFFFu);
    EXPECT_EQ(SCALER_SaiMix4<32>(0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF), 0xFFFFFFu);

    const uint32_t a = 0x1234, b = 0x4321, c = 0x0001;
    EXPECT_EQ(SCALER_SaiVote(a, b, a, a), -1);
    EXPECT_EQ(SCALER_SaiVote(a, b, b, b), 1);
    EXPECT_EQ(SCALER_SaiVote(a, b, a, b), 0);
    EXPECT_EQ(SCALER_SaiVote(a, b, b, c), 0);
    EXPECT_EQ(SCALER_SaiVote(a, b, c, c), 0);
    // The first colour wins over the second when they are the same.
    EXPECT_EQ(SCALER_SaiVote(a, a, a, a), -1);
}

// A 4 x 4 neighbourhood named by colours: 'a' and 'b' are two colours, every
// other character a colour of its own; A sits at row 1, column 1.
struct Worked {
    const char* why;
    const char* cells[4];
    // Outputs top-left, top-right, bottom-left, bottom-right per rule: a
    // capital takes that cell of the neighbourhood, two colour names are their
    // Mix2, four their Mix4, "a*" is colour a with the bits outside the masks
    // cleared. A null rule is checked on its own.
    const char* sai[4];
    const char* super[4];
    const char* eagle[4];
};

template <typename Cell, int DEPTH> struct WorkedRunner {
    // Cells carry a bit outside the colour fields where the depth has one, so
    // that copies (which keep it) and mixes (which clear it) differ.
    static constexpr uint32_t TAG = DEPTH == 15 ? 0x8000 : DEPTH == 32 ? 0xFF000000 : 0;

    static uint32_t Colour(char name)
    {
        if (name == 'a')
            return (DEPTH == 32 ? 0xE0C0A0 : DEPTH == 16 ? 0xE71C : 0x739C) | TAG;
        if (name == 'b')
            return (DEPTH == 32 ? 0x203040 : DEPTH == 16 ? 0x2104 : 0x1084) | TAG;
        // Fields stepped by numbers prime to their sizes: sixteen colours
        // that differ in every field.
        const uint32_t i = uint32_t(std::string("0123456789cdefgh").find(name)) + 1;
        EXPECT_LE(i, 16u) << name;
        const uint32_t red = i * 7 % 32, blue = (i * 23 + 5) % 32;
        if (DEPTH == 15)
            return red << 10 | (i * 13 % 32) << 5 | blue | TAG;
        if (DEPTH == 16)
            return red << 11 | (i * 13 % 64) << 5 | blue | TAG;
        return (i * 71 % 256) << 16 | (i * 37 % 256) << 8 | (i * 151 + 9) % 256 | TAG;
    }

    static uint32_t Want(const std::string& text, const uint32_t (&n)[4][4])
    {
        if (text.size() == 2 && text[1] == '*')
            return Colour(text[0]) & ~TAG;
        if (text.size() == 1) {
            const size_t at = std::string("IEFJGABKHCDLMNOP").find(text[0]);
            return n[at / 4][at % 4];
        }
        std::vector<uint32_t> parts;
        for (char c : text)
            parts.push_back(Colour(c));
        if (parts.size() == 2)
            return SCALER_SaiMix2<DEPTH>(parts[0], parts[1]);
        return SCALER_SaiMix4<DEPTH>(parts[0], parts[1], parts[2], parts[3]);
    }

    // The step's four outputs for a neighbourhood.
    template <typename Step> static std::vector<uint32_t> Outputs(const char* const (&cells)[4])
    {
        static Cell grid[4 * SCALER_BLOCK_CACHE_PIXELS];
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                grid[y * SCALER_BLOCK_CACHE_PIXELS + x] = Cell(Colour(cells[y][x]));
        }
        Cell out[2][2] = {};
        Step::Pixel(out[0], out[1], nullptr, grid + SCALER_BLOCK_CACHE_PIXELS + 1);
        return {out[0][0], out[0][1], out[1][0], out[1][1]};
    }

    template <typename Step> static void Check(const Worked& w, const char* const (&want)[4])
    {
        uint32_t n[4][4];
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                n[y][x] = Colour(w.cells[y][x]);
        }
        const std::vector<uint32_t> got = Outputs<Step>(w.cells);
        const char* names[4] = {"top-left", "top-right", "bottom-left", "bottom-right"};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], Want(want[k], n)) << names[k];
    }

    static void Run(const std::vector<Worked>& cases)
    {
        for (const Worked& w : cases) {
            SCOPED_TRACE(std::string(w.why) + " at " + std::to_string(DEPTH) + " bits");
            {
                SCOPED_TRACE("2xSaI");
                Check<Sai2xStep<Cell, DEPTH>>(w, w.sai);
            }
            {
                SCOPED_TRACE("Super2xSaI");
                Check<Super2xSaIStep<Cell, DEPTH>>(w, w.super);
            }
            if (w.eagle[0]) {
                SCOPED_TRACE("SuperEagle");
                Check<SuperEagleStep<Cell, DEPTH>>(w, w.eagle);
            }
        }

        // SuperEagle with A, B, C and D of four colours: each corner three
        // parts its own cell, one part the mix of the other diagonal.
        SCOPED_TRACE("SuperEagle, four colours at " + std::to_string(DEPTH) + " bits");
        const char* const cells[4] = {"0123", "4567", "89cd", "efgh"};
        const uint32_t A = Colour('5'), B = Colour('6'), C = Colour('9'), D = Colour('c');
        const uint32_t t = SCALER_SaiMix2<DEPTH>(C, B), u = SCALER_SaiMix2<DEPTH>(A, D);
        const std::vector<uint32_t> want
            = {SCALER_SaiMix4<DEPTH>(A, A, A, t), SCALER_SaiMix4<DEPTH>(B, B, B, u),
                SCALER_SaiMix4<DEPTH>(C, C, C, u), SCALER_SaiMix4<DEPTH>(D, D, D, t)};
        EXPECT_EQ((Outputs<SuperEagleStep<Cell, DEPTH>>(cells)), want);
        EXPECT_NE(want[0], A & ~TAG);
    }
};

TEST(SaiScalers, WorkedNeighbourhoods)
{
    const std::vector<Worked> cases = {
        {"flat area", {"aaaa", "aaaa", "aaaa", "aaaa"}, {"A", "A", "A", "A"}, {"A", "A", "C", "A"},
            {"A", "a*", "a*", "A"}},
        {"falling one-cell line of a on b", {"abbb", "babb", "bbab", "bbba"},
            {"A", "ab", "ab", "A"}, {"A", "A", "C", "A"}, {"A", "ab", "ab", "A"}},
        {"rising one-cell line of b on a", {"aaab", "aaba", "abaa", "baaa"}, {"A", "ab", "ab", "B"},
            {"A", "B", "C", "B"}, {"ab", "C", "C", "ab"}},
        {"checkerboard", {"abab", "baba", "abab", "baba"}, {"A", "ab", "ab", "abba"},
            {"A", "ab", "C", "ab"}, {"A", "C", "C", "A"}},
        {"A = D, every other cell its own colour", {"0123", "4a56", "78a9", "cdef"},
            {"A", "a5", "a8", "A"}, {"A", "A", "C", "A"}, {"A", "a5", "8a", "A"}},
        {"A, B, C and D of four colours", {"0123", "4567", "89cd", "efgh"},
            {"A", "56", "59", "569c"}, {"A", "56", "C", "9c"},
            {nullptr, nullptr, nullptr, nullptr}},
    };
    WorkedRunner<uint16_t, 15>::Run(cases);
    WorkedRunner<uint16_t, 16>::Run(cases);
    WorkedRunner<uint32_t, 32>::Run(cases);
}

const RenderPaletteEntry PALETTE[]
    = {{0, 0, 0, 0}, {248, 0, 0, 0}, {0, 0, 248, 0}, {248, 248, 0, 0}, {40, 200, 96, 0}};

struct SaiSet {
    const char* scaler;
    BlockRule rule;
    int depth;
    BlockScalerLineFn linear, random;
};
const SaiSet SETS[] = {
    {"2xsai", BlockRule::SAI_2X, 15, SCALER_2xSaILinear15, SCALER_2xSaIRandom15},
    {"2xsai", BlockRule::SAI_2X, 16, SCALER_2xSaILinear16, SCALER_2xSaIRandom16},
    {"2xsai", BlockRule::SAI_2X, 32, SCALER_2xSaILinear32, SCALER_2xSaIRandom32},
    {"super2xsai", BlockRule::SUPER_2XSAI, 15, SCALER_Super2xSaILinear15,
        SCALER_Super2xSaIRandom15},
    {"super2xsai", BlockRule::SUPER_2XSAI, 16, SCALER_Super2xSaILinear16,
        SCALER_Super2xSaIRandom16},
    {"super2xsai", BlockRule::SUPER_2XSAI, 32, SCALER_Super2xSaILinear32,
        SCALER_Super2xSaIRandom32},
    {"supereagle", BlockRule::SUPER_EAGLE, 15, SCALER_SuperEagleLinear15,
        SCALER_SuperEagleRandom15},
    {"supereagle", BlockRule::SUPER_EAGLE, 16, SCALER_SuperEagleLinear16,
        SCALER_SuperEagleRandom16},
    {"supereagle", BlockRule::SUPER_EAGLE, 32, SCALER_SuperEagleLinear32,
        SCALER_SuperEagleRandom32},
};

// An SaI scaler on a test output of the set's depth, with the palette above.
struct SaiPipeline {
    RenderSettings settings;
    RenderTestOutput output;
    SaiPipeline(const SaiSet& set, bool linear, uint64_t width, uint64_t height)
        : output(linear ? TestOutputKind::HARDWARE : TestOutputKind::RANDOM, set.depth)
    {
        settings.Apply({std::string("scaler=") + set.scaler, "frameskip=0", "aspect=false"});
        for (uint8_t i = 0; i < 5; ++i)
            RENDER_StorePaletteColor(i, PALETTE[i].red, PALETTE[i].green, PALETTE[i].blue);
        RENDER_DefineSource(width, height, 8, 70.0f, 1.0, true, true);
    }
    std::vector<uint32_t> Cells(const std::vector<uint8_t>& frame) const
    {
        std::vector<uint32_t> cells(frame.size());
        for (size_t i = 0; i < frame.size(); ++i) {
            const RenderPaletteEntry& p = PALETTE[frame[i]];
            cells[i] = output.Pack(p.red, p.green, p.blue);
        }
        return cells;
    }
};

TEST(SaiScalers, RandomFramesEqualTheReference)
{
    // Two and a half blocks wide: the partial last block is in every frame.
    constexpr uint64_t W = 40, H = 9;
    for (const SaiSet& set : SETS) {
        for (bool linear : {false, true}) {
            SCOPED_TRACE(std::string(set.scaler) + " at " + std::to_string(set.depth) + " bits, "
                + (linear ? "linear" : "random"));
            SaiPipeline p(set, linear, W, H);
            ASSERT_EQ(p.output.depth, set.depth);
            ASSERT_EQ(render_state.block_line_function, linear ? set.linear : set.random);

            std::mt19937 random(uint32_t(set.depth * 5 + int(set.rule) * 17 + linear));
            std::vector<uint8_t> frame(W * H);
            for (uint8_t& c : frame)
                c = uint8_t(random() % 3);
            std::vector<uint32_t> shown;
            const auto draw_and_compare = [&](const std::string& what) {
                SCOPED_TRACE(what);
                ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), W, H));
                shown = BlockScalerReference(p.Cells(frame), W, H, 2, set.rule, set.depth);
                for (uint64_t y = 0; y < 2 * H; ++y) {
                    for (uint64_t x = 0; x < 2 * W; ++x)
                        ASSERT_EQ(p.output.Pixel(x, y), shown[y * 2 * W + x])
                            << "at " << x << "," << y;
                }
            };
            draw_and_compare("first frame");
            for (int n = 0; n < 6; ++n) {
                for (int k = 0; k < 4; ++k)
                    frame[random() % frame.size()] = uint8_t(random() % 5);
                draw_and_compare("random changes " + std::to_string(n));
            }

            // One pixel changes, and some output that reads it only from two
            // cells to the left or two lines up changes with it. Around it a
            // frame first sets up random cells, until such a change is found.
            // `reaches` says whether output of source pixel (ox, oy) is such
            // output for a change at (x, y).
            const auto lone_change = [&](const std::string& what, uint64_t x0, uint64_t x1,
                                         auto reaches) {
                for (int attempt = 0; attempt < 4000; ++attempt) {
                    const uint64_t x = x0 + random() % (x1 - x0);
                    const uint64_t y = 2 + random() % (H - 2);
                    std::vector<uint8_t> setup = frame;
                    for (uint64_t sy = y - 2; sy < y + 2 && sy < H; ++sy) {
                        for (uint64_t sx = x - 3; sx < x + 2 && sx < W; ++sx)
                            setup[sy * W + sx] = uint8_t(random() % 3);
                    }
                    std::vector<uint8_t> next = setup;
                    next[y * W + x] = uint8_t(random() % 5);
                    if (next[y * W + x] == setup[y * W + x])
                        continue;
                    const std::vector<uint32_t> before
                        = BlockScalerReference(p.Cells(setup), W, H, 2, set.rule, set.depth);
                    const std::vector<uint32_t> after
                        = BlockScalerReference(p.Cells(next), W, H, 2, set.rule, set.depth);
                    bool reached = false;
                    for (uint64_t oy = 0; oy < 2 * H && !reached; ++oy) {
                        for (uint64_t ox = 0; ox < 2 * W && !reached; ++ox) {
                            reached = before[oy * 2 * W + ox] != after[oy * 2 * W + ox]
                                && reaches(ox / 2, oy / 2, x, y);
                        }
                    }
                    if (!reached)
                        continue;
                    frame = setup;
                    draw_and_compare(what + ": the set-up");
                    frame = next;
                    draw_and_compare(what + " at " + std::to_string(x) + "," + std::to_string(y));
                    return;
                }
                ADD_FAILURE() << "no change found for " << what;
            };
            // The first pixel of block 1 changes: pixel 14 of block 0 reads it.
            lone_change("first pixel of a block", 16, 17,
                [](uint64_t ox, uint64_t, uint64_t, uint64_t) { return ox == 14; });
            // A line changes: the row two above it reads it.
            lone_change("a line two below a row", 3, W,
                [](uint64_t, uint64_t oy, uint64_t, uint64_t y) { return oy + 2 == y; });
        }
    }
}

// Sources of one, two and three lines: the last call handles every row left
// (one, two or three of them), each over the border rows below the picture.
TEST(SaiScalers, ShortSourcesDrawEveryRow)
{
    constexpr uint64_t W = 20;
    for (const SaiSet& set : {SETS[1], SETS[4], SETS[8]}) {
        for (bool linear : {false, true}) {
            for (uint64_t h : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(set.scaler) + " at " + std::to_string(set.depth)
                    + " bits, " + (linear ? "linear" : "random") + ", " + std::to_string(h)
                    + " lines");
                SaiPipeline p(set, linear, W, h);
                std::mt19937 random(uint32_t(h * 3 + linear));
                std::vector<uint8_t> frame(W * h);
                for (int n = 0; n < 3; ++n) {
                    for (uint8_t& c : frame)
                        c = uint8_t(random() % 3);
                    ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), W, h));
                    const std::vector<uint32_t> want
                        = BlockScalerReference(p.Cells(frame), W, h, 2, set.rule, set.depth);
                    for (uint64_t y = 0; y < 2 * h; ++y) {
                        for (uint64_t x = 0; x < 2 * W; ++x)
                            ASSERT_EQ(p.output.Pixel(x, y), want[y * 2 * W + x])
                                << "at " << x << "," << y << ", frame " << n;
                    }
                    ASSERT_FALSE(p.output.presented.empty());
                    uint64_t lines = 0;
                    for (uint16_t run : p.output.presented.back())
                        lines += run;
                    EXPECT_EQ(lines, 2 * h) << "frame " << n;
                }
            }
        }
    }
}

// Super2xSaI bottom-left mixes C with A when G equals A (among others). On the
// first pixel of a line G is border cell 0: black at 16 bits, but not the
// black of a 32-bit output, whose cells have bits 24-31 set.
TEST(SaiScalers, FirstPixelReadsTheBorderCell)
{
    for (const SaiSet& set : {SETS[4], SETS[5]}) {
        SCOPED_TRACE(set.depth);
        SaiPipeline p(set, false, 16, 3);
        // Colours: 0 black, 1 red, 3 yellow. A = black, B = red, C = yellow,
        // D = black, O = yellow.
        std::vector<uint8_t> frame(16 * 3, 1);
        frame[0] = 0;
        frame[16] = 3;
        frame[17] = 0;
        frame[33] = 3;
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 16, 3));
        const uint32_t yellow = p.output.Pack(248, 248, 0), black = p.output.Pack(0, 0, 0);
        if (set.depth == 16) {
            ASSERT_EQ(black, 0u);
            EXPECT_EQ(p.output.Pixel(0, 1), SCALER_SaiMix2<16>(yellow, black));
        } else {
            ASSERT_NE(black, 0u);
            EXPECT_EQ(p.output.Pixel(0, 1), yellow);
        }
    }
}

// The largest picture the block scalers take: the rules read the two rows
// below the last line and the cells right of the last block, all inside the
// block cache (the sanitizer build checks every read).
TEST(SaiScalers, LargestSourceReadsInsideTheCache)
{
    constexpr uint64_t W = SCALER_BLOCK_MAX_WIDTH, H = SCALER_BLOCK_MAX_HEIGHT;
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "random");
        SaiPipeline p(SETS[5], linear, W, H);
        ASSERT_EQ(render_state.block_line_function,
            linear ? SCALER_Super2xSaILinear32 : SCALER_Super2xSaIRandom32);
        std::mt19937 random(583);
        std::vector<uint8_t> frame(W * H);
        for (uint8_t& c : frame)
            c = uint8_t(random() % 3);
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), W, H));
        const std::vector<uint32_t> want
            = BlockScalerReference(p.Cells(frame), W, H, 2, BlockRule::SUPER_2XSAI, 32);
        for (uint64_t y = 0; y < 2 * H; ++y) {
            for (uint64_t x = 0; x < 2 * W; ++x)
                ASSERT_EQ(p.output.Pixel(x, y), want[y * 2 * W + x]) << "at " << x << "," << y;
        }
    }
}

// ffmpeg's super2xsai filter on a committed picture, recorded once (see
// data/README): our Super2xSaI at 32 bits gives the same pixels wherever the
// 4 x 4 neighbourhood lies inside the picture, except where the filter's vote
// decides otherwise. Traced to the published rule: where A = D and B = C the
// rule's vote pairs H with N and G with E (besides O with L and F with K);
// ffmpeg pairs G with N and H with E. Pixels whose vote sum changes sign
// under that pairing are left out of the comparison and must stay few; they
// follow the published rule (the reference).
TEST(SaiScalers, Super2xSaIMatchesFfmpeg)
{
    const std::string dir = std::string(QUARVO_SOURCE_DIR) + "/tests/render/scalers/data/";
    const PpmPicture source = ReadPlainPpm(dir + "sai_source.ppm");
    const PpmPicture filtered = ReadPlainPpm(dir + "super2xsai_ffmpeg.ppm");
    ASSERT_EQ(filtered.width, 2 * source.width);
    ASSERT_EQ(filtered.height, 2 * source.height);
    const uint64_t w = source.width;
    const auto cell = [&](uint64_t x, uint64_t y) { return source.pixels[y * w + x]; };
    const auto sign = [](int32_t v) { return (v > 0) - (v < 0); };
    const auto pairing_matters = [&](uint64_t x, uint64_t y) {
        const uint32_t A = cell(x, y), B = cell(x + 1, y), C = cell(x, y + 1),
                       D = cell(x + 1, y + 1);
        // Four equal cells give A whatever the vote.
        if (A != D || B != C || A == B)
            return false;
        const uint32_t E = cell(x, y - 1), G = cell(x - 1, y), H = cell(x - 1, y + 1);
        const uint32_t N = cell(x, y + 2);
        const int32_t rest = SCALER_SaiVote(B, A, cell(x + 1, y + 2), cell(x + 2, y + 1))
            + SCALER_SaiVote(B, A, cell(x + 1, y - 1), cell(x + 2, y));
        return sign(rest + SCALER_SaiVote(B, A, H, N) + SCALER_SaiVote(B, A, G, E))
            != sign(rest + SCALER_SaiVote(B, A, G, N) + SCALER_SaiVote(B, A, H, E));
    };
    const std::vector<uint32_t> published = BlockScalerReference(
        source.pixels, source.width, source.height, 2, BlockRule::SUPER_2XSAI, 32);
    for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
        SCOPED_TRACE(kind == TestOutputKind::RANDOM ? "random" : "linear");
        RenderSettings settings;
        RenderTestOutput output(kind, 32);
        settings.Apply({"scaler=super2xsai", "frameskip=0", "aspect=false"});
        RENDER_DefineSource(source.width, source.height, 32, 70.0f, 1.0, true, true);
        ASSERT_TRUE(RENDER_TestDrawFrame(reinterpret_cast<const uint8_t*>(source.pixels.data()),
            source.width * 4, source.height));
        uint64_t compared = 0, mixed = 0, traced = 0;
        for (uint64_t y = 2; y < filtered.height - 4; ++y) {
            for (uint64_t x = 2; x < filtered.width - 4; ++x) {
                const uint32_t got = output.Pixel(x, y) & 0xFFFFFF;
                if (pairing_matters(x / 2, y / 2)) {
                    traced += (x % 2) && (y % 2); // once per source pixel
                    EXPECT_EQ(got, published[y * filtered.width + x]) << "at " << x << "," << y;
                    continue;
                }
                const uint32_t want = filtered.pixels[y * filtered.width + x];
                ASSERT_EQ(got, want) << "at " << x << "," << y;
                ++compared;
                mixed += want != cell(x / 2, y / 2);
            }
        }
        EXPECT_EQ(traced, 1u);
        EXPECT_EQ(compared, 58u * 42u - 4u);
        // The rule did more than magnify.
        EXPECT_GT(mixed, 200u);
    }
}

} // namespace
