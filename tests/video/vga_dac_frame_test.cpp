// The DAC's entries as the screen shows them after the colour mode changes
// under them: bare-machine runs tests/guest/dac_mode_switch.asm, which writes
// all 256 entries while text is shown and then switches to 256 colours
// through the attribute controller alone, and the last frame must show the
// colours the entries hold (the 6-bit components widened to 8 bits by
// repeating their top two bits, 3Fh as FFh).
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/png_picture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

// A component as the frame shows it: six bits widened to eight, or, from the
// drawers that work in 5-6-5 colour, red and blue first cut to five bits.
uint8_t Widen(uint32_t component, bool five_bits)
{
    if (five_bits) {
        component >>= 1;
        return uint8_t((component << 3) | (component >> 2));
    }
    return uint8_t((component << 2) | (component >> 4));
}

TEST(VgaDacFrame, EntriesWrittenWhileTextIsShownAfterARegisterSwitch)
{
    TempFolder folder;
    const std::string shot = folder.File("switch.png");
    const CommandRun run = RunCommand(std::string(QUARVO_BINARY_DIR) + "/bare-machine --floppy "
        + QUARVO_GUEST_DIR + "/dac_mode_switch.img --set quarvo.machine=vgaonly"
        + " --max-ms 5000 --screenshot " + shot + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const Picture got = ReadPng(shot);
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.width, 320u);
    // Each pixel in the colour of one of the entries the program wrote
    // (red and green together name the entry), and most entries seen.
    std::map<uint32_t, uint32_t> entry_of;
    for (uint32_t n = 0; n < 256; ++n) {
        for (bool five : {false, true}) {
            const uint32_t rgb = uint32_t(Widen(n & 0x3F, five)) << 16
                | uint32_t(Widen((n >> 2) & 0x3F, false)) << 8 | Widen(0x3F - (n & 0x3F), five);
            entry_of[rgb] = n;
        }
    }
    std::set<uint32_t> seen;
    size_t other = 0;
    for (size_t i = 0; i + 2 < got.rgb.size(); i += 3) {
        const uint32_t rgb
            = uint32_t(got.rgb[i]) << 16 | uint32_t(got.rgb[i + 1]) << 8 | got.rgb[i + 2];
        const auto found = entry_of.find(rgb);
        if (found == entry_of.end())
            ++other;
        else
            seen.insert(found->second);
    }
    EXPECT_EQ(other, 0u) << "pixels in a colour the DAC does not hold";
    EXPECT_GE(seen.size(), 128u);
}

} // namespace
