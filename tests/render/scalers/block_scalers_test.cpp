// The cache-based scalers through the render pipeline: frames of a few
// colours, changed at random from frame to frame, on outputs of every depth a
// set serves and of both kinds; after every frame the whole output equals a
// reference computed here over the current frame, with zero cells around it.
// The AdvMame and AdvInterp references are written from the published Scale2x
// and Scale3x rules; the hq references call the pattern kernels per pixel.
// Then the worked cases of the pixel rules and the hq line drivers' writes.
#include "render/scalers/block_scalers.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/render.h"
#include "render/render_state.h"
#include "render/scalers/adv_rules.h"
#include "support/block_scaler_reference.h"
#include "support/ppm_picture.h"
#include "support/render_output.h"

namespace {

const RenderPaletteEntry PALETTE[]
    = {{0, 0, 0, 0}, {248, 0, 0, 0}, {0, 0, 248, 0}, {248, 248, 0, 0}, {40, 200, 96, 0}};

struct SetCase {
    const char* scaler;
    BlockRule rule;
    int scale;
    int depth;
    BlockScalerLineFn linear, random;
};

TEST(BlockScalers, RandomFramesEqualTheReference)
{
    const SetCase cases[] = {
        {"advmame2x", BlockRule::MAME, 2, 8, SCALER_AdvMame2xLinear8, SCALER_AdvMame2xRandom8},
        {"advmame2x", BlockRule::MAME, 2, 15, SCALER_AdvMame2xLinear16, SCALER_AdvMame2xRandom16},
        {"advmame2x", BlockRule::MAME, 2, 16, SCALER_AdvMame2xLinear16, SCALER_AdvMame2xRandom16},
        {"advmame2x", BlockRule::MAME, 2, 32, SCALER_AdvMame2xLinear32, SCALER_AdvMame2xRandom32},
        {"advmame3x", BlockRule::MAME, 3, 8, SCALER_AdvMame3xLinear8, SCALER_AdvMame3xRandom8},
        {"advmame3x", BlockRule::MAME, 3, 15, SCALER_AdvMame3xLinear16, SCALER_AdvMame3xRandom16},
        {"advmame3x", BlockRule::MAME, 3, 16, SCALER_AdvMame3xLinear16, SCALER_AdvMame3xRandom16},
        {"advmame3x", BlockRule::MAME, 3, 32, SCALER_AdvMame3xLinear32, SCALER_AdvMame3xRandom32},
        {"advinterp2x", BlockRule::INTERP, 2, 15, SCALER_AdvInterp2xLinear15,
            SCALER_AdvInterp2xRandom15},
        {"advinterp2x", BlockRule::INTERP, 2, 16, SCALER_AdvInterp2xLinear16,
            SCALER_AdvInterp2xRandom16},
        {"advinterp2x", BlockRule::INTERP, 2, 32, SCALER_AdvInterp2xLinear32,
            SCALER_AdvInterp2xRandom32},
        {"advinterp3x", BlockRule::INTERP, 3, 15, SCALER_AdvInterp3xLinear15,
            SCALER_AdvInterp3xRandom15},
        {"advinterp3x", BlockRule::INTERP, 3, 16, SCALER_AdvInterp3xLinear16,
            SCALER_AdvInterp3xRandom16},
        {"advinterp3x", BlockRule::INTERP, 3, 32, SCALER_AdvInterp3xLinear32,
            SCALER_AdvInterp3xRandom32},
        {"hq2x", BlockRule::HQ, 2, 15, SCALER_Hq2xLinear16, SCALER_Hq2xRandom16},
        {"hq2x", BlockRule::HQ, 2, 16, SCALER_Hq2xLinear16, SCALER_Hq2xRandom16},
        {"hq2x", BlockRule::HQ, 2, 32, SCALER_Hq2xLinear32, SCALER_Hq2xRandom32},
        {"hq3x", BlockRule::HQ, 3, 15, SCALER_Hq3xLinear16, SCALER_Hq3xRandom16},
        {"hq3x", BlockRule::HQ, 3, 16, SCALER_Hq3xLinear16, SCALER_Hq3xRandom16},
        {"hq3x", BlockRule::HQ, 3, 32, SCALER_Hq3xLinear32, SCALER_Hq3xRandom32},
    };
    // Two and a half blocks wide, so the partial last block is in every frame.
    constexpr uint64_t W = 40, H = 9;
    for (const SetCase& c : cases) {
        for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
            const bool linear = kind == TestOutputKind::HARDWARE;
            SCOPED_TRACE(std::string(c.scaler) + " at " + std::to_string(c.depth) + " bits, "
                + (linear ? "linear" : "random"));
            RenderSettings settings;
            RenderTestOutput output(kind, c.depth);
            settings.Apply({std::string("scaler=") + c.scaler, "frameskip=0", "aspect=false"});
            for (uint8_t i = 0; i < 5; ++i)
                RENDER_StorePaletteColor(i, PALETTE[i].red, PALETTE[i].green, PALETTE[i].blue);
            std::memset(scaler_block_cache, 0, sizeof(scaler_block_cache));
            RENDER_DefineSource(W, H, 8, 70.0f, 1.0, true, true);
            ASSERT_EQ(output.depth, c.depth);
            ASSERT_EQ(render_state.block_line_function, linear ? c.linear : c.random);

            std::mt19937 random(uint32_t(c.depth * 7 + c.scale + int(c.rule) * 3 + linear));
            std::vector<uint8_t> frame(W * H);
            for (uint8_t& p : frame)
                p = uint8_t(random() % 3);
            for (int n = 0; n < 6; ++n) {
                SCOPED_TRACE("frame " + std::to_string(n));
                if (n > 0) {
                    for (int k = 0; k < 5; ++k)
                        frame[random() % frame.size()] = uint8_t(random() % 5);
                }
                ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), W, H));
                std::vector<uint32_t> cells(W * H);
                for (uint64_t i = 0; i < cells.size(); ++i) {
                    const RenderPaletteEntry& p = PALETTE[frame[i]];
                    cells[i] = c.depth == 8 ? frame[i] : output.Pack(p.red, p.green, p.blue);
                }
                const std::vector<uint32_t> want
                    = BlockScalerReference(cells, W, H, c.scale, c.rule, c.depth);
                const uint64_t ow = W * c.scale;
                for (uint64_t y = 0; y < H * c.scale; ++y) {
                    for (uint64_t x = 0; x < ow; ++x)
                        ASSERT_EQ(output.Pixel(x, y), want[y * ow + x]) << "at " << x << "," << y;
                }
            }
        }
    }
}

