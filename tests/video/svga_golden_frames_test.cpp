// The SVGA modes as they are shown: guest images (tests/guest/svga_frame_*)
// set a mode through the video BIOS, draw a pattern through the banked window
// (VBE function 05h, the VBE window function, the Tseng segment select, the
// Paradise GR09), turn on the S3 hardware cursor in three of them and end
// after a few retraces; bare-machine writes the last completed frame. The
// picture each should show is drawn here from the same formulas (see
// tests/guest/svga_frame.inc), and the decoded pixels must agree.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/png_picture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

enum class Depth { Palette8, Rgb565, Rgb888 };

struct FrameCase {
    const char* image;
    const char* machine;
    uint32_t width, height;
    Depth depth;
    bool cursor;
    uint32_t cursor_fg, cursor_bg; // colour index, 5-6-5 or 0x00RRGGBB
};

constexpr int CURSOR_X = 100;
constexpr int CURSOR_Y = 50;

// The 6-bit DAC values the probes load, widened as the VGA DAC's 6 bits
// are shown in 8 (the top bits repeated below).
void PaletteColor(uint32_t index, uint8_t* rgb)
{
    const uint32_t six[3] = {index & 0x3F, (3 * index) & 0x3F, 0x3F - ((index & 0xFF) >> 2)};
    for (int i = 0; i < 3; ++i)
        rgb[i] = uint8_t((six[i] << 2) | (six[i] >> 4));
}

void Rgb565Color(uint32_t pixel, uint8_t* rgb)
{
    const uint32_t r = (pixel >> 11) & 0x1F;
    const uint32_t g = (pixel >> 5) & 0x3F;
    const uint32_t b = pixel & 0x1F;
    rgb[0] = uint8_t((r << 3) | (r >> 2));
    rgb[1] = uint8_t((g << 2) | (g >> 4));
    rgb[2] = uint8_t((b << 3) | (b >> 2));
}

uint32_t PatternPixel(Depth depth, uint32_t x, uint32_t y)
{
    switch (depth) {
    case Depth::Palette8:
        return ((x >> 3) + 7 * (y >> 3)) & 0xFF;
    case Depth::Rgb565:
        return ((x & 0x1F) << 11) | ((y & 0x3F) << 5) | (((x + y) >> 4) & 0x1F);
    default:
        return ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    }
}

// What the S3 cursor makes of a screen pixel: in rows 0-47, by groups of 16
// columns, the background colour, the foreground colour, the screen and the
// screen with all bits inverted; rows 48-63 are transparent.
uint32_t WithCursor(const FrameCase& c, uint32_t x, uint32_t y, uint32_t pixel)
{
    const int cx = int(x) - CURSOR_X;
    const int cy = int(y) - CURSOR_Y;
    if (!c.cursor || cx < 0 || cx > 63 || cy < 0 || cy > 47)
        return pixel;
    const uint32_t all_bits = c.depth == Depth::Palette8 ? 0xFF
        : c.depth == Depth::Rgb565                       ? 0xFFFF
                                                         : 0xFFFFFF;
    switch (cx / 16) {
    case 0:
        return c.cursor_bg;
    case 1:
        return c.cursor_fg;
    case 2:
        return pixel;
    default:
        return pixel ^ all_bits;
    }
}

Picture Expected(const FrameCase& c)
{
    Picture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.rgb.resize(size_t(c.width) * c.height * 3);
    uint8_t* out = picture.rgb.data();
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x, out += 3) {
            const uint32_t pixel = WithCursor(c, x, y, PatternPixel(c.depth, x, y));
            switch (c.depth) {
            case Depth::Palette8:
                PaletteColor(pixel, out);
                break;
            case Depth::Rgb565:
                Rgb565Color(pixel, out);
                break;
            case Depth::Rgb888:
                out[0] = uint8_t(pixel >> 16);
                out[1] = uint8_t(pixel >> 8);
                out[2] = uint8_t(pixel);
                break;
            }
        }
    }
    return picture;
}

// FNV-1a over the decoded pixels.
uint64_t PixelHash(const Picture& picture)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint8_t byte : picture.rgb)
        hash = (hash ^ byte) * 0x100000001B3ull;
    return hash;
}

TEST(SvgaGoldenFrames, PatternsThroughTheBanksWithTheHardwareCursor)
{
    const FrameCase cases[] = {
        {"svga_frame_101h", "svga_s3", 640, 480, Depth::Palette8, true, 0xF0, 0x0F},
        {"svga_frame_111h", "svga_s3", 640, 480, Depth::Rgb565, true, 0xF800, 0x07E0},
        {"svga_frame_112h", "svga_s3", 640, 480, Depth::Rgb888, true, 0xFFFF00, 0x0000FF},
        {"svga_frame_105h", "svga_s3", 1024, 768, Depth::Palette8, false, 0, 0},
        {"svga_frame_et4000", "svga_et4000", 640, 480, Depth::Palette8, false, 0, 0},
        {"svga_frame_et4000_13h", "svga_et4000", 320, 200, Depth::Palette8, false, 0, 0},
        {"svga_frame_paradise", "svga_paradise", 640, 480, Depth::Palette8, false, 0, 0},
    };
    TempFolder folder;
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string shot = folder.File(std::string(c.image) + ".png");
        const CommandRun run = RunCommand(std::string(QUARVO_BINARY_DIR) + "/bare-machine --floppy "
            + QUARVO_GUEST_DIR + "/" + c.image + ".img --set quarvo.machine=" + c.machine
            + " --max-ms 10000 --screenshot " + shot + " 2>/dev/null");
        ASSERT_EQ(run.status, 0);
        const Picture got = ReadPng(shot);
        ASSERT_EQ(got.error, "");
        const Picture want = Expected(c);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        size_t first = 0;
        EXPECT_EQ(PixelHash(got), PixelHash(want))
            << CountDifferingPixels(got, want, &first) << " pixels differ, the first at x "
            << first % got.width << ", y " << first / got.width;
    }
}

} // namespace
