// The S3 Trio's drawing engine through its ports and the memory-mapped
// window, as a driver programs it (S3 Trio32/Trio64 data book, "Enhanced
// mode programming"). The expected bitmaps are worked out by hand from the
// register and drawing rules: rectangles, lines, mixes, pixel sizes,
// scissors, pattern fills, copies, CPU-to-screen transfers as pixels and as
// masks, the multifunction register, the colour registers by pixel size and
// the log of unsupported operations. A fuzz run shows that no register value
// writes outside video memory.
#include "video/xga.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "support/vga_machine.h"
#include "video/vga_state.h"
#include "video/xga_state.h"

namespace {

using M = VgaMachine;

constexpr uint32_t WIDTH = 640; // CR50 = 40h: 640 pixels per line

// Command values: number in bits 13-15; bits 0 write, 4 draw, 5 +X, 7 +Y.
constexpr uint16_t FILL_RIGHT_DOWN = 0x40B1;
constexpr uint16_t FILL_LEFT_UP = 0x4011;

class S3Engine : public ::testing::Test {
protected:
    S3Engine()
    {
        M::Out(0x3C2, 0x63);
        M::SetChain4Mode();
        M::WriteCrtc(0x31, 0x09); // enhanced mapping: the adapter runs a linear 8-bit mode
        M::WriteCrtc(0x50, 0x40);
    }
    VgaMachine machine {MACHINE_VGA, CARD_S3};
};

void Out16(uint32_t port, uint16_t value)
{
    IO_PortWriteWord(port, value);
}

uint16_t In16(uint32_t port)
{
    return IO_PortReadWord(port);
}

uint8_t* Vram()
{
    return vga_state.vmem.video_memory;
}

uint8_t Pixel8(uint32_t x, uint32_t y)
{
    return Vram()[y * WIDTH + x];
}

// The rows of an area from (x, y): '.' for 0, '#' for any other value.
std::vector<std::string> Area(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    std::vector<std::string> rows;
    for (uint32_t r = 0; r < h; ++r) {
        std::string row;
        for (uint32_t c = 0; c < w; ++c)
            row += Pixel8(x + c, y + r) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Start point, counts, foreground colour 0Fh and mix 27h (foreground colour, source).
void SetRectangle(uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    Out16(0x86E8, x);
    Out16(0x82E8, y);
    Out16(0x96E8, uint16_t(width - 1));
    Out16(0xBEE8, uint16_t(height - 1)); // multifunction index 0: minor axis count
    Out16(0xA6E8, 0x0F);
    Out16(0xBAE8, 0x27);
}

TEST_F(S3Engine, FilledRectanglesAndTheirEndPositions)
{
    struct Case {
        const char* why;
        uint16_t command;
        uint16_t x, y;
        uint16_t scissor;              // multifunction value written before the command, or 0
        std::vector<std::string> area; // (0, 0) to (5, 3)
        uint16_t end_x, end_y;
    };
    const Case cases[] = {
        {"3 x 2 rightwards and downwards", FILL_RIGHT_DOWN, 2, 1, 0,
            {"......", "..###.", "..###.", "......"}, 5, 3},
        {"the mirror: leftwards and upwards", FILL_LEFT_UP, 4, 2, 0,
            {"......", "..###.", "..###.", "......"}, 1, 0},
        {"without bit 0 nothing is written", 0x40B0, 2, 1, 0,
            {"......", "......", "......", "......"}, 5, 3},
        {"without bit 4 nothing is drawn", 0x40A1, 2, 1, 0,
            {"......", "......", "......", "......"}, 5, 3},
        {"scissor right 3: column 4 = right + 1 stays", FILL_RIGHT_DOWN, 2, 1, 0x4003,
            {"......", "..##..", "..##..", "......"}, 5, 3},
        {"BEE8h = 4000h: only column 0", FILL_RIGHT_DOWN, 0, 1, 0x4000,
            {"......", "#.....", "#.....", "......"}, 3, 3},
        {"scissor bottom 1", FILL_RIGHT_DOWN, 2, 1, 0x3001,
            {"......", "..###.", "......", "......"}, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::memset(Vram(), 0, 8 * WIDTH);
        Out16(0xBEE8, 0x4FFF);
        Out16(0xBEE8, 0x3FFF);
        SetRectangle(c.x, c.y, 3, 2);
        if (c.scissor)
            Out16(0xBEE8, c.scissor);
        Out16(0x9AE8, c.command);
        EXPECT_EQ(Area(0, 0, 6, 4), c.area);
        EXPECT_EQ(xga_state.current_x, c.end_x);
        EXPECT_EQ(xga_state.current_y, c.end_y);
    }
}

TEST_F(S3Engine, Lines)
{
    // Vector line 2019h: command 1 with bits 0, 3 and 4, direction 0 (+X).
    Out16(0x86E8, 10);
    Out16(0x82E8, 20);
    Out16(0x96E8, 9);
    Out16(0xA6E8, 0x0F);
    Out16(0xBAE8, 0x27);
    Out16(0x9AE8, 0x2019);
    EXPECT_EQ(Area(9, 19, 12, 3),
        (std::vector<std::string> {"............", ".##########.", "............"}));
    EXPECT_EQ(xga_state.current_x, 19);
    EXPECT_EQ(xga_state.current_y, 20);

    // Direction 7 (+X, +Y): a diagonal of 3.
    Out16(0x86E8, 30);
    Out16(0x82E8, 0);
    Out16(0x96E8, 2);
    Out16(0x9AE8, 0x20F9);
    EXPECT_EQ(Area(30, 0, 3, 3), (std::vector<std::string> {"#..", ".#.", "..#"}));

    // Bresenham from (40, 0) to (44, 2): axial step 2 x dy = 4, diagonal step
    // 2 x (dy - dx) = -4, error 2 x dy - dx = 0; X major, +X, +Y.
    Out16(0x86E8, 40);
    Out16(0x82E8, 0);
    Out16(0x96E8, 4);
    Out16(0x8AE8, 4);
    Out16(0x8EE8, 0x3FFC);
    Out16(0x92E8, 0);
    Out16(0x9AE8, 0x20B1);
    EXPECT_EQ(Area(40, 0, 6, 3), (std::vector<std::string> {"##....", "..##..", "....#."}));
    EXPECT_EQ(xga_state.current_x, 45) << "one major step past the last pixel";
    EXPECT_EQ(xga_state.current_y, 2);

    // A diagonal step that makes the decrement 0 would step the minor axis
    // for ever: it takes one step per pixel and the command ends.
    Out16(0x86E8, 50);
    Out16(0x82E8, 0);
    Out16(0x96E8, 3);
    Out16(0x8AE8, 4);
    Out16(0x8EE8, 4);
    Out16(0x92E8, 1);
    Out16(0x9AE8, 0x20B1);
    EXPECT_EQ(Area(50, 0, 4, 4), (std::vector<std::string> {"#...", ".#..", "..#.", "...#"}));
}

TEST_F(S3Engine, SixteenMixesOnAByte)
{
    // Source F0h (the foreground colour), destination CCh.
    const uint8_t results[16] = {0x33, 0x00, 0xFF, 0xCC, 0x0F, 0x3C, 0xC3, 0xF0, 0x3F, 0xCF, 0xF3,
        0xFC, 0xC0, 0x30, 0x0C, 0x03};
    for (uint16_t rop = 0; rop < 16; ++rop) {
        SCOPED_TRACE(rop);
        Vram()[0] = 0xCC;
        SetRectangle(0, 0, 1, 1);
        Out16(0xA6E8, 0xF0);
        Out16(0xBAE8, uint16_t(0x20 | rop));
        Out16(0x9AE8, FILL_RIGHT_DOWN);
        EXPECT_EQ(Vram()[0], results[rop]);
    }
}

TEST_F(S3Engine, PixelSizes)
{
    struct Case {
        const char* why;
        uint8_t cr50;
        VgaModeType mode; // VMODE_NONE: what CR50 chose
        uint32_t color;
        uint32_t stored; // the bytes of pixel (1, 0) and (2, 0), little-endian
        uint32_t bytes;
    };
    const Case cases[] = {
        {"8-bit keeps the low byte", 0x40, VMODE_NONE, 0xFFFF, 0xFF, 1},
        {"15-bit keeps 15 bits", 0x50, VMODE_LIN15, 0xFFFF, 0x7FFF, 2},
        {"16-bit", 0x50, VMODE_NONE, 0xFFFF, 0xFFFF, 2},
        {"32-bit", 0x70, VMODE_NONE, 0x12345678, 0x12345678, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::memset(Vram(), 0, 64);
        M::WriteCrtc(0x50, c.cr50);
        // CR50 has no code for 15-bit pixels; the BIOS leaves that choice to
        // the chip state, as the mode set does.
        if (c.mode != VMODE_NONE)
            vga_state.s3.xga_color_mode = c.mode;
        SetRectangle(1, 0, 2, 1);
        Out16(0xBEE8, 0xE200); // control 1 bit 9: 32-bit colours in one access
        IO_PortWriteDword(0xA6E8, c.color);
        Out16(0xBAE8, 0x27);
        Out16(0x9AE8, FILL_RIGHT_DOWN);
        uint32_t first = 0, second = 0, before = 0;
        std::memcpy(&first, Vram() + c.bytes, c.bytes);
        std::memcpy(&second, Vram() + 2 * c.bytes, c.bytes);
        std::memcpy(&before, Vram(), c.bytes);
        EXPECT_EQ(first, c.stored);
        EXPECT_EQ(second, c.stored);
        EXPECT_EQ(before, 0u);
        EXPECT_EQ(Vram()[3 * c.bytes], 0);
    }
}

TEST_F(S3Engine, PatternIsAlignedToTheDestination)
{
    // An 8 x 8 pattern at (0, 100): pixel (c, r) = 10h x r + c + 1.
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c)
            Vram()[(100 + r) * WIDTH + c] = uint8_t(0x10 * r + c + 1);
    Out16(0x86E8, 0);
    Out16(0x82E8, 100);
    Out16(0x8EE8, 5);
    Out16(0x8AE8, 2);
    Out16(0x96E8, 4);
    Out16(0xBEE8, 0x0001);
    Out16(0xBAE8, 0x67); // the pattern pixel as source
    Out16(0x9AE8, 0xE0B1);
    const uint8_t row2[5] = {0x26, 0x27, 0x28, 0x21, 0x22};
    const uint8_t row3[5] = {0x36, 0x37, 0x38, 0x31, 0x32};
    for (uint32_t c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Pixel8(5 + c, 2), row2[c]);
        EXPECT_EQ(Pixel8(5 + c, 3), row3[c]);
    }
    EXPECT_EQ(xga_state.current_x, 0) << "a pattern fill leaves the registers";
    EXPECT_EQ(xga_state.destination_x, 5);

    // Mix select 3: pattern pixels 0 or equal to the background colour take
    // the background mix, others the foreground mix.
    std::memset(Vram() + 100 * WIDTH, 0, 8);
    Vram()[100 * WIDTH + 1] = 0x44;
    Vram()[100 * WIDTH + 2] = 0x55; // pattern row 0 serves destination row 8
    Out16(0xA2E8, 0x44);
    Out16(0xA6E8, 0x0F);
    Out16(0xB6E8, 0x01); // background: zero
    Out16(0xBAE8, 0x27); // foreground: the foreground colour
    Out16(0xBEE8, 0xA0C0);
    Out16(0x8EE8, 0);
    Out16(0x8AE8, 8);
    Out16(0x96E8, 3);
    Out16(0xBEE8, 0x0000);
    std::memset(Vram() + 8 * WIDTH, 0x99, 4);
    Out16(0x9AE8, 0xE0B1);
    EXPECT_EQ(Pixel8(0, 8), 0x00);
    EXPECT_EQ(Pixel8(1, 8), 0x00) << "background colour";
    EXPECT_EQ(Pixel8(2, 8), 0x0F);
    EXPECT_EQ(Pixel8(3, 8), 0x00);
}

TEST_F(S3Engine, CopyWithMixSelectThree)
{
    // Source row at (0, 50): foreground, background, another colour, and its
    // copy at (10, 60) over a destination of 0Fh.
    Vram()[50 * WIDTH + 0] = 0x11;
    Vram()[50 * WIDTH + 1] = 0x22;
    Vram()[50 * WIDTH + 2] = 0x33;
    std::memset(Vram() + 60 * WIDTH + 10, 0x0F, 3);
    Out16(0xA6E8, 0x11);
    Out16(0xA2E8, 0x22);
    Out16(0xBAE8, 0x02); // all ones
    Out16(0xB6E8, 0x01); // zero
    Out16(0xBEE8, 0xA0C0);
    Out16(0x86E8, 0);
    Out16(0x82E8, 50);
    Out16(0x8EE8, 10);
    Out16(0x8AE8, 60);
    Out16(0x96E8, 2);
    Out16(0xBEE8, 0x0000);
    Out16(0xBEE8, 0x200A); // scissor left 10: the source lies outside, yet it is read
    Out16(0x9AE8, 0xC0B1);
    Out16(0xBEE8, 0x2000);
    EXPECT_EQ(Pixel8(10, 60), 0xFF);
    EXPECT_EQ(Pixel8(11, 60), 0x00);
    EXPECT_EQ(Pixel8(12, 60), 0x33) << "other colours are copied";
    EXPECT_EQ(Pixel8(13, 60), 0x00);

    // Mix select 0, leftwards: a copy one pixel to the right runs from its
    // right end, so each source pixel is read before it is overwritten.
    Vram()[70 * WIDTH + 0] = 1;
    Vram()[70 * WIDTH + 1] = 2;
    Vram()[70 * WIDTH + 2] = 3;
    Out16(0xBEE8, 0xA000);
    Out16(0xBAE8, 0x67);
    Out16(0x86E8, 2);
    Out16(0x82E8, 70);
    Out16(0x8EE8, 3);
    Out16(0x8AE8, 70);
    Out16(0x9AE8, 0xC011);
    EXPECT_EQ(Area(0, 70, 4, 1), (std::vector<std::string> {"####"}));
    EXPECT_EQ(Pixel8(0, 70), 1);
    EXPECT_EQ(Pixel8(1, 70), 1);
    EXPECT_EQ(Pixel8(2, 70), 2);
    EXPECT_EQ(Pixel8(3, 70), 3);
}

// A CPU-to-screen rectangle of 4 x 2 at (0, 0).
void StartTransfer(uint16_t command, uint16_t pixel_control, uint16_t width = 4)
{
    SetRectangle(0, 0, width, 2);
    Out16(0xA2E8, 0x01);
    Out16(0xB6E8, 0x07); // background: the background colour
    Out16(0xBEE8, uint16_t(0xA000 | pixel_control));
    Out16(0x9AE8, command);
}

TEST_F(S3Engine, CpuToScreenAsMask)
{
    // Mix select 2, 8-bit chunks: each byte gives one row of 4, the low four
    // bits are dropped at the row end; the 8th pixel ends the transfer.
    StartTransfer(0x41B1, 0x80);
    EXPECT_EQ(In16(0x9AE9) & 0xFF, 4);
    IO_PortWriteByte(0xE2E8, 0xAF);
    EXPECT_EQ(In16(0x9AE9) & 0xFF, 4);
    IO_PortWriteByte(0xE2E8, 0x5F);
    EXPECT_EQ(In16(0x9AE9) & 0xFF, 0) << "ends with its 8th pixel";
    IO_PortWriteByte(0xE2E8, 0xFF);
    const uint8_t expected[3][5]
        = {{0x0F, 0x01, 0x0F, 0x01, 0}, {0x01, 0x0F, 0x01, 0x0F, 0}, {0, 0, 0, 0, 0}};
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_EQ(Pixel8(c, r), expected[r][c]);
        }

    // An 8-bit mask bus on a row of 3: bits 7, 6 and 5 of each byte.
    std::memset(Vram(), 0, 4 * WIDTH);
    StartTransfer(0x41B1, 0x80, 3);
    IO_PortWriteByte(0xE2E8, 0xBF);
    IO_PortWriteByte(0xE2E8, 0x40);
    EXPECT_EQ(In16(0x9AE9) & 0xFF, 0);
    const uint8_t narrow[2][4] = {{0x0F, 0x01, 0x0F, 0}, {0x01, 0x0F, 0x01, 0}};
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "narrow row " << r << " column " << c);
            EXPECT_EQ(Pixel8(c, r), narrow[r][c]);
        }

