// The video BIOS's text and pixel services in every kind of mode, through
// INT 10h on the assembled machine: characters drawn and read back by their
// pixels, the XOR bit, window scrolls in each memory layout, and the bell's
// timer and speaker writes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic_events.h"
#include "support/dos_machine.h"
#include "support/int10_calls.h"
#include "video/int10.h"
#include "video/int10_modes.h"

namespace {

using dos_machine::DosMachine;

struct GraphicsMode {
    const char* machine;
    uint16_t mode;
    uint8_t colour; // a colour of the mode with its top bit clear
    uint8_t toggle; // bits the XOR plot flips (colour bit 7 set)
    const char* why;
};

// The graphics modes of each memory layout the pixel services know.
constexpr GraphicsMode GRAPHICS_MODES[] = {
    {"vgaonly", 0x04, 0x02, 0x03, "CGA four colours, two banks"},
    {"vgaonly", 0x06, 0x01, 0x01, "CGA two colours"},
    {"vgaonly", 0x0D, 0x0C, 0x05, "EGA planar 320x200, eight pages"},
    {"vgaonly", 0x12, 0x0A, 0x0F, "VGA planar 640x480"},
    {"vgaonly", 0x13, 0x2C, 0x00, "256 colours: bit 7 is colour, not XOR"},
    {"svga_et4000", 0x29, 0x09, 0x06, "the ET4000's 800x600 planar mode"},
    {"tandy", 0x09, 0x0B, 0x07, "Tandy 16 colours, four banks"},
    {"tandy", 0x0A, 0x02, 0x03, "Tandy 640x200 four colours: two bytes per eight pixels"},
    {"svga_s3", 0x69, 0x2C, 0x00, "the S3's 640x480 256 colours through the linear frame buffer"},
};

bool ColourBit7IsColour(const GraphicsMode& m)
{
    return m.mode == 0x13 || m.mode == 0x69;
}

TEST(VideoBiosText, PixelsPlottedWithXorAndReadBack)
{
    for (const GraphicsMode& m : GRAPHICS_MODES) {
        SCOPED_TRACE(m.why);
        DosMachine machine({std::string("quarvo.machine=") + m.machine});
        Int10({m.mode});
        ASSERT_EQ(int10_current_mode->mode, m.mode);
        const uint16_t x = 13, y = 21; // odd, inside every mode
        Int10({uint16_t(0x0C00 | m.colour), 0, x, y});
        EXPECT_EQ(Int10({0x0D00, 0, x, y}).ax & 0xFF, m.colour);
        EXPECT_EQ(Int10({0x0D00, 0, uint16_t(x + 1), y}).ax & 0xFF, 0) << "the neighbour";
        Int10({uint16_t(0x0C80 | m.toggle), 0, x, y});
        const uint8_t want
            = ColourBit7IsColour(m) ? uint8_t(0x80 | m.toggle) : uint8_t(m.colour ^ m.toggle);
        EXPECT_EQ(Int10({0x0D00, 0, x, y}).ax & 0xFF, want);
    }
}

TEST(VideoBiosText, CharactersReadBackFromTheirPixels)
{
    for (const GraphicsMode& m : GRAPHICS_MODES) {
        SCOPED_TRACE(m.why);
        DosMachine machine({std::string("quarvo.machine=") + m.machine});
        Int10({m.mode});
        Int10({0x0200, 0, 0, 0x0203}); // row 2, column 3
        Int10({0x0952, m.colour, 2});  // two 'R'
        EXPECT_EQ(Int10({0x0800}).ax, 0x0052) << "AH = 0 in graphics modes";
        Int10({0x0200, 0, 0, 0x0204});
        EXPECT_EQ(Int10({0x0800}).ax, 0x0052);
        Int10({0x0200, 0, 0, 0x0205});
        EXPECT_EQ(Int10({0x0800}).ax, 0x0000) << "a blank cell matches code 00h first";
        // The same glyph drawn again with the XOR bit erases it (in 256
        // colours bit 7 is part of the colour).
        Int10({0x0200, 0, 0, 0x0203});
        Int10({0x0952, uint16_t(0x80 | m.colour), 1});
        EXPECT_EQ(Int10({0x0800}).ax, ColourBit7IsColour(m) ? 0x0052 : 0x0000);
        // Characters from 80h come from the table of vector 1Fh in the CGA
        // layouts, from vector 43h's font elsewhere.
        Int10({0x09C9, m.colour, 1});
        EXPECT_EQ(Int10({0x0800}).ax, 0x00C9);
    }
}

// A window of two character rows scrolled up one line: the pixels of the
// lower row come up, the lower row is left in the fill colour.
TEST(VideoBiosText, ScrollMovesRowsInEveryLayout)
{
    struct Case {
        GraphicsMode mode;
        uint8_t fill;       // BH of AH=06h
        uint8_t fill_pixel; // the colour the blanked row reads back
    };
    const Case cases[] = {
        {GRAPHICS_MODES[0], 0x02, 0x02},
        {GRAPHICS_MODES[1], 0x03, 0x01}, // a byte of (3 AND 3) x 55h: all dots on
        {GRAPHICS_MODES[2], 0x05, 0x05},
        {GRAPHICS_MODES[3], 0x0E, 0x0E},
        {GRAPHICS_MODES[4], 0x9A, 0x9A},
        {GRAPHICS_MODES[5], 0x03, 0x03},
        {GRAPHICS_MODES[6], 0x0D, 0x0D},
    };
    for (const Case& c : cases) {
        const GraphicsMode& m = c.mode;
        SCOPED_TRACE(m.why);
        DosMachine machine({std::string("quarvo.machine=") + m.machine});
        Int10({m.mode});
        const uint16_t height = MEM_ReadWord(0x485);
        // A pattern in row 1, columns 1-2: a diagonal and a pixel in the
        // last line of the row.
        for (uint16_t i = 0; i < 8; ++i)
            Int10({uint16_t(0x0C00 | m.colour), 0, uint16_t(8 + i), uint16_t(height + i)});
        Int10({uint16_t(0x0C00 | m.colour), 0, 23, uint16_t(2 * height - 1)});
        Int10({uint16_t(0x0600 | 1), uint16_t(c.fill << 8), 0x0001, 0x0102});
        for (uint16_t i = 0; i < 8; ++i) {
            EXPECT_EQ(Int10({0x0D00, 0, uint16_t(8 + i), i}).ax & 0xFF, m.colour) << i;
            EXPECT_EQ(Int10({0x0D00, 0, uint16_t(9 + i), i}).ax & 0xFF, 0) << i;
        }
        EXPECT_EQ(Int10({0x0D00, 0, 23, uint16_t(height - 1)}).ax & 0xFF, m.colour);
        for (uint16_t x : {8, 15, 16, 23})
            EXPECT_EQ(Int10({0x0D00, 0, x, uint16_t(height + 3)}).ax & 0xFF, c.fill_pixel) << x;
        EXPECT_EQ(Int10({0x0D00, 0, 7, uint16_t(height + 3)}).ax & 0xFF, 0) << "left of the window";
        EXPECT_EQ(Int10({0x0D00, 0, 24, uint16_t(height + 3)}).ax & 0xFF, 0) << "right of it";
        EXPECT_EQ(Int10({0x0D00, 0, 8, uint16_t(2 * height)}).ax & 0xFF, 0) << "below it";
    }
}

// Counts of the window's height and more blank it, as 0 does; the byte row
// numbers of the move would otherwise reach rows outside the window.
TEST(VideoBiosText, ScrollCountsAtOrAboveTheWindowHeightBlankIt)
{
    DosMachine machine({"quarvo.machine=vgaonly"});
    auto cell = [](uint32_t row) { return MEM_ReadWord(0xB8000 + row * 160); };
    for (uint8_t lines : {0, 3, 4, 200}) {
        SCOPED_TRACE(int(lines));
        for (uint32_t row = 0; row < 25; ++row)
            MEM_WriteWord(0xB8000 + row * 160, uint16_t(0x0700 | ('a' + row)));
        Int10({uint16_t(0x0600 | lines), 0x1F00, 0x0A00, 0x0C00}); // rows 10-12
        Int10({uint16_t(0x0700 | lines), 0x1F00, 0x0A00, 0x0C00});
        for (uint32_t row : {10u, 11u, 12u})
            EXPECT_EQ(cell(row), 0x1F20) << row;
        EXPECT_EQ(cell(9), 0x0700 | ('a' + 9));
        EXPECT_EQ(cell(13), 0x0700 | ('a' + 13));
    }
}

// The bell: counter 2 as a square wave of divisor 0528h, the gate and the
// speaker on through port 61h for 333 ms of emulated time, then off, the
// other bits of 61h written back as they were read. Once on a bare port 61h
// that records every write (the gate stays shut, so counter 2 keeps its
// divisor), once on the keyboard controller's port, whose reads toggle bits
// 4-5 and whose gate starts counter 2.
TEST(VideoBiosText, BellProgramsTheTimerAndTheSpeakerGate)
{
    static std::vector<uint8_t> writes;
    static uint8_t port61;
    static std::vector<uint8_t> speaker_bits; // 61h bits 0-1 sampled during the bell
    struct Case {
        bool keyboard_controller;
        const char* why;
    };
    const Case cases[] = {
        {false, "a port 61h that records its writes"},
        {true, "the keyboard controller's port 61h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        writes.clear();
        speaker_bits.clear();
        port61 = 0x30;
        DosMachine machine({"quarvo.machine=vgaonly"});
        if (!c.keyboard_controller) {
            IO_AttachReader(
                0x61, [](uint32_t, uint32_t) -> uint64_t { return port61; }, IO_WIDTH_BYTE, 1);
            IO_AttachWriter(
                0x61,
                [](uint32_t, uint32_t value, uint32_t) {
                    port61 = uint8_t(value);
                    writes.push_back(port61);
                },
                IO_WIDTH_BYTE, 1);
        }
        EXPECT_EQ(IO_PortReadByte(0x61) & 0x03, 0) << "the speaker is off before";
        Int10({0x0200, 0, 0, 0x0102});
        const auto sample = [](uintptr_t) { speaker_bits.push_back(IO_PortReadByte(0x61) & 0x03); };
        for (float at : {1.0f, 100.0f, 200.0f, 332.0f})
            PIC_ScheduleEvent(sample, at);
        const double start = PIC_Now();
        Int10({0x0E07});
        const double elapsed = PIC_Now() - start;
        EXPECT_GE(elapsed, 333.0);
        EXPECT_LT(elapsed, 334.0);
        EXPECT_EQ(speaker_bits, (std::vector<uint8_t> {3, 3, 3, 3})) << "during the bell";
        EXPECT_EQ(IO_PortReadByte(0x61) & 0x03, 0) << "after it";
        EXPECT_EQ(MEM_ReadWord(0x450), 0x0102) << "the cursor stays";
        if (c.keyboard_controller)
            continue;
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], 0x33);
        EXPECT_EQ(writes[1], 0x30);
        IO_PortWriteByte(0x43, 0x80); // latch counter 2: its gate never opened here
        const uint8_t low = IO_PortReadByte(0x42);
        const uint8_t high = IO_PortReadByte(0x42);
        EXPECT_EQ(uint16_t(high << 8 | low), 0x0528);
        IO_DetachReader(0x61, IO_WIDTH_BYTE, 1);
        IO_DetachWriter(0x61, IO_WIDTH_BYTE, 1);
    }
}

} // namespace
