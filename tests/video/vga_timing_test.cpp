// The display set-up as a guest's register writes drive it: picture size,
// depth, doubling, aspect and refresh rate of the standard modes, the log
// lines and source definitions a change causes (and a repeat does not), the
// frame timer restarting on a new vertical total, and blank lines at the top.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "machine/pic_events.h"
#include "render/render.h"
#include "support/vga_machine.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

// Runs until the current frame is `ms` old, in this frame or the next.
void RunToFrameTime(double ms)
{
    const VgaDrawState& draw = vga_state.draw;
    if (draw.frame_start_ms + ms < PIC_Now() + 0.001)
        M::RunFor(draw.frame_start_ms + draw.frame_period_ms - PIC_Now() + 0.001);
    M::RunFor(draw.frame_start_ms + ms - PIC_Now());
}

int CountScreenModeLines(const std::string& log)
{
    int count = 0;
    for (size_t at = log.find("SCREEN MODE"); at != std::string::npos;
         at = log.find("SCREEN MODE", at + 1))
        ++count;
    return count;
}

TEST(VgaTiming, StandardModes)
{
    struct Case {
        MachineKind kind;
        SvgaCardType chip;
        void (*program)();
        uint64_t width, height, bpp;
        bool double_width, double_height;
        uint64_t scanlines_per_row;
        double aspect, fps;
        VgaDrawKind draw_kind;
        const char* why;
    };
    const Case cases[] = {
        {MACHINE_VGA, CARD_VGA_ONLY, M::SetChain4Mode, 320, 400, 16, true, false, 2, 1.2, 70.0863,
            DRAW_PER_LINE, "mode 13h on a plain VGA: every scan line drawn, 16-bit colours"},
        {MACHINE_VGA, CARD_S3, M::SetChain4Mode, 320, 200, 8, true, true, 1, 1.2, 70.0863,
            DRAW_BATCHED, "mode 13h on the S3: 200 lines shown twice, palette indexes"},
        {MACHINE_VGA, CARD_VGA_ONLY, M::SetPlanarMode, 640, 480, 16, false, false, 1, 1.0, 59.9405,
            DRAW_PER_LINE, "640 x 480: square pixels"},
        {MACHINE_VGA, CARD_VGA_ONLY, M::SetTextMode, 720, 400, 16, false, false, 16, 1.35, 70.0866,
            DRAW_PER_LINE, "80 x 25 text of nine-dot characters"},
        {MACHINE_EGA, CARD_VGA_ONLY, M::SetEgaColorMode, 640, 200, 8, false, true, 1, 1.41176,
            59.9227, DRAW_PER_LINE_EGA,
            "EGA 200 lines: a vertical total of 262 shows each line twice"},
        {MACHINE_EGA, CARD_VGA_ONLY, M::SetEgaMonoMode, 640, 350, 8, false, false, 1, 0.83482,
            56.0432, DRAW_PER_LINE_EGA, "EGA 350 lines on the monochrome ports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine machine(c.kind, c.chip);
        M::RunFor(10);
        c.program();
        M::RunFor(100);
        const VgaDrawState& draw = vga_state.draw;
        EXPECT_EQ(draw.width, c.width);
        EXPECT_EQ(draw.height, c.height);
        EXPECT_EQ(draw.bits_per_pixel, c.bpp);
        EXPECT_EQ(bool(draw.width_doubled), c.double_width);
        EXPECT_EQ(bool(draw.height_doubled), c.double_height);
        EXPECT_EQ(draw.scanlines_per_row, c.scanlines_per_row);
        EXPECT_NEAR(draw.aspect_ratio, c.aspect, 0.0001);
        EXPECT_NEAR(1000.0 / draw.frame_period_ms, c.fps, 0.0001);
        EXPECT_EQ(vga_state.draw_kind, c.draw_kind);

        // The render pipeline received the same picture, frame after frame.
        const RenderFrameView frame = RENDER_LastCompletedFrame();
        EXPECT_NE(frame.pixels, nullptr);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.bits_per_pixel, c.bpp);

        // Lines are drawn one per event, or in four batches.
        const double line = draw.line_period_ms;
        if (c.draw_kind == DRAW_BATCHED) {
            RunToFrameTime(draw.display_end_ms / 4 - line);
            EXPECT_EQ(draw.lines_drawn, 0u);
            RunToFrameTime(draw.display_end_ms / 4 + line);
            EXPECT_EQ(draw.lines_drawn, c.height / 4);
        } else {
            RunToFrameTime(line * 10.2);
            EXPECT_EQ(draw.lines_drawn, 10u);
            RunToFrameTime(line * 10.3);
            EXPECT_EQ(draw.lines_drawn, 11u);
        }
    }
}