    // A 16-bit bus: the first byte is the row's left-hand bits.
    std::memset(Vram(), 0, 4 * WIDTH);
    StartTransfer(0x43B1, 0x80);
    Out16(0xE2E8, 0x00F0);
    Out16(0xE2E8, 0x0030);
    EXPECT_EQ(Area(0, 0, 4, 2), (std::vector<std::string> {"####", "####"}));
    EXPECT_EQ(Pixel8(2, 1), 0x0F);
    EXPECT_EQ(Pixel8(0, 1), 0x01);
}

TEST_F(S3Engine, CpuToScreenAsPixels)
{
    // Mix select 0 with the CPU data as source (foreground mix 47h); a 16-bit
    // bus carries two 8-bit pixels per word. Pixel data run one row past
    // the rectangle before the transfer ends.
    StartTransfer(0x43B1, 0x00);
    Out16(0xBAE8, 0x47);
    const uint16_t words[] = {0x0201, 0x0403, 0x0605, 0x0807};
    for (const uint16_t w : words)
        Out16(0xE2E8, w);
    EXPECT_EQ(In16(0x9AE9) & 0xFF, 4) << "still pending after 8 pixels";
    Out16(0xE2E8, 0x0A09);
    Out16(0xE2E8, 0x0C0B);
    EXPECT_EQ(In16(0x9AE9) & 0xFF, 0);
    for (uint32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Pixel8(i % 4, i / 4), i + 1);
    }
    EXPECT_EQ(Pixel8(4, 0), 0);

    // The foreground mix must take CPU data.
    std::memset(Vram(), 0, 4 * WIDTH);
    StartTransfer(0x43B1, 0x00);
    testing::internal::CaptureStdout();
    Out16(0xE2E8, 0x0201);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("XGA: unsupported drawwait operation"),
        std::string::npos);
    EXPECT_EQ(Pixel8(0, 0), 0);
}

