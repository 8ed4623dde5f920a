// The Game Blaster as a user records it: bare-machine runs
// tests/guest/cms.asm with "sbtype" gb, which finds the card by its detection
// ports and plays two notes; the wave capture is measured. The first note is
// a 488.28 Hz square wave (15625 x 8 / 256); the second decays through the
// single-decay envelope, so its second half is quieter than its first.
#include <gtest/gtest.h>

#include "support/guest_wave.h"

namespace {

TEST(CmsWave, DetectedAndPlayingWithTheEnvelope)
{
    TempFolder folder;
    const GuestWave run = GUEST_RunWithWaveCapture(
        folder, std::string(QUARVO_GUEST_DIR) + "/cms.img", "--set sblaster.sbtype=gb");
    ASSERT_EQ(run.run.status, 0) << run.log;
    EXPECT_EQ(run.run.out, "cms: detected\ncms: done\n");
    const std::vector<int16_t>& left = run.left;

    const size_t note = WAVE_FindLoud(left, 0, 1000);
    ASSERT_LT(note + 44100, left.size()) << "no note";
    const size_t from = note + 441, to = note + 44100 - 441;
    EXPECT_NEAR(
        WAVE_CrossingFrequency(left, from, to, WAVE_Mean(left, from, to)), 15625.0 * 8 / 256, 0.2);

    // 100 ms after the first note, 400 ms of the second.
    const size_t decay = WAVE_FindLoud(left, note + 44100 + 2205, 1000);
    ASSERT_LT(decay + 17640, left.size()) << "no second note";
    const double first = WAVE_Rms(left, decay, decay + 8820);
    const double second = WAVE_Rms(left, decay + 8820, decay + 17640);
    EXPECT_GT(first, 1000.0);
    EXPECT_LT(second, first / 4);
}

} // namespace
