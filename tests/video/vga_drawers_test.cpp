// The line drawers on pictures a guest sets up through the ports: text lines
// that run past the end of text memory, linear lines in place and across the
// end of memory, the cursor's blink, the ninth column of the line graphics
// characters, the S3 hardware cursor's pattern offset and the composite
// phases of the CGA.
#include "video/vga_drawers.h"

#include <cstring>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "machine/pic_events.h"
#include "render/render.h"
#include "support/vga_machine.h"
#include "video/svga_hooks.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

// Text mode with its frames running; glyph rows of plane 2 are written
// through the ports as a BIOS loads a font.
void StartText()
{
    M::RunFor(10);
    M::SetTextMode();
    M::LoadRampPalette();
    M::RunFor(100);
}

void WriteGlyph(uint8_t character, uint8_t row_value)
{
    M::WriteSeq(0x02, 0x04);
    M::WriteSeq(0x04, 0x06);
    M::WriteGfx(0x05, 0x00);
    M::WriteGfx(0x06, 0x04);
    for (uint32_t row = 0; row < 16; ++row)
        MEM_WriteByte(0xA0000 + character * 32 + row, row_value);
    M::WriteSeq(0x02, 0x03);
    M::WriteSeq(0x04, 0x02);
    M::WriteGfx(0x05, 0x10);
    M::WriteGfx(0x06, 0x0E);
}

uint16_t Pixel16(const uint8_t* line, uint32_t x)
{
    uint16_t value;
    std::memcpy(&value, line + 2 * x, 2);
    return value;
}

TEST(VgaDrawers, TextLineRunsOnFromTheStartOfTextMemory)
{
    VgaMachine machine;
    StartText();
    ASSERT_EQ(vga_state.draw.source_mask, 0x7FFFu);
    // The last 8 pairs of the 32 KB, then the first ones.
    for (uint32_t i = 0; i < 8; ++i)
        MEM_WriteWord(0xB8000 + 0x7FF0 + 2 * i, uint16_t(0x1700 | (0xA0 + i)));
    MEM_WriteWord(0xB8000, 0x1741);
    MEM_WriteWord(0xB8002, 0x1742);
    const uint8_t* pairs = VGA_FetchTextMemory(0x7FF0);
    EXPECT_EQ(pairs[0], 0xA0);
    EXPECT_EQ(pairs[14], 0xA7);
    EXPECT_EQ(pairs[16], 0x41) << "pair 8 is the first of text memory";
    EXPECT_EQ(pairs[18], 0x42);
    EXPECT_EQ(pairs[19], 0x17);
    // Within the memory the pairs are read where they are.
    EXPECT_EQ(VGA_FetchTextMemory(0x100), vga_state.vmem.video_memory + 0x100);
}

TEST(VgaDrawers, LinearLineInPlaceOrCopiedAcrossTheEnd)
{
    VgaMachine machine(MACHINE_VGA, CARD_S3);
    M::RunFor(10);
    M::SetChain4Mode();
    M::RunFor(100);
    ASSERT_EQ(vga_line_drawer, VGA_DrawLinearLine);
    const VgaDrawState& draw = vga_state.draw;
    ASSERT_EQ(draw.source_mask, 0xFFFFu);
    ASSERT_EQ(draw.line_bytes, 320u);
    for (uint32_t a = 0; a < 0x10000; ++a)
        MEM_WriteByte(0xA0000 + a, uint8_t(a * 7 + (a >> 8)));
    EXPECT_EQ(vga_line_drawer(0x1000, 0), draw.source_base + 0x1000);
    EXPECT_EQ(vga_line_drawer(0xFEC0, 0), draw.source_base + 0xFEC0) << "ends at the last byte";
    const uint8_t* line = vga_line_drawer(0xFF00, 0);
    EXPECT_EQ(line, vga_line_buffer);
    for (uint32_t x : {0u, 255u, 256u, 319u}) {
        const uint32_t a = (0xFF00 + x) & 0xFFFF;
        EXPECT_EQ(line[x], uint8_t(a * 7 + (a >> 8))) << x;
    }
}