TEST(VgaTiming, EgaLoadsThePaletteOfItsMonitor)
{
    struct Case {
        void (*program)();
        VgaDacColor entry_18;
        const char* why;
    };
    // Entry 18h: bits 3 and 4 set. Monochrome: full white; the 64 colours of
    // the 350-line modes: dark red and green (bits 3, 4 are their low bits);
    // the 16 colours of the 200-line modes: light grey (bit 4 intensity).
    const Case cases[] = {
        {M::SetEgaMonoMode, {63, 63, 63}, "misc bit 0 clear: monochrome palette"},
        {M::SetEgaColorMode, {21, 21, 21}, "15.7 kHz lines: the 16-colour palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine ega(MACHINE_EGA);
        M::RunFor(10);
        c.program();
        M::RunFor(100);
        const VgaDacColor& got = vga_state.dac.rgb[0x18];
        EXPECT_EQ(got.red, c.entry_18.red);
        EXPECT_EQ(got.green, c.entry_18.green);
        EXPECT_EQ(got.blue, c.entry_18.blue);
    }
}

TEST(VgaTiming, TheSameTimingTwiceDefinesNothingNew)
{
    VgaMachine machine;
    M::RunFor(10);
    testing::internal::CaptureStdout();
    M::SetChain4Mode();
    M::RunFor(100);
    EXPECT_EQ(CountScreenModeLines(testing::internal::GetCapturedStdout()), 1);

    const uint64_t frames = RENDER_LastCompletedFrame().completed_frames;
    testing::internal::CaptureStdout();
    M::SetTextMode(); // a change, undone before the set-up runs
    M::SetChain4Mode();
    M::RunFor(100);
    EXPECT_EQ(CountScreenModeLines(testing::internal::GetCapturedStdout()), 0);
    // No source definition in between: every frame of the 100 ms completed.
    EXPECT_GE(RENDER_LastCompletedFrame().completed_frames, frames + 6);
}

TEST(VgaTiming, NewVerticalTotalEndsTheFrameAndStartsOneAtOnce)
{
    VgaMachine machine;
    M::RunFor(10);
    M::SetChain4Mode();
    M::RunFor(100);
    const double old_period = vga_state.draw.frame_period_ms;
    RunToFrameTime(1.0);
    M::WriteCrtc(0x11, 0x0E); // unprotect 00h-07h
    M::WriteCrtc(0x06, 0xC7); // 457 lines; the set-up follows 50 ms later
    const double setup_at = PIC_Now() + 50;
    M::RunFor(49.9);
    ASSERT_GT(vga_state.draw.lines_drawn, 0u);
    ASSERT_LT(vga_state.draw.lines_drawn, vga_state.draw.lines_per_frame)
        << "the set-up falls in the middle of a frame";
    const uint64_t frames = RENDER_LastCompletedFrame().completed_frames;
    testing::internal::CaptureStdout();
    M::RunFor(0.2);
    EXPECT_EQ(CountScreenModeLines(testing::internal::GetCapturedStdout()), 1);
    EXPECT_NEAR(vga_state.draw.frame_start_ms, setup_at, 0.01) << "a new frame began at once";
    EXPECT_NEAR(vga_state.draw.frame_period_ms, old_period * 457 / 449, 0.001);
    RunToFrameTime(vga_state.draw.display_end_ms - 0.1);
    EXPECT_EQ(RENDER_LastCompletedFrame().completed_frames, frames)
        << "the interrupted frame was not completed";
}

TEST(VgaTiming, BlankingIntoTheNextFrameDelaysTheFirstLine)
{
    VgaMachine machine;
    M::RunFor(10);
    M::SetChain4Mode();
    // Vertical blanking from line 407 to 468 of a 449-line frame: it runs
    // on for 84 lines (the low 7 bits of its end) into the next one.
    M::WriteCrtc(0x16, 0x53);
    M::LoadRampPalette();
    // Rows of 320 bytes, row r all r: the first row drawn tells where the
    // picture starts.
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t x = 0; x < 320; ++x)
            MEM_WriteByte(0xA0000 + r * 320 + x, uint8_t(r));
    M::RunFor(100);
    const VgaDrawState& draw = vga_state.draw;
    EXPECT_EQ(draw.top_blank_lines, 84u);
    EXPECT_EQ(draw.height, 400u - 84) << "the blank lines come off the picture";
    RunToFrameTime(draw.line_period_ms * 84.2);
    EXPECT_EQ(draw.lines_drawn, 0u);
    RunToFrameTime(draw.line_period_ms * 84.3);
    EXPECT_EQ(draw.lines_drawn, 1u);
    M::RunFor(50);
    const RenderFrameView frame = RENDER_LastCompletedFrame();
    ASSERT_NE(frame.pixels, nullptr);
    uint16_t first_pixel;
    std::memcpy(&first_pixel, frame.pixels, 2);
    EXPECT_EQ(first_pixel, vga_state.dac.colors16[42]) << "two scan lines a row: row 84 / 2";
}

} // namespace
