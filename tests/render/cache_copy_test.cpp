// The cache-copy line functions that feed a cache-based scaler: changed
// 16-pixel blocks go into the block cache at the output depth and are marked
// with their neighbours in the flag rows above, at and below; a partial last
// block counts as a block. Driven through the frame cycle with a block line
// function that only records its calls.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/pixel_formats.h"
#include "render/render.h"
#include "render/render_state.h"
#include "render/scaler_tables.h"
#include "support/render_output.h"

namespace {

int block_calls = 0;
void CountBlockCall()
{
    ++block_calls;
}

// A simple source made first, then its line functions replaced by the
// cache-copy family, as a cache-based scaler has them.
struct BlockPipeline {
    RenderSettings settings;
    RenderTestOutput output;
    BlockPipeline(uint64_t width, uint64_t height, uint64_t bpp, int depth)
        : output(TestOutputKind::RANDOM, depth)
    {
        settings.Apply({"scaler=normal2x", "frameskip=0", "aspect=false"});
        RENDER_DefineSource(width, height, bpp, 70.0f, 1.0, false, false);
        const ScalerSourceKind kind = bpp == 8 ? SRC_8BIT
            : bpp == 15                        ? SRC_15BIT
            : bpp == 16                        ? SRC_16BIT
                                               : SRC_32BIT;
        render_state.line_handler = render_cache_copy_table[kind][render_state.output_depth];
        render_state.palette_line_handler = kind == SRC_8BIT
            ? render_cache_copy_table[SRC_8BIT_PALETTE][render_state.output_depth]
            : nullptr;
        render_state.block_line_function = CountBlockCall;
        std::memset(scaler_block_cache, 0x5A, sizeof(scaler_block_cache));
        std::memset(scaler_block_flags, 0, sizeof(scaler_block_flags));
        block_calls = 0;
    }
    ~BlockPipeline() { render_state.block_line_function = nullptr; }
};

template <typename T> T Cell(uint64_t row, uint64_t column)
{
    return RENDER_Load<T>(
        scaler_block_cache + (row * SCALER_BLOCK_CACHE_PIXELS + column) * sizeof(T));
}

// Flag rows with nothing set, apart from the given ones.
void ExpectFlags(const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& rows)
{
    for (uint64_t row = 0; row < SCALER_BLOCK_CACHE_ROWS; ++row) {
        std::vector<uint8_t> want(SCALER_BLOCK_FLAG_ROW, 0);
        for (const auto& [r, bytes] : rows) {
            if (r == row)
                std::copy(bytes.begin(), bytes.end(), want.begin());
        }
        const std::vector<uint8_t> got(
            scaler_block_flags[row], scaler_block_flags[row] + SCALER_BLOCK_FLAG_ROW);
        ASSERT_EQ(got, want) << "flag row " << row;
    }
}

TEST(CacheCopy, OneChangedPixelMarksItsBlockAndNeighbours)
{
    BlockPipeline p(320, 200, 8, 32);
    EXPECT_EQ(render_state.blocks, 20u);
    std::vector<uint8_t> frame(320 * 200, 1);
    ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 320, 200));
    EXPECT_EQ(block_calls, 200);
    // The forced frame marks every block of every row, borders included.
    EXPECT_EQ(scaler_block_flags[0][0], 1);
    EXPECT_EQ(
        scaler_block_flags[201][19], CHANGE_LAST_PIXEL | CHANGE_WHOLE_BLOCK | CHANGE_FIRST_PIXEL);
    EXPECT_EQ(
        scaler_block_flags[201][20], CHANGE_WHOLE_BLOCK | CHANGE_FIRST_PIXEL); // the last block
    EXPECT_EQ(scaler_block_flags[201][21], CHANGE_FIRST_PIXEL);
    const RenderPaletteEntry& c = render_state.colors[1];
    EXPECT_EQ(Cell<uint32_t>(1, 1), p.output.Pack(c.red, c.green, c.blue));
    EXPECT_EQ(Cell<uint32_t>(200, 320), p.output.Pack(c.red, c.green, c.blue));
    // Row 0, column 0 and the column after the line stay as they were.
    EXPECT_EQ(Cell<uint32_t>(0, 5), 0x5A5A5A5Au);
    EXPECT_EQ(Cell<uint32_t>(7, 0), 0x5A5A5A5Au);
    EXPECT_EQ(Cell<uint32_t>(7, 321), 0x5A5A5A5Au);

    std::memset(scaler_block_flags, 0, sizeof(scaler_block_flags));
    block_calls = 0;
    frame[10 * 320 + 5 * 16 + 3] = 9; // block 5 of line 10, in its first 8-pixel unit
    ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 320, 200));
    // From the first changed line on every line goes through the family.
    EXPECT_EQ(block_calls, 190);
    EXPECT_EQ(render_state.in_line, 200u);
    std::vector<uint8_t> marked
        = {1, 0, 0, 0, 0, CHANGE_LAST_PIXEL, CHANGE_WHOLE_BLOCK, CHANGE_FIRST_PIXEL};
    ExpectFlags({{10, marked}, {11, marked}, {12, marked}});
    const RenderPaletteEntry& nine = render_state.colors[9];
    EXPECT_EQ(Cell<uint32_t>(11, 1 + 83), p.output.Pack(nine.red, nine.green, nine.blue));
    EXPECT_EQ(render_line_cache[10 * render_state.cache_pitch + 83], 9);
}

