// tests/guest/opl.asm on the whole machine with "oplemu = compat", recorded
// by the "recwave" hot key: the 440 Hz tone of its first second, its level
// against the fast engine's, the left-only OPL3 part, and the same WAV data
// on every run (the hi-hat's noise included).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guest_wave.h"
#include "support/speaker_tone.h"

namespace {

const std::string IMAGE = std::string(QUARVO_GUEST_DIR) + "/opl.img";

} // namespace

TEST(CompatOplGuest, ToneLevelLeftSideAndRepeatability)
{
    TempFolder first, second, fast;
    const GuestWave compat = GUEST_RunWithWaveCapture(first, IMAGE, "--set sblaster.oplemu=compat");
    const GuestWave again = GUEST_RunWithWaveCapture(second, IMAGE, "--set sblaster.oplemu=compat");
    const GuestWave reference = GUEST_RunWithWaveCapture(fast, IMAGE, "--set sblaster.oplemu=fast");
    ASSERT_EQ(compat.run.status, 0) << compat.log;
    EXPECT_EQ(compat.run.out, "opl: status 00 C0\nPASS\nopl: done\n");
    const std::vector<int16_t> frames = SPEAKER_ReadWave(compat.wave);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames, SPEAKER_ReadWave(again.wave)) << "the same WAV data on every run";

    const std::vector<int16_t>& left = compat.left;
    const size_t start = WAVE_FindLoud(left, 0, 1000);
    ASSERT_LT(start + 2 * 44100, left.size()) << "under 2 s of sound";
    const size_t from = start + 2205, to = start + 44100 - 2205;
    EXPECT_NEAR(WAVE_CrossingFrequency(left, from, to, 0.0), 440.0, 0.4);
    const size_t fast_start = WAVE_FindLoud(reference.left, 0, 1000);
    const double ratio = double(WAVE_Peak(left, from, to))
        / WAVE_Peak(reference.left, fast_start + 2205, fast_start + 44100 - 2205);
    EXPECT_NEAR(20.0 * std::log10(ratio), 0.0, 1.0) << "peak within 1 dB of the fast engine's";

    const std::vector<int16_t> right = WAVE_Side(frames, 1);
    const size_t left_from = start + 44100 + 2205, left_to = start + 44100 + 22050 - 2205;
    const double left_rms = WAVE_Rms(left, left_from, left_to);
    ASSERT_GT(left_rms, 300.0);
    EXPECT_GE(
        20.0 * std::log10(left_rms / std::max(WAVE_Rms(right, left_from, left_to), 1.0)), 30.0);
}
