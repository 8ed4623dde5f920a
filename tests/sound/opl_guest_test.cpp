// The FM chip as a guest program finds and plays it on the whole machine:
// bare-machine runs tests/guest/opl.asm, which detects the chip the way the
// AdLib programmer's guide does, then plays a 439.99 Hz tone for a second,
// the same tone on the left side only in OPL3 mode for half a second, and
// bass drum and hi-hat for half a second. The detection must pass on every
// core, at any cycles setting and with each card's chip; the sound is judged
// from the "recwave" capture (sox and a crossing count) and from what SDL's
// disk driver got as the host's device.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guest_wave.h"

namespace {

constexpr const char* PASSED = "opl: status 00 C0\nPASS\nopl: done\n";
const std::string IMAGE = std::string(QUARVO_GUEST_DIR) + "/opl.img";

TEST(OplWave, DetectionPassesEverywhere)
{
    const char* const variants[] = {
        "--cycles 3000", "--cycles 200000", "--core simple",
        "--set sblaster.sbtype=sb1",    // an OPL2
        "--set sblaster.sbtype=sbpro1", // two OPL2s
    };
    for (const char* arguments : variants) {
        SCOPED_TRACE(arguments);
        const CommandRun run
            = RunCommand(std::string("env SDL_AUDIODRIVER=dummy ") + QUARVO_BINARY_DIR
                + "/bare-machine --floppy '" + IMAGE + "' " + arguments + " 2>/dev/null");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, PASSED);
    }
}

TEST(OplWave, ToneLeftSideAndDrumsInTheCapture)
{
    TempFolder folder;
    const GuestWave run = GUEST_RunWithWaveCapture(folder, IMAGE, "");
    ASSERT_EQ(run.run.status, 0) << run.log;
    EXPECT_EQ(run.run.out, PASSED);
    const std::vector<int16_t>& left = run.left;
    const size_t start = WAVE_FindLoud(left, 0, 1000);
    ASSERT_LT(start + 2 * 44100, left.size()) << "under 2 s of sound";

    // The first second, 50 ms inside either end.
    const size_t from = start + 2205, to = start + 44100 - 2205;
    EXPECT_NEAR(WAVE_CrossingFrequency(left, from, to, 0.0), 440.0, 0.4);
    const CommandRun stat = RunCommand("sox '" + run.wave + "' -n trim " + std::to_string(from)
        + "s " + std::to_string(to - from) + "s remix 1 stat 2>&1");
    const size_t at = stat.out.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat.out;
    const long rough = std::stol(stat.out.substr(at + 18));
    EXPECT_GE(rough, 439) << stat.out;
    EXPECT_LE(rough, 441) << stat.out;
    // 4072 (the sine's peak at full level) x the channel's gain of 2.0.
    EXPECT_NEAR(WAVE_SoxStat(run.wave, from, to, "Max level"), 0.249, 0.249 * 0.02);

    // Left only in OPL3 mode: the right side at least 30 dB below.
    const size_t left_from = start + 44100 + 2205, left_to = start + 44100 + 22050 - 2205;
    const double left_db = WAVE_SoxStat(run.wave, left_from, left_to, "RMS lev dB", 1);
    const double right_db = WAVE_SoxStat(run.wave, left_from, left_to, "RMS lev dB", 2);
    EXPECT_GT(left_db, -20.0);
    EXPECT_LE(right_db, left_db - 30.0);

    // The drums.
    const size_t drums = start + 44100 + 22050 + 2205;
    EXPECT_GT(WAVE_SoxStat(run.wave, drums, drums + 22050 - 4410, "RMS lev dB"), -60.0)
        << "the drum part is silent";
}

// The host's device as SDL's disk driver writes it (one buffer each 23 ms),
// the machine at the host's pace.
TEST(OplWave, HostDeviceGetsTheTone)
{
    TempFolder folder;
    const std::string raw = folder.File("h.raw");
    const CommandRun run = RunCommand("env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw
        + "' SDL_DISKAUDIODELAY=23 " + QUARVO_BINARY_DIR + "/bare-machine --floppy '" + IMAGE
        + "' --realtime --set mixer.nosound=false 2>/dev/null");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, PASSED);
    std::ifstream file(raw, std::ios::binary);
    std::vector<int16_t> left;
    int16_t frame[2];
    while (file.read(reinterpret_cast<char*>(frame), sizeof(frame)))
        left.push_back(frame[0]);
    const size_t start = WAVE_FindLoud(left, 0, 4000);
    ASSERT_LT(start + 44100, left.size()) << left.size() << " frames, no tone";
    // The middle of the first second; a busy host may run the driver's
    // thread late, so the tone is measured by its median period.
    std::vector<double> crossings;
    for (size_t i = start + 4410; i < start + 44100 - 4410; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0)
            crossings.push_back(double(i - 1) + double(-left[i - 1]) / (left[i] - left[i - 1]));
    }
    ASSERT_GT(crossings.size(), 100u);
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    EXPECT_NEAR(44100.0 / periods[periods.size() / 2], 440.0, 0.44);
}

} // namespace
