// The printer-port DACs as a user records them: bare-machine runs
// tests/guest/disney.asm and the wave capture is measured. A Sound Source fed
// whenever its FIFO has room plays its 14-byte sine at 7000 Hz, 500 Hz; a
// Covox-style stream written by the timer interrupt every 149 clocks
// (8008 Hz) is measured and played at the rate of its mean gap, so its 8-byte
// sine stays at 1000 Hz.
#include <gtest/gtest.h>

#include "support/guest_wave.h"

namespace {

TEST(DisneyWave, SoundSourceAndCovoxStreamInTheCapture)
{
    TempFolder folder;
    const GuestWave run
        = GUEST_RunWithWaveCapture(folder, std::string(QUARVO_GUEST_DIR) + "/disney.img", "");
    ASSERT_EQ(run.run.status, 0) << run.log;
    EXPECT_EQ(run.run.out, "disney: done\n");
    const std::vector<int16_t>& left = run.left;

    const size_t source = WAVE_FindLoud(left, 0, 4000);
    ASSERT_LT(source + 44100, left.size()) << "no Sound Source";
    EXPECT_NEAR(WAVE_CrossingFrequency(left, source + 441, source + 44100 - 882, 0.0), 500.0, 0.5);

    // 1000 ms of tone, 200 ms without writes (100 of them silent), then the
    // stream; 38 writes decide its rate, and it lasts about 990 ms more.
    const size_t stream = WAVE_FindLoud(left, source + 44100 + 8820, 4000);
    ASSERT_LT(stream + 39690, left.size()) << "no Covox stream";
    EXPECT_NEAR(double(stream - source) / 44.1, 1200.0, 20.0) << "ms from the Sound Source";
    EXPECT_NEAR(WAVE_CrossingFrequency(left, stream + 441, stream + 44100 - 882, 0.0), 1000.0, 2.0);
}

} // namespace