// The pixel steps on a 3 x 3 neighbourhood in a block cache of 32-bit cells,
// by rows of the neighbourhood; the result row by row.
template <int SCALE, typename Corners>
std::vector<uint32_t> Step32(const std::vector<std::vector<uint32_t>>& n)
{
    static uint32_t grid[3 * SCALER_BLOCK_CACHE_PIXELS];
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x)
            grid[y * SCALER_BLOCK_CACHE_PIXELS + x] = n[y][x];
    }
    uint32_t rows[3][3] = {};
    AdvStep<uint32_t, SCALE, Corners>::Pixel(
        rows[0], rows[1], rows[2], grid + SCALER_BLOCK_CACHE_PIXELS + 1);
    std::vector<uint32_t> out;
    for (int y = 0; y < SCALE; ++y)
        out.insert(out.end(), rows[y], rows[y] + SCALE);
    return out;
}

TEST(BlockScalers, WorkedCasesOfTheEdgeRules)
{
    constexpr uint32_t BG = 0x102030, SQ = 0xA0B0C0;
    const std::vector<std::vector<uint32_t>> flat = {{SQ, SQ, SQ}, {SQ, SQ, SQ}, {SQ, SQ, SQ}};
    // The upper-left corner pixel of a filled square on a background.
    const std::vector<std::vector<uint32_t>> corner = {{BG, BG, BG}, {BG, SQ, SQ}, {BG, SQ, SQ}};
    // A one-pixel vertical line: D = F.
    const std::vector<std::vector<uint32_t>> line = {{BG, SQ, BG}, {BG, SQ, BG}, {BG, SQ, BG}};
    // Cells that differ only in bits 24-31 count as different.
    constexpr uint32_t BG_TAGGED = BG | 0xFF000000u;
    const std::vector<std::vector<uint32_t>> tagged
        = {{BG, BG_TAGGED, BG}, {BG, SQ, SQ}, {BG, SQ, SQ}};
    const uint32_t MIX = AdvBlend32::Corner(BG, SQ);
    ASSERT_NE(MIX, BG);

    EXPECT_EQ((Step32<2, AdvCopyCorner>(flat)), std::vector<uint32_t>(4, SQ));
    EXPECT_EQ((Step32<3, AdvCopyCorner>(flat)), std::vector<uint32_t>(9, SQ));
    EXPECT_EQ((Step32<2, AdvCopyCorner>(corner)), (std::vector<uint32_t> {BG, SQ, SQ, SQ}));
    EXPECT_EQ((Step32<3, AdvCopyCorner>(corner)),
        (std::vector<uint32_t> {BG, BG, SQ, BG, SQ, SQ, SQ, SQ, SQ}));
    EXPECT_EQ((Step32<2, AdvCopyCorner>(line)), std::vector<uint32_t>(4, SQ));
    EXPECT_EQ((Step32<3, AdvCopyCorner>(line)), std::vector<uint32_t>(9, SQ));
    EXPECT_EQ((Step32<2, AdvCopyCorner>(tagged)), std::vector<uint32_t>(4, SQ));
    EXPECT_EQ((Step32<3, AdvBlend32>(corner)),
        (std::vector<uint32_t> {MIX, BG, SQ, BG, SQ, SQ, SQ, SQ, SQ}));
    EXPECT_EQ((Step32<2, AdvBlend32>(corner)), (std::vector<uint32_t> {MIX, SQ, SQ, SQ}));

    // Palette indices: 3 and 4 may hold one colour, they still differ.
    static uint8_t grid8[3 * SCALER_BLOCK_CACHE_PIXELS];
    const uint8_t ix[3][3] = {{3, 3, 3}, {3, 4, 4}, {3, 4, 4}};
    for (int y = 0; y < 3; ++y)
        std::memcpy(grid8 + y * SCALER_BLOCK_CACHE_PIXELS, ix[y], 3);
    uint8_t r8[2][2] = {};
    AdvStep<uint8_t, 2, AdvCopyCorner>::Pixel(
        r8[0], r8[1], nullptr, grid8 + SCALER_BLOCK_CACHE_PIXELS + 1);
    EXPECT_EQ(r8[0][0], 3);
    EXPECT_EQ(r8[0][1], 4);
    EXPECT_EQ(r8[1][0], 4);
}

