// The Sound Blaster as a DOS program meets it on the real program, headless:
// SBTEST.COM (tests/guest/dos/sbtest.asm) finds the card through BLASTER,
// resets and identifies the DSP, plays sox's 1 kHz sine as an 8-bit
// single-cycle block, a second of auto-init silence and sox's 1 kHz / 500 Hz
// 16-bit stereo block, and reports the interrupts it counted against the
// timer. The report is the same in no-sound mode and with SDL's disk driver
// as the host's audio device, and the sound the device got is measured by
// sox and by its zero crossings.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/guest_wave.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

const std::string SOUNDS = std::string(QUARVO_GUEST_DIR) + "/sound/";

std::string Golden()
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/sound/golden/sbtest.txt");
}

// One run of SBTEST.COM over a folder of its own, OUT.TXT read back.
std::string RunProgram(
    const TempFolder& home, const std::string& conf, const std::vector<std::string>& env)
{
    home.Write("quarvo.conf", conf);
    EXPECT_EQ(std::system(("mkdir -p '" + home.File("DIR") + "'").c_str()), 0);
    home.Write("DIR/SBTEST.COM", ReadWholeFile(std::string(QUARVO_GUEST_DIR) + "/dos/sbtest.com"));
    const ChildResult result = RunQuarvoHeadless(
        home.Path(), {"mount c " + home.File("DIR"), "c:", "SBTEST > OUT.TXT"}, {}, env);
    EXPECT_EQ(result.status, 0) << result.out;
    return ReadWholeFile(home.File("DIR/OUT.TXT"));
}

// A stretch of sound: from the first sample above the threshold to the
// first 100 ms without one (the program leaves 300 ms between its blocks; a
// buffer a busy host left silent inside a block does not end it), and back
// to the stretch's last change of sign: after a block the card's DAC holds
// its last sample, which then settles, and that is no part of the tone.
struct Stretch {
    size_t start = 0, end = 0;
    size_t after = 0; // where the 100 ms without sound begin
};

Stretch NextLoud(const std::vector<int16_t>& left, size_t from)
{
    constexpr int THRESHOLD = 600;
    constexpr size_t QUIET = 4410;
    Stretch stretch;
    size_t i = from;
    while (i < left.size() && std::abs(left[i]) < THRESHOLD)
        ++i;
    stretch.start = stretch.end = i;
    size_t last_loud = i;
    for (; i < left.size() && i - last_loud < QUIET; ++i) {
        if (std::abs(left[i]) >= THRESHOLD)
            last_loud = i;
    }
    stretch.end = stretch.after = std::min(last_loud + 1, left.size());
    while (stretch.end > stretch.start + 1
        && (left[stretch.end - 2] < 0) == (left[stretch.end - 1] < 0))
        --stretch.end;
    return stretch;
}

// sox's "Rough frequency" and "RMS amplitude" of one side of a stretch.
struct SoxStat {
    double rough = 0;
    double rms = 0;
};

SoxStat Stat(const std::string& input, const std::string& trim, int side)
{
    const CommandRun run = RunCommand(
        "sox " + input + " -n " + trim + " remix " + std::to_string(side) + " stat 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    SoxStat stat;
    const size_t rough = run.out.find("Rough   frequency:");
    const size_t rms = run.out.find("RMS     amplitude:");
    if (rough == std::string::npos || rms == std::string::npos) {
        ADD_FAILURE() << run.out;
        return stat;
    }
    stat.rough = std::stod(run.out.substr(rough + 18));
    stat.rms = std::stod(run.out.substr(rms + 18));
    return stat;
}

} // namespace

TEST(SbProgram, SameReportWithoutSound)
{
    TempFolder home;
    EXPECT_EQ(RunProgram(home, "[mixer]\nnosound=true\n", {}), Golden());
}

TEST(SbProgram, HostDeviceGetsTheBlocks)
{
    TempFolder home;
    const std::string raw = home.File("h.raw");
    // With a host device the mixer's production follows the device's pace
    // (the prebuffer steering), and so does a transfer the mixer drives: on
    // a loaded host the first block's interrupt may move by a few of the
    // timer's milliseconds. That line is the no-sound run's to check; the
    // others must be the same.
    const auto without_timing = [](std::string text) {
        const size_t at = text.find(" first interrupt ");
        if (at != std::string::npos) {
            const size_t line = text.rfind('\n', at) + 1;
            text.erase(line, text.find('\n', at) + 1 - line);
        }
        return text;
    };
    EXPECT_EQ(without_timing(RunProgram(home, "[mixer]\nnosound=false\n",
                  {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "SDL_DISKAUDIODELAY=23"})),
        without_timing(Golden()));

    const DeviceSound sound = WAVE_ReadDeviceFile(raw);
    const std::vector<int16_t>& left = sound.left;
    const std::vector<int16_t>& right = sound.right;
    const Stretch sine = NextLoud(left, 0);
    ASSERT_LT(sine.start, left.size()) << left.size() << " frames, no sound";
    const Stretch stereo = NextLoud(left, sine.after);
    ASSERT_LT(stereo.start, left.size()) << "no second block";
    const std::string input = "-t raw -r 44100 -e signed -b 16 -c 2 '" + raw + "'";
    const auto trim = [](const Stretch& s) {
        return "trim " + std::to_string(s.start) + "s " + std::to_string(s.end - s.start) + "s";
    };

    // The 8-bit block: its length, frequency and level against sox's own.
    EXPECT_NEAR(double(sine.end - sine.start) / 44100.0, 0.100, 0.003);
    EXPECT_NEAR(WAVE_MedianFrequency(left, sine.start, sine.end, 10), 1000.0, 0.5);
    const SoxStat heard = Stat(input, trim(sine), 1);
    EXPECT_GE(heard.rough, 998);
    EXPECT_LE(heard.rough, 1002);
    const SoxStat made
        = Stat("-t raw -r 22050 -e unsigned -b 8 -c 1 '" + SOUNDS + "sine8.raw'", "", 1);
    EXPECT_NEAR(20 * std::log10(heard.rms / made.rms), 0.0, 0.5);
    EXPECT_TRUE(std::equal(left.begin() + long(sine.start), left.begin() + long(sine.end),
        right.begin() + long(sine.start)))
        << "mono on both sides";

    // The 16-bit stereo block: 1 kHz left, 500 Hz right. It comes 1.4 s
    // later, when a busy host may leave a buffer without frames or have the
    // callback resample a whole buffer or two to catch up: judged over its
    // longest part without such a gap, sox's estimates within 2 %, and the
    // two sides exactly an octave apart, whatever the resampling.
    const WaveStretch whole = WAVE_LongestWithoutGap(sound, {stereo.start, stereo.end});
    ASSERT_GT(whole.end - whole.start, 882u) << "no 20 ms of the stereo block without a gap";
    const Stretch gapless {whole.start, whole.end, whole.end};
    const SoxStat stereo_left = Stat(input, trim(gapless), 1);
    const SoxStat stereo_right = Stat(input, trim(gapless), 2);
    EXPECT_NEAR(stereo_left.rough, 1000, 20);
    EXPECT_NEAR(stereo_right.rough, 500, 10);
    EXPECT_NEAR(WAVE_MedianFrequency(left, gapless.start, gapless.end, 10)
            / WAVE_MedianFrequency(right, gapless.start, gapless.end, 10),
        2.0, 0.01);
}
