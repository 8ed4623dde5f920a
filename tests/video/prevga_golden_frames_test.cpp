// The pictures of the Hercules, CGA, Tandy and PCjr adapters as they are
// shown: a guest image sets its picture up (the start-up screen with teletype
// text, a pattern in each graphics mode, Hercules graphics on either page)
// and ends after a counted number of retraces; bare-machine writes the last
// completed frame, whose decoded pixels must equal the picture that
// tests/video/golden/make_prevga_pictures.py draws from the same pattern, the
// adapters' memory layouts, the RGBI colours and the committed fonts.
#include <string>

#include <gtest/gtest.h>

#include "support/png_picture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

struct Frame {
    const char* image;
    const char* machine;
};

constexpr Frame FRAMES[] = {
    {"prevga_text", "hercules"}, // mode 7 with the monochrome equipment word
    {"prevga_text", "cga"},
    {"prevga_text", "tandy"},
    {"prevga_text", "pcjr"},
    {"prevga_mode_4", "cga"},
    {"prevga_mode_5", "cga"}, // the colour burst off: the third palette
    {"prevga_mode_6", "cga"},
    {"prevga_herc_0", "hercules"},
    {"prevga_herc_1", "hercules"},
    {"prevga_mode_8", "tandy"},
    {"prevga_mode_9", "tandy"},
    {"prevga_mode_A", "tandy"},
    {"prevga_mode_8", "pcjr"},
    {"prevga_mode_9", "pcjr"},
    {"prevga_mode_A", "pcjr"},
};

TEST(PreVgaGoldenFrames, PicturesOnEveryMachine)
{
    TempFolder folder;
    const CommandRun drawn = RunCommand("python3 " + std::string(QUARVO_SOURCE_DIR)
        + "/tests/video/golden/make_prevga_pictures.py " + folder.Path() + " 2>&1");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    for (const Frame& frame : FRAMES) {
        const std::string name = std::string(frame.image) + "-" + frame.machine;
        SCOPED_TRACE(name);
        const std::string shot = folder.File(name + ".shot.png");
        const CommandRun run = RunCommand(std::string(QUARVO_BINARY_DIR) + "/bare-machine --floppy "
            + QUARVO_GUEST_DIR + "/" + frame.image + ".img --set quarvo.machine=" + frame.machine
            + " --max-ms 5000 --screenshot " + shot + " 2>/dev/null");
        ASSERT_EQ(run.status, 0);
        const Picture got = ReadPng(shot);
        const Picture want = ReadPng(folder.File(name + ".png"));
        ASSERT_EQ(got.error, "");
        ASSERT_EQ(want.error, "");
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        size_t first = 0;
        EXPECT_EQ(CountDifferingPixels(got, want, &first), 0u)
            << "first at x " << first % got.width << ", y " << first / got.width;
    }
}

} // namespace