TEST(BlockScalers, InterpolationMixes)
{
    const uint16_t m16 = AdvBlend16::Corner<uint16_t>(0xF800, 0x001F);
    const uint16_t m15 = AdvBlend15::Corner<uint16_t>(0x7C00, 0x001F);
    const uint32_t m32 = AdvBlend32::Corner<uint32_t>(0xFFFFFFFFu, 0);
    EXPECT_EQ(m16 >> 11, 19);
    EXPECT_EQ((m16 >> 5) & 0x3F, 0);
    EXPECT_EQ(m16 & 0x1F, 11);
    EXPECT_EQ((m15 >> 10) & 0x1F, 19);
    EXPECT_EQ((m15 >> 5) & 0x1F, 0);
    EXPECT_EQ(m15 & 0x1F, 11);
    EXPECT_EQ(m15 & 0x8000, 0);
    EXPECT_EQ(m32, 0x009F9F9Fu);
    // A colour mixed with itself keeps its fields; the bits outside go.
    EXPECT_EQ(AdvBlend32::Corner<uint32_t>(0xFF123456u, 0xFF123456u), 0x00123456u);
    EXPECT_EQ(AdvBlend15::Corner<uint16_t>(0xFFFF, 0xFFFF), 0x7FFF);
    EXPECT_EQ(AdvBlend16::Corner<uint16_t>(0x1234, 0x1234), 0x1234);
}