TEST_F(S3Engine, ThirtyTwoBitPixelsOverASixteenBitBus)
{
    M::WriteCrtc(0x67, 0xD0); // the adapter shows 32-bit pixels
    ASSERT_EQ(vga_state.mode, VMODE_LIN32);
    M::WriteCrtc(0x50, 0x70);
    StartTransfer(0x43B1, 0x00);
    Out16(0xBAE8, 0x47);
    const auto pixel = [](uint32_t i) {
        uint32_t v;
        std::memcpy(&v, Vram() + 4 * i, 4);
        return v;
    };
    Out16(0xE2E8, 0x5678);
    EXPECT_EQ(pixel(0), 0u) << "the low half waits";
    Out16(0xE2E8, 0x1234);
    EXPECT_EQ(pixel(0), 0x12345678u);
    Out16(0xE2E8, 0xAAAA);
    IO_PortWriteDword(0xE2E8, 0xCAFEBABE);
    EXPECT_EQ(pixel(1), 0xCAFEBABEu) << "a dword is a pixel by itself";
    Out16(0xE2E8, 0xBBBB);
    EXPECT_EQ(pixel(2), 0xBBBBAAAAu) << "the held half joins the next word";
}

TEST_F(S3Engine, ColourRegistersByPixelSize)
{
    M::WriteCrtc(0x50, 0x70);
    Out16(0xBEE8, 0xE000);
    Out16(0xA6E8, 0x5678);
    Out16(0xA6E8, 0x1234);
    EXPECT_EQ(xga_state.foreground_color, 0x12345678u) << "low half, then high half";
    EXPECT_EQ(In16(0xA6E8), 0x5678);
    EXPECT_EQ(In16(0xA6E8), 0x1234);
    Out16(0xBEE8, 0xE200);
    IO_PortWriteDword(0xA6E8, 0xCAFEBABE);
    EXPECT_EQ(IO_PortReadDword(0xA6E8), 0xCAFEBABEu) << "control 1 bit 9: one access";

    M::WriteCrtc(0x50, 0x40);
    IO_PortWriteDword(0xA2E8, 0x12345678);
    EXPECT_EQ(IO_PortReadDword(0xA2E8), 0x78u) << "8-bit pixels keep a byte";
    M::WriteCrtc(0x50, 0x50);
    IO_PortWriteDword(0xA2E8, 0x12345678);
    EXPECT_EQ(IO_PortReadDword(0xA2E8), 0x5678u);
}

