// Frames and lines on the emulated clock: where the split screen starts, what
// a switched-off screen shows, the retrace interrupts of each adapter, and
// frames that are not drawn while their retrace still happens.
#include "video/vga_frames.h"

#include <cstring>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "render/render.h"
#include "support/vga_machine.h"
#include "video/vga_display.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

// Mode 13h rows of 320 bytes, row r holding r.
void FillRows()
{
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t x = 0; x < 320; ++x)
            MEM_WriteByte(0xA0000 + r * 320 + x, uint8_t(r));
}

// The palette index of the first pixel of line y of the last completed frame.
int FirstPixel(uint64_t y)
{
    const RenderFrameView frame = RENDER_LastCompletedFrame();
    if (!frame.pixels || y >= frame.height)
        return -1;
    const uint8_t* line = frame.pixels + y * frame.pitch;
    if (frame.bits_per_pixel == 8)
        return line[0];
    uint16_t color;
    std::memcpy(&color, line, 2);
    for (int i = 0; i < 256; ++i)
        if (vga_state.dac.colors16[i] == color)
            return i;
    return -1;
}

TEST(VgaFrames, SplitScreenStartsAfterTheLineCompare)
{
    struct Case {
        SvgaCardType chip;
        uint32_t line_compare;
        uint64_t first_split_line; // the first picture line from address 0
        uint64_t lines_per_row;    // picture lines of one 320-byte row
        const char* why;
    };
    const Case cases[] = {
        {CARD_VGA_ONLY, 99, 100, 2, "plain VGA: line L + 1 is the first from the split"},
        {CARD_S3, 99, 50, 1, "double height: the split comes after (L + 1) / 2 lines"},
        {CARD_S3, 0, 0, 1, "S3, line compare 0: the whole frame from the split address"},
        {CARD_VGA_ONLY, 0, 1, 2, "other chips: the first line still from the start address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine machine(MACHINE_VGA, c.chip);
        M::RunFor(10);
        M::SetChain4Mode();
        M::LoadRampPalette();
        FillRows();
        M::WriteCrtc(0x0C, 0x03); // start at byte 4 x 320: row 10
        M::WriteCrtc(0x0D, 0x20);
        M::WriteCrtc(0x18, uint8_t(c.line_compare));
        M::WriteCrtc(0x07, 0x0F); // bit 4: line compare bit 8 clear
        M::WriteCrtc(0x09, 0x01); // bit 6: line compare bit 9 clear
        M::RunFor(100);
        const uint64_t split = c.first_split_line;
        if (split > 0) {
            EXPECT_EQ(FirstPixel(0), 10);
            EXPECT_EQ(FirstPixel(split - 1), int(10 + (split - 1) / c.lines_per_row));
        }
        EXPECT_EQ(FirstPixel(split), 0);
        EXPECT_EQ(FirstPixel(split + 2 * c.lines_per_row), 2);
    }
}

TEST(VgaFrames, ScreenOffShowsBlankLines)
{
    struct Case {
        MachineKind kind;
        SvgaCardType chip;
        int blank; // -1: the picture goes on
        const char* why;
    };
    const Case cases[] = {
        {MACHINE_VGA, CARD_VGA_ONLY, 3, "plain VGA: the lowest output index that shows black"},
        {MACHINE_EGA, CARD_VGA_ONLY, 0, "EGA: index 0"},
        {MACHINE_VGA, CARD_S3, -1, "SVGA cards draw in batches and go on drawing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine machine(c.kind, c.chip);
        M::RunFor(10);
        M::SetCgaMode();
        // Outputs 0-3 show DAC entries 00h, 13h, 15h and 17h: the first three
        // white, the last black.
        const uint8_t entries[4] = {0x00, 0x13, 0x15, 0x17};
        for (int i = 0; i < 4; ++i) {
            M::Out(0x3C8, entries[i]);
            for (int k = 0; k < 3; ++k)
                M::Out(0x3C9, i < 3 ? 0x3F : 0x00);
        }
        for (uint32_t a = 0; a < 0x4000; ++a)
            MEM_WriteByte(0xB8000 + a, 0xE4); // pixels 3, 2, 1, 0
        M::WriteSeq(0x01, 0x29);              // screen off
        M::RunFor(100);
        const RenderFrameView frame = RENDER_LastCompletedFrame();
        ASSERT_NE(frame.pixels, nullptr);
        ASSERT_EQ(frame.bits_per_pixel, 8u);
        const uint8_t* line = frame.pixels + 100 * frame.pitch;
        if (c.blank < 0) {
            EXPECT_EQ(line[0], 3);
            EXPECT_EQ(line[3], 0);
        } else {
            EXPECT_EQ(line[0], c.blank);
            EXPECT_EQ(line[3], c.blank);
        }
    }
}

TEST(VgaFrames, RetraceInterrupt)
{
    struct Case {
        MachineKind kind;
        void (*program)();
        bool irq9;
        const char* why;
    };
    const Case cases[] = {
        {MACHINE_EGA, M::SetEgaColorMode, true, "the EGA raises IRQ 9"},
        {MACHINE_VGA, M::SetPlanarMode, false, "the VGA only shows it in input status 0 bit 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine machine(c.kind);
        M::RunFor(10);
        c.program();
        M::RunFor(100);
        const VgaDrawState& draw = vga_state.draw;
        // Past this frame's interrupt, then acknowledged and enabled.
        M::RunFor(draw.frame_start_ms + draw.display_end_ms + 0.1 - PIC_Now());
        M::WriteCrtc(0x11, 0x0C); // bits 5-4 00: disabled and cleared
        M::WriteCrtc(0x11, 0x1C); // 01: enabled, not cleared
        M::RunFor(draw.frame_start_ms + draw.frame_period_ms + draw.display_end_ms - PIC_Now());
        EXPECT_EQ(vga_state.vretrace_irq_pending, 0) << "just before the display end";
        M::RunFor(0.01);
        EXPECT_EQ(vga_state.vretrace_irq_pending, 1);
        EXPECT_EQ((PIC_GetRegisters(true).irr & 0x02) != 0, c.irq9);
        if (c.kind == MACHINE_VGA) {
            EXPECT_EQ(M::In(0x3C2) & 0x80, 0x80);
        }
        M::WriteCrtc(0x11, 0x0C); // acknowledged
        EXPECT_EQ(vga_state.vretrace_irq_pending, 0);
        EXPECT_EQ(PIC_GetRegisters(true).irr & 0x02, 0);
    }
}

TEST(VgaFrames, FramesNotDrawnStillLatchTheStartAndRaiseTheRetrace)
{
    VgaMachine machine;
    M::RunFor(10);
    M::SetChain4Mode();
    M::RunFor(100);
    const uint64_t frames = RENDER_LastCompletedFrame().completed_frames;
    VGA_SetDrawingSuspended(true);
    testing::internal::CaptureStdout();
    M::WriteCrtc(0x0C, 0x12);
    M::WriteCrtc(0x0D, 0x34);
    M::WriteCrtc(0x11, 0x0E);
    M::WriteCrtc(0x11, 0x1E);
    M::WriteCrtc(0x06, 0xC7); // a new timing is set up, but not shown
    M::RunFor(100);
    EXPECT_EQ(RENDER_LastCompletedFrame().completed_frames, frames);
    EXPECT_EQ(vga_state.config.real_start, 0x1234u);
    EXPECT_EQ(vga_state.vretrace_irq_pending, 1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("SCREEN MODE"), std::string::npos);
    EXPECT_EQ(RENDER_LastCompletedFrame().height, 400u) << "the source was not redefined";

    VGA_SetDrawingSuspended(false);
    M::RunFor(100);
    EXPECT_GT(RENDER_LastCompletedFrame().completed_frames, frames);
    EXPECT_EQ(RENDER_LastCompletedFrame().height, 400u);
}

TEST(VgaFrames, SetUpThatChangesNothingLeavesTheFrameInProgressAlone)
{
    VgaMachine machine;
    M::RunFor(10);
    M::SetChain4Mode();
    M::LoadRampPalette();
    FillRows();
    M::RunFor(100);
    const VgaDrawState& draw = vga_state.draw;
    const uint64_t frames = RENDER_LastCompletedFrame().completed_frames;
    // Halfway down the frame, the same timing is set up again (as after a
    // register write that restores its old value).
    M::RunFor(draw.frame_start_ms + draw.frame_period_ms + draw.display_end_ms / 2 - PIC_Now());
    ASSERT_GT(draw.lines_drawn, 100u);
    VGA_ConfigureDisplay(0);
    M::RunFor(draw.frame_start_ms + draw.display_end_ms + 0.1 - PIC_Now());
    ASSERT_EQ(RENDER_LastCompletedFrame().completed_frames, frames + 2);
    for (uint64_t y : {0u, 250u, 399u})
        EXPECT_EQ(FirstPixel(y), int(y / 2)) << y;
}

// The Tandy's 6845 as its BIOS programs 80 x 25 text: 8 scan lines a row,
// 262 lines a frame, the vertical sync at row 28 (lines 224-240).
TEST(VgaFrames, TandyRaisesIrq5DuringTheRetrace)
{
    VgaMachine tandy(MACHINE_TANDY);
    M::RunFor(10);
    Crtc6845Regs& r = vga_state.crtc6845;
    r.horizontal_total = 0x71;
    r.horizontal_displayed = 0x50;
    r.hsync_position = 0x5A;
    r.hsync_width = 0x0A;
    r.vertical_total = 0x1F;
    r.vertical_total_adjust = 0x06;
    r.vertical_displayed = 0x19;
    r.vsync_position = 0x1C;
    r.max_scanline = 0x07;
    vga_state.cga.cga_mode_control = 0x01;
    VGA_ChangeModeType(VMODE_TANDY_TEXT);
    M::RunFor(100);
    const VgaDrawState& draw = vga_state.draw;
    EXPECT_NEAR(1000.0 / draw.frame_period_ms, 59.9228, 0.0001);
    const double line = draw.line_period_ms;
    const double frame = draw.frame_start_ms + draw.frame_period_ms;
    M::RunFor(frame + 223.9 * line - PIC_Now());
    EXPECT_EQ(PIC_GetRegisters(false).irr & 0x20, 0);
    M::RunFor(0.2 * line);
    EXPECT_EQ(PIC_GetRegisters(false).irr & 0x20, 0x20);
    M::RunFor(16 * line);
    EXPECT_EQ(PIC_GetRegisters(false).irr & 0x20, 0);
}

} // namespace
