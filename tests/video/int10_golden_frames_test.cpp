// The video BIOS's modes as they are shown: a guest image sets its mode
// through INT 10h, draws, and ends after a counted number of retraces;
// bare-machine writes the last completed frame, whose decoded pixels must
// equal the golden picture. The goldens are drawn by
// tests/video/golden/make_int10_goldens.py from the committed ROM fonts and
// the BIOS's palettes, not from this emulator's output.
#include <string>

#include <gtest/gtest.h>

#include "support/png_picture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

std::string GoldenPath(const std::string& name)
{
    return std::string(QUARVO_SOURCE_DIR) + "/tests/video/golden/" + name + ".png";
}

void ExpectSamePicture(const std::string& got_path, const std::string& want_path)
{
    const Picture got = ReadPng(got_path);
    const Picture want = ReadPng(want_path);
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    size_t first = 0;
    EXPECT_EQ(CountDifferingPixels(got, want, &first), 0u)
        << "first at x " << first % got.width << ", y " << first / got.width;
}

constexpr const char* IMAGES[] = {
    "int10_frame_text", // mode 3 after start-up: nine-dot cells, C0h-DFh continued
    "int10_frame_50",   // AX=1112h: the 8x8 font in 80x50
    "int10_frame_13h",  // AH=00h AL=13h: the 256-colour default palette
    "int10_frame_12h",  // AH=00h AL=12h: the 16-colour palette, write mode 2
    // One page written through AH=13h, 09h, 0Ah and 0Eh, with AH=0Ch pixels
    // (one line with the XOR bit) in the graphics modes.
    "int10_page_3",   // nine-dot cells, attributes
    "int10_page_1",   // 40 columns
    "int10_page_4",   // four colours, two banks
    "int10_page_6",   // two colours
    "int10_page_12h", // planar, set/reset and the XOR function
    "int10_page_13h", // 256 colours, the background from BH
};

TEST(VideoBiosGoldenFrames, ModesSetThroughTheBios)
{
    TempFolder folder;
    for (const char* image : IMAGES) {
        const std::string name = std::string(image) + "-vgaonly";
        SCOPED_TRACE(name);
        const std::string shot = folder.File(name + ".png");
        const CommandRun run = RunCommand(std::string(QUARVO_BINARY_DIR) + "/bare-machine --floppy "
            + QUARVO_GUEST_DIR + "/" + image + ".img --set quarvo.machine=vgaonly"
            + " --max-ms 5000 --screenshot " + shot + " 2>/dev/null");
        ASSERT_EQ(run.status, 0);
        ExpectSamePicture(shot, GoldenPath(name));
    }
}

// The committed goldens are what their script draws from the committed fonts.
TEST(VideoBiosGoldenFrames, GoldensAreTheScriptsPictures)
{
    TempFolder folder;
    const CommandRun run = RunCommand("python3 " + std::string(QUARVO_SOURCE_DIR)
        + "/tests/video/golden/make_int10_goldens.py " + folder.Path() + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* image : IMAGES) {
        const std::string name = std::string(image) + "-vgaonly";
        SCOPED_TRACE(name);
        ExpectSamePicture(folder.File(name + ".png"), GoldenPath(name));
    }
}

} // namespace