TEST(S3EngineBeforeCr50, ColourPortsIgnoreWritesButMmioStores)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    M::Out(0x3C2, 0x63);
    M::SetChain4Mode();
    Out16(0xA6E8, 0x1234);
    EXPECT_EQ(In16(0xA6E8), 0);
    EXPECT_EQ(xga_state.foreground_color, 0u);
    M::WriteCrtc(0x53, 0x10);
    MEM_WriteDword(0xA8124, 0x87654321);
    EXPECT_EQ(xga_state.foreground_color, 0x87654321u);
    EXPECT_EQ(In16(0xA6E8), 0) << "the port reads 0 in no colour mode";
}

TEST_F(S3Engine, MultifunctionReadsWalkTheRegisters)
{
    Out16(0xBEE8, 0x0123); // minor axis count
    Out16(0xBEE8, 0x1011); // scissor top
    Out16(0xBEE8, 0x2022); // left
    Out16(0xBEE8, 0x3333); // bottom
    Out16(0xBEE8, 0x4444); // right
    Out16(0xBEE8, 0xA0C0); // pixel control
    Out16(0xBEE8, 0xD0DD); // control 2
    Out16(0xBEE8, 0xE00E); // control 1
    Out16(0xBEE8, 0xF000); // read select 0
    const uint16_t expected[12]
        = {0x123, 0x011, 0x022, 0x333, 0x444, 0x0C0, 0x00E, 0, 0, 0, 0x0DD, 0};
    for (uint32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(In16(0xBEE8), expected[i]);
    }
    EXPECT_EQ(xga_state.read_select, 12) << "read select does not wrap";
}