// hq drivers: a block flagged 2 redraws only its pixel 15; a whole HQ3x block
// on a linear output writes its 48 cells in each of its three rows.
TEST(BlockScalers, HqDriversWriteOnlyTheFlaggedPixels)
{
    for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
        const bool linear = kind == TestOutputKind::HARDWARE;
        SCOPED_TRACE(linear ? "linear" : "random");
        RenderSettings settings;
        RenderTestOutput output(kind, 32);
        settings.Apply({"scaler=hq3x", "frameskip=0", "aspect=false"});
        for (uint8_t i = 0; i < 5; ++i)
            RENDER_StorePaletteColor(i, PALETTE[i].red, PALETTE[i].green, PALETTE[i].blue);
        RENDER_DefineSource(32, 3, 8, 70.0f, 1.0, true, true);
        std::vector<uint8_t> frame(32 * 3, 1);
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 32, 3));

        // Line 1 changes in block 1: block 0 of rows 1-3 redraws pixel 15 only.
        std::memset(output.buffer.data(), 0x5C, output.buffer.size());
        frame[32 + 20] = 2;
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 32, 3));
        for (uint64_t y = 0; y < 9; ++y) {
            for (uint64_t x = 0; x < 96; ++x) {
                const bool written = x >= 45;
                ASSERT_EQ(output.Pixel(x, y) != 0x5C5C5C5Cu, written) << x << "," << y;
            }
        }

        // A 16-pixel source: one whole block, 48 cells in every output row.
        RENDER_DefineSource(16, 3, 8, 70.0f, 1.0, true, true);
        std::fill(frame.begin(), frame.end(), 3);
        output.spare_columns = 0;
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 16, 3));
        std::memset(output.buffer.data(), 0x5C, output.buffer.size());
        frame[16 + 4] = 1;
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 16, 3));
        for (uint64_t y = 0; y < 9; ++y) {
            for (uint64_t x = 0; x < 48; ++x)
                ASSERT_NE(output.Pixel(x, y), 0x5C5C5C5Cu) << x << "," << y;
        }
        EXPECT_EQ(output.Pixel(13, 4), 0xFF000000u | 248u << 16);
    }
}

// ImageMagick's Scale2x of a committed picture, recorded once: our AdvMame2x
// at 32 bits gives the same pixels wherever the neighbourhood lies inside
// the picture.
TEST(BlockScalers, AdvMame2xMatchesImageMagickScale2x)
{
    const std::string dir = std::string(QUARVO_SOURCE_DIR) + "/tests/render/scalers/data/";
    const PpmPicture source = ReadPlainPpm(dir + "scale2x_source.ppm");
    const PpmPicture magnified = ReadPlainPpm(dir + "scale2x_magnified.ppm");
    ASSERT_EQ(magnified.width, 2 * source.width);
    ASSERT_EQ(magnified.height, 2 * source.height);
    for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
        SCOPED_TRACE(kind == TestOutputKind::RANDOM ? "random" : "linear");
        RenderSettings settings;
        RenderTestOutput output(kind, 32);
        settings.Apply({"scaler=advmame2x", "frameskip=0", "aspect=false"});
        RENDER_DefineSource(source.width, source.height, 32, 70.0f, 1.0, true, true);
        ASSERT_EQ(render_state.block_line_function,
            kind == TestOutputKind::RANDOM ? SCALER_AdvMame2xRandom32 : SCALER_AdvMame2xLinear32);
        ASSERT_TRUE(RENDER_TestDrawFrame(reinterpret_cast<const uint8_t*>(source.pixels.data()),
            source.width * 4, source.height));
        uint64_t compared = 0;
        for (uint64_t y = 2; y < magnified.height - 2; ++y) {
            for (uint64_t x = 2; x < magnified.width - 2; ++x) {
                ASSERT_EQ(output.Pixel(x, y), magnified.pixels[y * magnified.width + x])
                    << "at " << x << "," << y;
                ++compared;
            }
        }
        EXPECT_EQ(compared, 44u * 28u);
    }
}

} // namespace