TEST(VgaDrawers, CursorBlinksEveryEightFrames)
{
    VgaMachine machine;
    StartText();
    MEM_WriteWord(0xB8000, 0x0720); // a blank in grey on black
    M::WriteCrtc(0x0E, 0x00);
    M::WriteCrtc(0x0F, 0x00);
    struct Case {
        uint8_t first, last;
        bool shown;
        const char* why;
    };
    const Case cases[] = {
        {0x0D, 0x0E, true, "lines 13-14"},
        {0x0E, 0x0D, false, "a first line after the last: no cursor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        M::WriteCrtc(0x0A, c.first);
        M::WriteCrtc(0x0B, c.last);
        const uint16_t cursor_color = vga_state.dac.colors16[7];
        std::string seen;
        for (int frame = 0; frame < 32; ++frame) {
            const uint64_t done = RENDER_LastCompletedFrame().completed_frames;
            while (RENDER_LastCompletedFrame().completed_frames == done)
                M::RunFor(1);
            const RenderFrameView view = RENDER_LastCompletedFrame();
            seen += Pixel16(view.pixels + 13 * view.pitch, 3) == cursor_color ? '#' : '.';
        }
        if (c.shown) {
            // Eight frames on, eight off, wherever the sequence starts.
            EXPECT_NE(seen.find(".########."), std::string::npos) << seen;
            EXPECT_NE(seen.find("#........#"), std::string::npos) << seen;
            EXPECT_EQ(seen.find("#########"), std::string::npos) << seen;
            EXPECT_EQ(seen.find("........."), std::string::npos) << seen;
        } else {
            EXPECT_EQ(seen, std::string(32, '.'));
        }
    }
}

TEST(VgaDrawers, NinthColumnRepeatsOnlyForLineGraphics)
{
    struct Case {
        uint8_t mode_control;
        uint8_t character;
        bool foreground;
        const char* why;
    };
    const Case cases[] = {
        {0x0C, 0xC4, true, "C4h with line graphics on: a continuous ninth column"},
        {0x0C, 0x41, false, "41h: the ninth column is background"},
        {0x08, 0xC4, false, "line graphics off: background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine machine;
        StartText();
        WriteGlyph(c.character, 0xFF);
        MEM_WriteWord(0xB8000, uint16_t(0x1F00 | c.character)); // white on blue
        M::WriteAttr(0x30, c.mode_control);                     // keeps the display on
        M::RunFor(50);
        const RenderFrameView view = RENDER_LastCompletedFrame();
        ASSERT_EQ(view.width, 720u);
        const uint16_t* colors = vga_state.dac.colors16;
        for (uint32_t row : {0u, 5u, 15u}) {
            const uint8_t* line = view.pixels + row * view.pitch;
            EXPECT_EQ(Pixel16(line, 7), colors[15]);
            EXPECT_EQ(Pixel16(line, 8), c.foreground ? colors[15] : colors[1]) << row;
        }
    }
}

bool CursorOn()
{
    return true;
}

TEST(VgaDrawers, HardwareCursorWithPatternOffsetEight)
{
    VgaMachine machine(MACHINE_VGA, CARD_S3);
    M::RunFor(10);
    M::SetChain4Mode();
    svga_chip_hooks.hardware_cursor_active = CursorOn;
    VGA_ChangeModeType(VMODE_LIN8);
    M::RunFor(100);
    ASSERT_EQ(vga_line_drawer, VGA_DrawLinearCursor8Line);
    const uint64_t width = vga_state.draw.width;

    S3HardwareCursor& cursor = vga_state.s3.hardware_cursor;
    cursor.origin_x = 10;
    cursor.origin_y = 5;
    cursor.x_offset = 8;
    cursor.start_address = 60; // 60 KB
    cursor.fg_stack[0] = 0xAA;
    cursor.bg_stack[0] = 0x55;
    uint8_t* memory = vga_state.vmem.video_memory;
    std::memset(memory, 0x11, 5 * width + width);
    // Row 0 of the pattern: AND bytes 0, XOR bytes FFh (foreground), except
    // the first XOR byte (background), which the offset skips.
    uint8_t* pattern = memory + 60 * 1024;
    for (int word = 0; word < 4; ++word) {
        pattern[4 * word] = pattern[4 * word + 1] = 0x00;
        pattern[4 * word + 2] = pattern[4 * word + 3] = 0xFF;
    }
    pattern[2] = 0x00;

    const uint8_t* line = vga_line_drawer(5 * width, 0);
    EXPECT_EQ(line[9], 0x11);
    for (uint32_t x = 10; x < 66; ++x)
        EXPECT_EQ(line[x], 0xAA) << x;
    EXPECT_EQ(line[66], 0x11) << "56 pixels drawn";
    EXPECT_EQ(vga_line_drawer(4 * width, 0), memory + 4 * width) << "above the cursor";
}

TEST(VgaDrawers, CompositeLineCarriesTheColourClockPhase)
{
    VgaMachine cga(MACHINE_CGA);
    VgaDrawState& draw = vga_state.draw;
    draw.units_per_line = 80;
    vga_state.cga.row_bank_mask = 0;
    uint8_t* memory = vga_state.vmem.video_memory;
    memory[0] = 0xFF; // units 3, 3, 3, 3
    const uint8_t* line = VGA_DrawCompositeLine(0, 0);
    // Windows of the first units: (u-1 << 2 | u0), (u-1 << 4 | u0 << 2 | u1), ...
    const uint8_t first[8] = {0x33, 0x8F, 0x7F, 0xFF, 0x3F, 0xBF, 0x7F, 0xFC};
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(line[p], first[p]) << p;
    // Where the bytes are 0 only the phase bases remain.
    const uint8_t bases[4] = {0x30, 0x80, 0x70, 0xC0};
    for (int p = 16; p < 640; ++p)
        ASSERT_EQ(line[p], bases[p & 3]) << p;
}

} // namespace