TEST_F(S3Engine, RegisterWritesByWidth)
{
    M::WriteCrtc(0x53, 0x10); // engine registers at A0000h
    struct Case {
        const char* why;
        uint32_t offset;
        uint32_t value;
        uint32_t width;
        uint16_t XgaEngineState::*field;
        uint16_t expected;
    };
    const Case cases[] = {
        {"8148h dword: minor", 0x8148, 0x00050003, 4, &XgaEngineState::minor_axis_count, 3},
        {"8148h dword: major", 0x8148, 0x00050003, 4, &XgaEngineState::major_axis_count, 5},
        {"8148h word: minor only", 0x8148, 0x0007, 2, &XgaEngineState::minor_axis_count, 7},
        {"8148h word leaves major", 0x8148, 0x0009, 2, &XgaEngineState::major_axis_count, 5},
        {"8100h dword: Y", 0x8100, 0x01230456, 4, &XgaEngineState::current_y, 0x456},
        {"8100h dword: X", 0x8100, 0x01230456, 4, &XgaEngineState::current_x, 0x123},
        {"8108h keeps 14 bits", 0x8108, 0xFFFFFFFF, 4, &XgaEngineState::destination_x, 0x3FFF},
        {"8138h dword: left", 0x8138, 0x00070008, 4, &XgaEngineState::scissor_left, 7},
        {"813Ch dword: right", 0x813C, 0x0FFF0FFF, 4, &XgaEngineState::scissor_right, 0xFFF},
        {"8134h dword: foreground mix", 0x8134, 0x00270007, 4, &XgaEngineState::foreground_mix,
            0x27},
        {"8144h dword: read select 3 bits", 0x8144, 0x000F0000, 4, &XgaEngineState::read_select, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.width == 4)
            MEM_WriteDword(0xA0000 + c.offset, c.value);
        else
            MEM_WriteWord(0xA0000 + c.offset, uint16_t(c.value));
        EXPECT_EQ(xga_state.*c.field, c.expected);
    }
    M::WriteCrtc(0x53, 0x00);
}

