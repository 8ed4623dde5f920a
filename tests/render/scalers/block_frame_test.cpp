// The frame every cache-based scaler runs in, driven through the render
// pipeline with a pixel step that records which cache cells it was called for
// and magnifies them plainly: one line of look-ahead, the last call handling
// two rows, the block flags and row markers read and cleared, the changed-line
// runs, the aspect line of the Random form and the partial last block.
#include "render/scalers/block_frame.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "render/pixel_formats.h"
#include "render/render.h"
#include "render/render_state.h"
#include "render/scalers/block_scalers.h"
#include "support/render_output.h"

namespace {

// (row, source x) of every pixel step, by line-function call.
std::vector<std::vector<std::pair<uint64_t, uint64_t>>> calls;

template <int SCALE> struct RecordingStep {
    static void Pixel(uint32_t* row0, uint32_t* row1, uint32_t* row2, const uint32_t* source)
    {
        const uint64_t cell
            = uint64_t(source - reinterpret_cast<const uint32_t*>(scaler_block_cache));
        calls.back().push_back(
            {cell / SCALER_BLOCK_CACHE_PIXELS, cell % SCALER_BLOCK_CACHE_PIXELS - 1});
        for (int i = 0; i < SCALE; ++i) {
            row0[i] = *source;
            row1[i] = *source;
            if (SCALE == 3)
                row2[i] = *source;
        }
    }
};

template <int SCALE, bool LINEAR> void RecordingLine()
{
    calls.emplace_back();
    SCALER_BlockLine<uint32_t, SCALE, LINEAR, RecordingStep<SCALE>>();
}

// An 8-bit source on a 32-bit output, scaled by the recording line function
// in the form the output asks for.
struct Frame {
    RenderSettings settings;
    RenderTestOutput output;
    std::vector<uint8_t> picture;
    uint64_t width, height;
    Frame(uint64_t w, uint64_t h, TestOutputKind kind, bool aspect = false, uint64_t spare = 0)
        : output(kind, 32)
        , picture(w * h, 1)
        , width(w)
        , height(h)
    {
        output.spare_columns = spare;
        settings.Apply(
            {"scaler=advmame2x", "frameskip=0", aspect ? "aspect=true" : "aspect=false"});
        for (int i = 0; i < 16; ++i)
            RENDER_StorePaletteColor(
                uint8_t(i), uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8));
        RENDER_DefineSource(w, h, 8, 70.0f, aspect ? 1.2 : 1.0, true, true);
        const bool linear = kind == TestOutputKind::HARDWARE;
        EXPECT_EQ(render_state.block_line_function,
            linear ? SCALER_AdvMame2xLinear32 : SCALER_AdvMame2xRandom32);
        render_state.block_line_function
            = linear ? RecordingLine<2, true> : RecordingLine<2, false>;
        std::memset(scaler_block_cache, 0, sizeof(scaler_block_cache));
        std::memset(scaler_block_flags, 0, sizeof(scaler_block_flags));
    }
    bool Draw()
    {
        calls.clear();
        return RENDER_TestDrawFrame(picture.data(), width, height);
    }
    uint32_t Colour(uint8_t index) const
    {
        const RenderPaletteEntry& c = render_state.colors[index];
        return output.Pack(c.red, c.green, c.blue);
    }
    // The output of every source line, in the rows the given heights place it.
    void ExpectPlainOutput(const std::vector<uint64_t>& heights) const
    {
        uint64_t y = 0;
        for (uint64_t line = 0; line < height; ++line) {
            for (uint64_t i = 0; i < heights[line]; ++i, ++y) {
                for (uint64_t x = 0; x < width * 2; ++x) {
                    ASSERT_EQ(output.Pixel(x, y), Colour(picture[line * width + x / 2]))
                        << "output " << x << "," << y;
                }
            }
        }
    }
};

std::vector<uint64_t> Columns(const std::vector<std::pair<uint64_t, uint64_t>>& steps, uint64_t row)
{
    std::vector<uint64_t> out;
    for (const auto& [r, x] : steps) {
        if (r == row)
            out.push_back(x);
    }
    return out;
}

std::vector<uint64_t> Range(uint64_t from, uint64_t to)
{
    std::vector<uint64_t> out;
    for (uint64_t x = from; x < to; ++x)
        out.push_back(x);
    return out;
}

