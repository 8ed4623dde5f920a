// The PC speaker's tone as a user records it: bare-machine runs the speaker
// boot image (tests/guest/speaker.asm) with the "recwave" hot key pressed
// before the guest starts, and the WAV file in the capture folder is judged
// by sox and measured sample by sample. The capture is the mixer's emulated
// sound, so it is the same whether the host's audio device plays along (SDL's
// dummy driver at the host's pace) or does not exist; what the device itself
// got (SDL's disk driver) carries the tone at the WAV's level.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guest_wave.h"
#include "support/run_command.h"
#include "support/speaker_tone.h"
#include "support/temp_folder.h"

namespace {

struct WaveRun {
    CommandRun run; // standard output: the guest's; its log is in `log`
    std::string log;
    std::string wave; // the path of the capture file
};

// One run of the speaker image with wave capture into a folder of its own.
WaveRun RunWithCapture(
    const TempFolder& folder, const std::string& environment, const std::string& arguments)
{
    WaveRun result;
    const std::string log = folder.File("log.txt");
    result.run = RunCommand("env " + environment + " " + QUARVO_BINARY_DIR
        + "/bare-machine --floppy " + QUARVO_GUEST_DIR + "/speaker.img --set quarvo.captures='"
        + folder.File("captures") + "' --hotkey recwave " + arguments + " 2>'" + log + "'");
    result.log = ReadWholeFile(log);
    result.wave = folder.File("captures/quarvo_000.wav");
    return result;
}

TEST(SpeakerWave, CaptureHoldsTheTone)
{
    TempFolder folder;
    const WaveRun run = RunWithCapture(folder, "SDL_AUDIODRIVER=dummy", "");
    ASSERT_EQ(run.run.status, 0) << run.log;
    EXPECT_EQ(run.run.out, "speaker: done\n");
    EXPECT_NE(run.log.find("Capturing Wave Output to " + run.wave + "\n"), std::string::npos)
        << run.log;

    const CommandRun soxi = RunCommand("soxi '" + run.wave + "' 2>&1");
    ASSERT_EQ(soxi.status, 0) << soxi.out;
    EXPECT_NE(soxi.out.find("Channels       : 2\n"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("Sample Rate    : 44100\n"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("Precision      : 16-bit\n"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("16-bit Signed Integer PCM"), std::string::npos) << soxi.out;

    const std::vector<int16_t> frames = SPEAKER_ReadWave(run.wave);
    for (size_t i = 0; i < frames.size(); i += 2)
        ASSERT_EQ(frames[i], frames[i + 1]) << "frame " << i / 2 << ": mono on both sides";
    const SpeakerTone tone = SPEAKER_MeasureTone(SPEAKER_LeftSide(frames));
    SPEAKER_ExpectTone(tone);

    // sox's own estimate, from the left side below 1500 Hz (the square
    // wave's fundamental alone), 10 ms inside either end of the tone.
    const CommandRun stat
        = RunCommand("sox '" + run.wave + "' -n trim " + std::to_string(tone.start + 441) + "s "
            + std::to_string(tone.end - tone.start - 882) + "s remix 1 sinc -1500 stat 2>&1");
    ASSERT_EQ(stat.status, 0) << stat.out;
    const size_t at = stat.out.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat.out;
    const long rough = std::stol(stat.out.substr(at + 18));
    EXPECT_GE(rough, 999) << stat.out;
    EXPECT_LE(rough, 1001) << stat.out;
}

// The mixer hands capture every tick as mixed, with the device pulling at the
// host's pace and steering (off while capturing) or with no device at all.
TEST(SpeakerWave, SameFileWithTheHostDeviceOpenOrMissing)
{
    TempFolder silent_folder;
    const WaveRun silent = RunWithCapture(silent_folder, "SDL_AUDIODRIVER=dummy", "");
    ASSERT_EQ(silent.run.status, 0) << silent.log;
    const std::string expected = ReadWholeFile(silent.wave);
    ASSERT_GT(expected.size(), 44u + 44100u * 4);
    struct Case {
        std::string environment;
        std::string arguments;
        std::string log; // a line the run logs; empty: no mixer line at all
        const char* why;
    };
    const Case cases[] = {
        {"SDL_AUDIODRIVER=dummy", "--realtime --set mixer.nosound=false", "",
            "SDL's dummy device playing at the host's pace"},
        {"SDL_AUDIODRIVER=nosuch", "--set mixer.nosound=false",
            "MIXER: Can't open audio: No available audio device , running in nosound mode.\n",
            "a driver that does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder folder;
        const WaveRun run = RunWithCapture(folder, c.environment, c.arguments);
        ASSERT_EQ(run.run.status, 0) << run.log;
        EXPECT_EQ(run.run.out, "speaker: done\n");
        if (c.log.empty()) {
            EXPECT_EQ(run.log.find("MIXER:"), std::string::npos) << run.log;
        } else {
            EXPECT_NE(run.log.find(c.log), std::string::npos) << run.log;
        }
        const std::string wave = ReadWholeFile(run.wave);
        ASSERT_EQ(wave.size(), expected.size());
        EXPECT_TRUE(wave == expected) << "the capture differs from the no-sound run's";
    }
}

// The guest's tone as the host's audio device got it: SDL's disk driver
// writes every buffer the callback filled into a file, one buffer each 23 ms
// (its default of 150 ms would starve the mixer), while the machine runs at
// the host's pace. The steering holds the tone at 1000 Hz and the buffers
// carry it at the level the WAV capture has. A busy host may run the
// driver's thread late or leave a buffer silent, so the tone is judged where
// the device got every buffer, period by period, not by its length.
TEST(SpeakerWave, HostDeviceGetsTheToneAtTheCapturesLevel)
{
    TempFolder capture_folder;
    const WaveRun capture = RunWithCapture(capture_folder, "SDL_AUDIODRIVER=dummy", "");
    ASSERT_EQ(capture.run.status, 0) << capture.log;
    const SpeakerTone captured
        = SPEAKER_MeasureTone(SPEAKER_LeftSide(SPEAKER_ReadWave(capture.wave)));
    ASSERT_TRUE(captured.found);

    TempFolder folder;
    const std::string raw = folder.File("h.raw");
    const CommandRun result = RunCommand("env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw
        + "' SDL_DISKAUDIODELAY=23 " + QUARVO_BINARY_DIR + "/bare-machine --floppy "
        + QUARVO_GUEST_DIR + "/speaker.img --realtime --set mixer.nosound=false 2>/dev/null");
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "speaker: done\n");

    const DeviceSound sound = WAVE_ReadDeviceFile(raw);
    const std::vector<int16_t>& left = sound.left;
    // The tone: the stretch between its first and its last full swing, 10 ms
    // inside either end (the pulse-width levels after it stay below 4000).
    const auto first = std::find_if(left.begin(), left.end(), [](int16_t s) { return s > 4000; });
    ASSERT_NE(first, left.end()) << left.size() << " frames, no tone";
    const auto last = std::find_if(left.rbegin(), left.rend(), [](int16_t s) { return s > 4000; });
    const size_t start = size_t(first - left.begin()) + 441;
    const size_t end = left.size() - size_t(last - left.rbegin()) - 441;
    ASSERT_GT(end, start + 44100 / 5) << left.size() << " frames, under 200 ms of tone";
    const WaveStretch clean = WAVE_LongestWithoutGap(sound, {start, end});
    ASSERT_GT(clean.end, clean.start + 44100 / 5)
        << left.size() << " frames, under 200 ms of tone without a silent buffer";

    EXPECT_NEAR(WAVE_MedianFrequency(left, clean.start, clean.end, 1), 1000.0, 10.0);
    const double rms = WAVE_Rms(left, clean.start, clean.end) / 32768.0;
    EXPECT_NEAR(rms, captured.rms, captured.rms * 0.03);
}

} // namespace