TEST_F(S3Engine, StatusReadsAndIgnoredPorts)
{
    EXPECT_EQ(In16(0x9AE8), 0x0400);
    EXPECT_EQ(IO_PortReadDword(0x42E8), 0xFFFFFFFFu);
    const uint16_t y_before = xga_state.current_y;
    testing::internal::CaptureStdout();
    Out16(0x82E9, 0x1234);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("XGA: Wrote to port 82e9 with 1234, len 2"), std::string::npos) << log;
    EXPECT_EQ(xga_state.current_y, y_before);

    Out16(0x42E8, 0x1234);
    for (const uint16_t number : {0, 3, 4, 5}) {
        SCOPED_TRACE(number);
        const uint16_t command = uint16_t(number << 13 | 0xB1);
        testing::internal::CaptureStdout();
        Out16(0x9AE8, command);
        const std::string line = testing::internal::GetCapturedStdout();
        EXPECT_EQ(line, "XGA: Unhandled draw command " + std::to_string(number) + "\n");
        EXPECT_EQ(xga_state.current_command, command);
    }
}

TEST_F(S3Engine, MmioCrtcRegistersAndStatus)
{
    M::WriteCrtc(0x53, 0x10);
    MEM_WriteByte(0xA83D4, 0x13);
    MEM_WriteByte(0xA83D5, 0x50);
    EXPECT_EQ(M::ReadCrtc(0x13), 0x50);
    testing::internal::CaptureStdout();
    MEM_WriteWord(0xA83D4, 0x6013); // index, then data
    EXPECT_EQ(MEM_ReadWord(0xA83D4), 0x6013) << "a word read is index and data";
    EXPECT_EQ(MEM_ReadDword(0xA83D4), 0xFFFF6013u);
    MEM_WriteDword(0xA83D4, 0xFFFF7013);
    MEM_WriteWord(0xA83D5, 0xFF50);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "XGA: 2-byte MMIO access at 83d4 done byte by byte\n") << "logged once";
    EXPECT_EQ(M::ReadCrtc(0x13), 0x50) << "83D5h word: the data byte, the next byte ignored";

    const uint8_t port_status = M::In(0x3DA);
    cpu_slice_cycles = 1000;
    const int64_t delay_before = cpu_io_delay_cycles;
    const uint8_t status = MEM_ReadByte(0xA83DA);
    EXPECT_EQ(status & 0xF6, port_status & 0xF6);
    EXPECT_EQ(cpu_io_delay_cycles - delay_before, 2) << "10000 cycles per tick / 5000";
    cpu_slice_cycles = 0;
    M::WriteCrtc(0x53, 0x00);
}

TEST_F(S3Engine, MmioFillAndPixelData)
{
    M::WriteCrtc(0x53, 0x10);
    MEM_WriteDword(0xA8100, 0x00020001); // X 2, Y 1
    MEM_WriteDword(0xA8148, 0x00020001); // 3 x 2
    MEM_WriteDword(0xA8124, 0x0F);
    MEM_WriteDword(0xA8134, 0x00270000);
    MEM_WriteWord(0xA8118, FILL_RIGHT_DOWN);
    EXPECT_EQ(
        Area(0, 0, 6, 4), (std::vector<std::string> {"......", "..###.", "..###.", "......"}));

    // Pixel data through the MMIO data window.
    MEM_WriteDword(0xA8100, 0x00000010);
    MEM_WriteDword(0xA8148, 0x00030000); // 4 x 1
    MEM_WriteWord(0xA8136, 0x47);
    MEM_WriteWord(0xA8118, 0x45B1); // 32-bit bus
    MEM_WriteDword(0xA0000, 0x44332211);
    EXPECT_EQ(Pixel8(0, 16), 0x11);
    EXPECT_EQ(Pixel8(3, 16), 0x44);
    M::WriteCrtc(0x53, 0x00);
}

