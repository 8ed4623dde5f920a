// Whole pictures through the real path: a guest image programs the adapter
// through its ports, draws, and ends after a counted number of retraces;
// bare-machine writes the last completed frame, and its decoded pixels are
// compared with the golden picture of that image and machine. Each golden was
// checked against qemu-system-i386 -vga std's screen dump of the same image by
// palette index, after undoing the doubling, where qemu follows the VGA: it
// departs in the cursor and blink phases, the pixel panning (it shows none in
// the split probes) and the ninth column of characters B0h-BFh.
//
// QUARVO_UPDATE_GOLDENS=1 writes a missing or different golden instead of
// failing; a new golden must be checked against qemu before it is committed.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/png_picture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

std::string GoldenPath(const std::string& name)
{
    return std::string(QUARVO_SOURCE_DIR) + "/tests/video/golden/" + name + ".png";
}

TEST(VgaGoldenFrames, PicturesOfTheStandardModes)
{
    struct Case {
        const char* image;
        const char* why;
    };
    const Case cases[] = {
        {"vga_frame_13h", "mode 13h: chain-4 bytes, two scan lines per row"},
        {"vga_frame_12h", "mode 12h drawn with write mode 2 and a latched bit mask"},
        {"vga_frame_modex", "mode X: unchained planes, the page flipped to 4B00h"},
        {"vga_frame_text_phase0", "text, cursor on, blink counter bit 4 clear"},
        {"vga_frame_text_phase1", "text, cursor on, blink counter bit 4 set"},
        {"vga_frame_split_pan", "split screen keeping the pixel panning"},
        {"vga_frame_split_nopan", "split screen with the panning compatibility bit"},
    };
    const char* const machines[] = {"vgaonly", "svga_s3"};
    const bool update = std::getenv("QUARVO_UPDATE_GOLDENS") != nullptr;
    TempFolder folder;
    for (const Case& c : cases) {
        for (const char* machine : machines) {
            const std::string name = std::string(c.image) + "-" + machine;
            SCOPED_TRACE(name + ": " + c.why);
            const std::string shot = folder.File(name + ".png");
            const CommandRun run
                = RunCommand(std::string(QUARVO_BINARY_DIR) + "/bare-machine" + " --floppy "
                    + QUARVO_GUEST_DIR + "/" + c.image + ".img" + " --set quarvo.machine=" + machine
                    + " --max-ms 5000 --screenshot " + shot + " 2>/dev/null");
            ASSERT_EQ(run.status, 0);
            const Picture got = ReadPng(shot);
            ASSERT_EQ(got.error, "");
            const Picture want = ReadPng(GoldenPath(name));
            const bool same = want.error.empty() && want.width == got.width
                && want.height == got.height && want.rgb == got.rgb;
            if (!same && update) {
                std::system(("cp '" + shot + "' '" + GoldenPath(name) + "'").c_str());
                continue;
            }
            ASSERT_EQ(want.error, "");
            ASSERT_EQ(got.width, want.width);
            ASSERT_EQ(got.height, want.height);
            size_t first = 0;
            const size_t differing = CountDifferingPixels(got, want, &first);
            EXPECT_EQ(differing, 0u)
                << "first at x " << first % got.width << ", y " << first / got.width;
        }
    }
}

} // namespace
