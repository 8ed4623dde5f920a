// The frame's road from video memory to the output: the adapter's display
// set-up defines the source, its frame and line events hand over the drawn
// lines, and the pipeline scales them into the output. Mode 13h set through
// the ports on a plain VGA (16-bit lines, doubled in width only) and on the S3
// (8-bit lines, doubled both ways), both giving a 640 x 400 output.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "render/render_state.h"
#include "support/render_output.h"
#include "support/vga_machine.h"

namespace {

using M = VgaMachine;

// The colour of palette index i as the ramp palette loads it (6-bit DAC
// values), as 8-bit components the way each source depth carries it: the
// S3's 8-bit lines through the DAC's 6-to-8-bit expansion, the plain VGA's
// 5-6-5 lines with the fields' top bits.
uint32_t ExpectedPixel(SvgaCardType chip, uint32_t i, const RenderTestOutput& out)
{
    const uint32_t r6 = (i & 7) * 9, g6 = ((i >> 3) & 7) * 9, b6 = (i >> 6) * 21;
    if (chip == CARD_S3) {
        auto expand = [](uint32_t v) { return uint8_t(v << 2 | v >> 4); };
        return out.Pack(expand(r6), expand(g6), expand(b6));
    }
    return (r6 >> 1) << 19 | g6 << 10 | (b6 >> 1) << 3;
}

uint8_t PatternIndex(uint32_t x, uint32_t y)
{
    return uint8_t((x / 5) ^ (y * 3));
}

void ExpectPicture(SvgaCardType chip, const RenderTestOutput& out)
{
    int wrong = 0;
    for (uint32_t y = 0; y < 400; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            const uint8_t index = MEM_ReadByte(0xA0000 + (y / 2) * 320 + x / 2);
            const uint32_t want = ExpectedPixel(chip, index, out);
            if (out.Pixel(x, y) != want && ++wrong <= 3)
                ADD_FAILURE() << "(" << x << ", " << y << "): 0x" << std::hex << out.Pixel(x, y)
                              << ", wants 0x" << want;
        }
    }
}

TEST(RenderAdapter, Mode13hReachesTheOutput)
{
    for (SvgaCardType chip : {CARD_VGA_ONLY, CARD_S3}) {
        SCOPED_TRACE(chip == CARD_S3 ? "svga_s3" : "vgaonly");
        RenderTestOutput out(TestOutputKind::RANDOM, 32);
        RenderSettings settings;
        settings.Apply({"scaler=normal2x", "frameskip=0", "aspect=false"});
        VgaMachine machine(MACHINE_VGA, chip);
        M::SetChain4Mode();
        M::LoadRampPalette();
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 320; ++x)
                MEM_WriteByte(0xA0000 + y * 320 + x, PatternIndex(x, y));
        M::RunFor(100);
        ASSERT_FALSE(out.configurations.empty());
        EXPECT_EQ(out.configurations.back().width, 640u);
        EXPECT_EQ(out.configurations.back().height, 400u);
        EXPECT_EQ(render_state.src.bpp, chip == CARD_S3 ? 8u : 16u);
        ExpectPicture(chip, out);

        // A still picture: frames go by without opening the output.
        const int opened = out.begin_calls;
        const size_t presented = out.presented.size();
        M::RunFor(50);
        EXPECT_GT(out.presented.size(), presented);
        EXPECT_EQ(out.begin_calls, opened);
        EXPECT_EQ(out.presented.back(), (std::vector<uint16_t> {400}));

        // One byte of video memory: the two output lines of its row.
        MEM_WriteByte(0xA0000 + 120 * 320 + 77, 0xC3);
        M::RunFor(30);
        EXPECT_EQ(out.begin_calls, opened + 1);
        ExpectPicture(chip, out);

        // A DAC entry the picture uses: every row holding it is redrawn.
        M::Out(0x3C8, PatternIndex(0, 0));
        M::Out(0x3C9, 63);
        M::Out(0x3C9, 0);
        M::Out(0x3C9, 0);
        M::RunFor(30);
        const uint32_t red = chip == CARD_S3 ? out.Pack(255, 0, 0) : 0xF80000u;
        EXPECT_EQ(out.Pixel(0, 0), red);
        EXPECT_EQ(out.Pixel(9, 1), red);
        EXPECT_NE(out.Pixel(10, 0), red);
    }
}

} // namespace