TEST_F(S3Engine, FloodOfUnsupportedCommandsLogsBoundedly)
{
    testing::internal::CaptureStdout();
    Out16(0xBEE8, 0xA040); // mix select 1: no rectangle can draw, a line per pixel
    SetRectangle(0, 0, 4096, 4096);
    Out16(0x9AE8, FILL_RIGHT_DOWN);
    for (int i = 0; i < 1000; ++i) {
        Out16(0x9AE8, 0x0000);
        Out16(0xBEE8, 0x5000);
        Out16(0xB2E8, 0);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (const char ch : log)
        lines += ch == '\n';
    EXPECT_LE(lines, 4 * (XGA_LOG_LIMIT + 1));
    EXPECT_NE(log.find("XGA: DrawRect: Needs mixmode 1"), std::string::npos);
    EXPECT_NE(log.find("XGA: further messages of this kind are not shown\n"), std::string::npos);
    EXPECT_EQ(xga_state.current_y, 4096 & 0xFFFF) << "positions advance";
}

uint32_t size_in_pixels()
{
    switch (vga_state.s3.xga_color_mode) {
    case VMODE_LIN15:
    case VMODE_LIN16:
        return vga_state.vmem.memory_size / 2;
    case VMODE_LIN32:
        return vga_state.vmem.memory_size / 4;
    default:
        return vga_state.vmem.memory_size;
    }
}

// Every kind of command run across the end of video memory, at every pixel
// size and a screen width that does not divide the memory: the last pixel
// in memory is drawn, nothing after it.
TEST(S3EngineEdges, CommandsAcrossTheEndOfVideoMemory)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    M::Out(0x3C2, 0x63);
    M::SetChain4Mode();
    M::WriteCrtc(0x31, 0x09); // the adapter's 8-bit linear mode, for the CPU data bus
    const uint32_t size = vga_state.vmem.memory_size;
    constexpr uint32_t CANARY_BYTES = 2048;
    struct Command {
        const char* what;
        uint16_t value;
        bool cpu_data;
    };
    const Command commands[] = {
        {"vector line", 0x2019, false},
        {"bresenham line", 0x20B1, false},
        {"fill", 0x40B1, false},
        {"copy", 0xC0B1, false},
        {"pattern", 0xE0B1, false},
        {"cpu data", 0x41B1, true},
    };
    const struct {
        uint8_t cr50;
        VgaModeType mode;
        uint32_t bytes;
    } formats[] = {{0x01, VMODE_LIN8, 1}, {0x11, VMODE_LIN15, 2}, {0x11, VMODE_LIN16, 2},
        {0x31, VMODE_LIN32, 4}};
    for (const auto& f : formats) {
        for (const Command& c : commands) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << f.bytes << " bytes per pixel");
            std::memset(vga_state.vmem.video_memory, 0, size);
            std::memset(vga_state.vmem.video_memory + size, 0xA5, CANARY_BYTES);
            M::WriteCrtc(0x50, f.cr50); // 1152 pixels per line
            vga_state.s3.xga_color_mode = f.mode;
            const uint32_t pixels = size / f.bytes;
            const uint32_t last_row = (pixels - 1) / 1152;
            const uint32_t last_x = (pixels - 1) % 1152;
            // 16 pixels from 8 before the last one; the copy and the pattern
            // read their source from the top 8 rows, which are filled.
            std::memset(vga_state.vmem.video_memory, 0xFF, 8 * 1152 * f.bytes);
            Out16(0xBEE8, c.cpu_data ? 0xA080 : 0xA000);
            Out16(0x86E8, c.value >= 0xC000 ? 0 : uint16_t(last_x - 8));
            Out16(0x82E8, c.value >= 0xC000 ? 0 : uint16_t(last_row));
            Out16(0x8EE8, c.value == 0x20B1 ? 0x3FFC : uint16_t(last_x - 8));
            Out16(0x8AE8, c.value == 0x20B1 ? 0 : uint16_t(last_row));
            Out16(0x92E8, 0);
            Out16(0x96E8, 15);
            Out16(0xBEE8, 0x0001);
            Out16(0xBEE8, 0xE200); // 32-bit colours in one access
            IO_PortWriteDword(0xA6E8, 0xFFFFFFFF);
            Out16(0xBAE8, c.value >= 0xC000 ? 0x67 : 0x27);
            Out16(0xB6E8, 0x27);
            Out16(0x9AE8, c.value);
            if (c.cpu_data)
                for (int i = 0; i < 4; ++i)
                    IO_PortWriteByte(0xE2E8, 0xFF);
            EXPECT_NE(vga_state.vmem.video_memory[size - 1], 0) << "the last pixel is drawn";
            for (uint32_t i = 0; i < CANARY_BYTES; ++i)
                ASSERT_EQ(vga_state.vmem.video_memory[size + i], 0xA5) << "byte " << i;
        }
    }
}

