// Sound Blaster blocks joined as DOS games join them, on the whole machine:
// bare-machine runs tests/guest/sb_joins.asm (nine single-cycle blocks of
// 2205 samples at 22222 Hz, each started from the last one's interrupt, then
// nine auto-init blocks, then three blocks of the same bytes as 4-bit ADPCM,
// two samples a byte, and on the SB16 three 16-bit blocks of 1102 samples)
// on the SB 2.0, the SB Pro 2 and the SB16. The card
// interrupts when a block's last byte has gone (Creative's Sound Blaster
// Hardware Programming Guide), so the interrupts the guest stamps with the
// timer come one block length apart, 99.225 ms; and its DAC holds the last
// sample until the next block starts, so the wave capture shows the blocks'
// sine without a run of centre level where they join.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guest_wave.h"

namespace {

constexpr double RATE = 1000000.0 / 45;           // time constant D3h
constexpr double BLOCK_MS = 2205 * 1000.0 / RATE; // 99.225 ms
constexpr double TIMER_HZ = 1193182.0;
constexpr int BLOCKS = 9;

// The spacings in ms of the lines that begin with `phase`.
std::vector<double> Spacings(const std::string& out, const std::string& phase)
{
    std::vector<double> ms;
    std::istringstream lines(out);
    std::string name, clocks;
    while (lines >> name) {
        if (name == phase && lines >> clocks)
            ms.push_back(double(std::strtoul(clocks.c_str(), nullptr, 16)) * 1000.0 / TIMER_HZ);
    }
    return ms;
}

// The longest run of samples within `level` of centre, from and to.
size_t LongestCentreRun(const std::vector<int16_t>& samples, size_t from, size_t to, int level)
{
    size_t longest = 0, run = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i) {
        run = std::abs(int(samples[i])) < level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(SbJoins, BlocksFollowTheirInterruptsWithoutAGap)
{
    for (const char* type : {"sb2", "sbpro2", "sb16"}) {
        SCOPED_TRACE(type);
        TempFolder folder;
        const GuestWave run
            = GUEST_RunWithWaveCapture(folder, std::string(QUARVO_GUEST_DIR) + "/sb_joins.img",
                std::string("--set sblaster.sbtype=") + type);
        ASSERT_EQ(run.run.status, 0) << run.log;
        ASSERT_NE(run.run.out.find("sb joins: done\n"), std::string::npos) << run.run.out;

        // The mean spacing of each phase: a block's 49 periods and the
        // program's own restart between two blocks.
        std::vector<double> mean_ms;
        for (const char* phase : {"single", "auto"}) {
            SCOPED_TRACE(phase);
            const std::vector<double> spacings = Spacings(run.run.out, phase);
            ASSERT_EQ(spacings.size(), size_t(BLOCKS)) << run.run.out;
            for (double ms : spacings)
                EXPECT_NEAR(ms, BLOCK_MS, 0.3);
            mean_ms.push_back(std::accumulate(spacings.begin(), spacings.end(), 0.0) / BLOCKS);
        }
        const std::vector<double> adpcm = Spacings(run.run.out, "adpcm");
        ASSERT_EQ(adpcm.size(), 3u) << run.run.out;
        for (double ms : adpcm)
            EXPECT_NEAR(ms, 2 * BLOCK_MS, 0.3) << "ADPCM";
        const std::vector<double> pcm16 = Spacings(run.run.out, "pcm16");
        ASSERT_EQ(pcm16.size(), std::string(type) == "sb16" ? 3u : 0u) << run.run.out;
        for (double ms : pcm16)
            EXPECT_NEAR(ms, 1102 * 1000.0 / RATE, 0.3) << "16-bit";

        // Each phase's nine blocks in the capture: no centre level held at
        // a join, and the sine's period whole across the joins (49 periods
        // in each spacing, to 0.02 %: a block that ended or started late
        // would lose time there).
        const std::vector<int16_t>& left = run.left;
        const int32_t peak = WAVE_Peak(left, 0, left.size());
        ASSERT_GT(peak, 8000) << "no sound";
        const auto blocks_end
            = [](size_t start) { return start + size_t(BLOCKS * BLOCK_MS * 44.1) - 20; };
        const size_t single = WAVE_FindLoud(left, 0, peak / 2);
        const size_t autoinit = WAVE_FindLoud(left, blocks_end(single) + 4410, peak / 2);
        ASSERT_LT(blocks_end(autoinit), left.size()) << "no auto-init blocks";
        const size_t starts[] = {single, autoinit};
        for (size_t phase = 0; phase < 2; ++phase) {
            SCOPED_TRACE(phase ? "auto" : "single");
            const size_t start = starts[phase];
            EXPECT_LT(LongestCentreRun(left, start, blocks_end(start), peak / 50), 3u);
            const double expected = 49 * 1000.0 / mean_ms[phase];
            EXPECT_NEAR(WAVE_CrossingFrequency(left, start, blocks_end(start), 0.0), expected,
                expected * 0.0002);
        }
    }
}

} // namespace