std::vector<uint64_t> Join(std::vector<std::vector<uint64_t>> parts)
{
    std::vector<uint64_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(BlockFrame, LookAheadAndTheChangedBlockOfOneLine)
{
    Frame f(32, 4, TestOutputKind::HARDWARE);
    f.picture[1 * 32 + 20] = 5;
    ASSERT_TRUE(f.Draw());
    // Priming call, rows 1 and 2, then rows 3 and 4 after the last line.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].empty());
    const std::vector<uint64_t> whole = Range(0, 32);
    EXPECT_EQ(Columns(calls[1], 1), whole);
    EXPECT_EQ(Columns(calls[2], 2), whole);
    EXPECT_EQ(Columns(calls[3], 3), whole);
    EXPECT_EQ(Columns(calls[3], 4), whole);
    ASSERT_EQ(f.output.presented.size(), 1u);
    EXPECT_EQ(f.output.presented[0], (std::vector<uint16_t> {0, 8}));
    f.ExpectPlainOutput({2, 2, 2, 2});

    f.picture[2 * 32 + 3] = 7; // block 0 of line 2
    ASSERT_TRUE(f.Draw());
    ASSERT_EQ(calls.size(), 2u);
    const std::vector<uint64_t> redrawn = Join({Range(0, 16), {16}});
    EXPECT_EQ(Columns(calls[0], 2), redrawn);
    EXPECT_EQ(Columns(calls[1], 3), redrawn);
    EXPECT_EQ(Columns(calls[1], 4), redrawn);
    EXPECT_EQ(calls[0].size() + calls[1].size(), 3 * redrawn.size());
    EXPECT_EQ(f.output.presented.back(), (std::vector<uint16_t> {2, 6}));
    f.ExpectPlainOutput({2, 2, 2, 2});
    for (uint64_t row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        for (uint64_t b = 0; b <= render_state.blocks; ++b)
            EXPECT_EQ(scaler_block_flags[row][b], 0) << "byte " << b;
    }
}

TEST(BlockFrame, EachFlagValueRedrawsItsPixels)
{
    Frame f(96, 3, TestOutputKind::RANDOM);
    ASSERT_TRUE(f.Draw());
    // Flags left by other changes, and block 0 of line 1 changing now.
    const uint8_t preset[] = {2, 3, 5, 7};
    for (int i = 0; i < 4; ++i)
        scaler_block_flags[2][3 + i] = preset[i];
    f.picture[1 * 96 + 9] = 3;
    ASSERT_TRUE(f.Draw());
    std::vector<std::pair<uint64_t, uint64_t>> all;
    for (const auto& c : calls)
        all.insert(all.end(), c.begin(), c.end());
    const std::vector<uint64_t> edge = Join({Range(0, 16), {16}});
    EXPECT_EQ(Columns(all, 1), edge);
    EXPECT_EQ(Columns(all, 2), Join({Range(0, 16), {16}, {47}, {48, 63}, Range(64, 96)}));
    EXPECT_EQ(Columns(all, 3), edge);
    f.ExpectPlainOutput({2, 2, 2});
}

TEST(BlockFrame, RandomFormRepeatsTheAspectLine)
{
    // 320 x 200 at 1.2: the source lines take 2, 2, 3, 2, 3 ... output lines.
    Frame f(320, 200, TestOutputKind::RANDOM, true);
    std::vector<uint64_t> heights(200);
    for (uint64_t i = 0; i < 200; ++i)
        heights[i] = render_line_heights[i + 1];
    ASSERT_EQ(heights[2], 3u);
    ASSERT_EQ(render_line_heights[0], 0u);
    ASSERT_TRUE(f.Draw());
    EXPECT_EQ(f.output.presented.back(), (std::vector<uint16_t> {0, 480}));
    f.ExpectPlainOutput(heights);

    // Line 2 changes in block 0 only; its third output line (6) is written
    // again over the whole width.
    std::memset(f.output.buffer.data() + 6 * f.output.pitch, 0x11, f.output.pitch);
    f.picture[2 * 320 + 1] = 9;
    ASSERT_TRUE(f.Draw());
    EXPECT_EQ(f.output.presented.back(), (std::vector<uint16_t> {2, 2 + 3 + 2, 480 - 9}));
    f.ExpectPlainOutput(heights);
}

TEST(BlockFrame, OneLineSourceIsDrawn)
{
    for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
        SCOPED_TRACE(kind == TestOutputKind::RANDOM ? "random" : "linear");
        Frame f(32, 1, kind);
        f.picture[7] = 4;
        ASSERT_TRUE(f.Draw());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Columns(calls[0], 1), Range(0, 32));
        EXPECT_EQ(f.output.presented.back(), (std::vector<uint16_t> {0, 2}));
        f.ExpectPlainOutput({2});
    }
}

TEST(BlockFrame, PartialLastBlockStopsAtTheLineEnd)
{
    for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
        SCOPED_TRACE(kind == TestOutputKind::RANDOM ? "random" : "linear");
        // 360 pixels: 22 whole blocks and 8 pixels; the output rows have 8
        // spare pixels after column 720.
        Frame f(360, 2, kind, false, 8);
        EXPECT_EQ(render_state.blocks, 23u);
        for (uint64_t x = 352; x < 360; ++x)
            f.picture[x] = f.picture[360 + x] = uint8_t(x & 7);
        ASSERT_TRUE(f.Draw());
        f.ExpectPlainOutput({2, 2});
        for (uint64_t y = 0; y < 4; ++y) {
            for (uint64_t x = 720; x < 728; ++x)
                ASSERT_EQ(f.output.Pixel(x, y), 0xA5A5A5A5u) << "canary " << x << "," << y;
        }
    }
}

} // namespace