// Random register writes and commands in every engine mode: the bytes after
// video memory keep their canary, and the run never ends.
TEST(S3EngineFuzz, NothingIsWrittenOutsideVideoMemory)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    M::Out(0x3C2, 0x63);
    const uint32_t size = vga_state.vmem.memory_size;
    constexpr uint32_t CANARY_BYTES = 2048;
    std::memset(vga_state.vmem.video_memory + size, 0xA5, CANARY_BYTES);
    std::mt19937 random(12345);
    const auto pick = [&](std::initializer_list<uint32_t> values) {
        return *(values.begin() + random() % values.size());
    };
    // The last rows video memory holds at the engine's width and pixel size.
    const auto last_row = []() -> uint32_t {
        const uint32_t width = vga_state.s3.xga_screen_width ? vga_state.s3.xga_screen_width : 1;
        return size_in_pixels() / width;
    };
    const auto coordinate = [&]() -> uint32_t {
        switch (random() % 6) {
        case 4:
            return last_row() - random() % 4;
        case 5:
            return vga_state.s3.xga_screen_width - random() % 8;
        case 0:
            return random() % 8;
        case 1:
            return 0xFFF - random() % 8;
        case 2:
            return 0x3FFF - random() % 8;
        default:
            return random();
        }
    };
    const uint16_t value_ports[] = {0x86E8, 0x82E8, 0x8EE8, 0x8AE8, 0x92E8, 0xA2E8, 0xA6E8, 0xB6E8,
        0xBAE8, 0xBEE8, 0xE2E8, 0x9AE9, 0xAAE8};
    testing::internal::CaptureStdout();
    for (int i = 0; i < 6000; ++i) {
        if (i % 100 == 0) {
            M::WriteCrtc(0x50, uint8_t(pick({0x00, 0x01, 0x40, 0x50, 0x70, 0xC1, 0xF0})));
            M::WriteCrtc(0x67, uint8_t(pick({0x00, 0x30, 0x50, 0xD0})));
            vga_state.s3.xga_color_mode
                = VgaModeType(pick({VMODE_LIN8, VMODE_LIN15, VMODE_LIN16, VMODE_LIN32, 0}));
        }
        const uint32_t port = value_ports[random() % std::size(value_ports)];
        const uint32_t width = pick({1, 2, 4});
        const uint32_t value = port == 0xBEE8 ? (random() & 0xF000) | coordinate() : coordinate();
        if (width == 1)
            IO_PortWriteByte(port, uint8_t(value));
        else if (width == 2)
            IO_PortWriteWord(port, uint16_t(value));
        else
            IO_PortWriteDword(port, value);
        if (random() % 4 == 0) {
            // Counts mostly small, sometimes the largest.
            const uint16_t major = uint16_t(random() % 8 ? random() % 64 : 0xFFF);
            const uint16_t minor = uint16_t(random() % 8 ? random() % 64 : 0xFFF);
            IO_PortWriteWord(0x96E8, major);
            IO_PortWriteWord(0xBEE8, minor);
            IO_PortWriteWord(0xBEE8, uint16_t(0xA000 | (random() & 0xC0)));
            const uint16_t number = uint16_t(pick({1, 2, 6, 7, 0, 3}));
            IO_PortWriteWord(0x9AE8, uint16_t(number << 13 | (random() & 0x1FFF)));
            for (int j = 0; j < 8; ++j)
                IO_PortWriteDword(0xE2E8, random());
        }
    }
    const std::string log = testing::internal::GetCapturedStdout();
    for (uint32_t i = 0; i < CANARY_BYTES; ++i)
        ASSERT_EQ(vga_state.vmem.video_memory[size + i], 0xA5) << "byte " << i << " past the end";
    size_t lines = 0;
    for (const char ch : log)
        lines += ch == '\n';
    EXPECT_LE(lines, XGA_MSG_COUNT * (XGA_LOG_LIMIT + 1));
}

} // namespace