TEST(CacheCopy, PartialLastBlockIsABlock)
{
    // 360 pixels: 22 whole blocks and one of 8 pixels.
    BlockPipeline p(360, 4, 16, 15);
    EXPECT_EQ(render_state.blocks, 23u);
    std::vector<uint16_t> frame(360 * 4, 0x1234);
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    ASSERT_TRUE(RENDER_TestDrawFrame(bytes, 720, 4));
    std::memset(scaler_block_flags, 0, sizeof(scaler_block_flags));
    std::memset(scaler_block_cache, 0x5A, sizeof(scaler_block_cache));

    frame[1 * 360 + 359] = 0xFFFF; // the last pixel of line 1
    ASSERT_TRUE(RENDER_TestDrawFrame(bytes, 720, 4));
    std::vector<uint8_t> marked(25, 0);
    marked[0] = 1;
    marked[22] = CHANGE_LAST_PIXEL;
    marked[23] = CHANGE_WHOLE_BLOCK;
    marked[24] = CHANGE_FIRST_PIXEL;
    ExpectFlags({{1, marked}, {2, marked}, {3, marked}});
    // The unit holding the pixel (pixels 356-359) to the end of the block,
    // converted 16 -> 15: 1234h becomes 0914h, FFFFh 7FFFh; nothing past the line.
    EXPECT_EQ(Cell<uint16_t>(2, 1 + 355), 0x5A5A);
    EXPECT_EQ(Cell<uint16_t>(2, 1 + 356), RENDER_Rgb16To15(0x1234));
    EXPECT_EQ(Cell<uint16_t>(2, 1 + 358), 0x0914);
    EXPECT_EQ(Cell<uint16_t>(2, 1 + 359), 0x7FFF);
    EXPECT_EQ(Cell<uint16_t>(2, 1 + 360), 0x5A5A);
}

TEST(CacheCopy, PaletteChangeFindsBlocksWhoseColourChanged)
{
    BlockPipeline p(64, 3, 8, 32);
    std::vector<uint8_t> frame(64 * 3, 2);
    frame[1 * 64 + 40] = 7; // block 2 of line 1
    ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 64, 3));
    std::memset(scaler_block_flags, 0, sizeof(scaler_block_flags));

    RENDER_StorePaletteColor(7, 1, 2, 3);
    ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 64, 3));
    std::vector<uint8_t> marked = {1, 0, CHANGE_LAST_PIXEL, CHANGE_WHOLE_BLOCK, CHANGE_FIRST_PIXEL};
    ExpectFlags({{1, marked}, {2, marked}, {3, marked}});
    EXPECT_EQ(Cell<uint32_t>(2, 1 + 40), p.output.Pack(1, 2, 3));
    EXPECT_EQ(block_calls, 3 + 3);
}

} // namespace
