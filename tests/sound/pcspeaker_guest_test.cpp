// The PC speaker as a DOS program drives it, on the whole machine: the
// program's OUT instructions reach the timer and the keyboard controller's
// port 61h, the speaker renders each tick, and the mixer hands every tick's
// frames to capture, where the test measures the sound (the program is
// tests/guest/dos/speaker.asm: a 1000.15 Hz square wave of +-5000 for 1000 ms,
// then 20 ms each of the pulse-width levels +2500 and -2500). With SDL's
// audio device open (the dummy driver, pulling on its own thread at the
// host's pace while the machine runs far ahead) capture gets the same bytes as
// in no-sound mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "sound/host_audio.h"
#include "sound/mixer.h"
#include "support/dos_machine.h"

namespace {

using dos_machine::DosMachine;

constexpr double RATE = 44100.0;
constexpr double FULL_SCALE = 32768.0;

struct Captured {
    std::vector<int16_t> frames; // interleaved left, right
    std::vector<uint32_t> rates; // as each call gave it
};
Captured captured;

void Capture(uint32_t rate, uint32_t count, const int16_t* frames)
{
    captured.rates.push_back(rate);
    captured.frames.insert(captured.frames.end(), frames, frames + 2 * count);
}

struct SpeakerRun {
    std::vector<int16_t> frames;
    std::vector<uint32_t> rates;
    bool no_sound = true;
    bool host_audio_open = false;
};

SpeakerRun RunSpeakerProgram(const std::vector<std::string>& settings)
{
    captured = Captured {};
    SpeakerRun run;
    {
        DosMachine machine(settings);
        MIXER_SetCaptureSink(Capture);
        capture_active_flags.store(CAPTURE_WAVE);
        const dos_machine::ProgramRun program = machine.Run("speaker");
        capture_active_flags.store(0);
        MIXER_SetCaptureSink(nullptr);
        EXPECT_FALSE(program.timed_out);
        EXPECT_EQ(program.output, "speaker: done\n");
        run.no_sound = mixer_state.no_sound;
        run.host_audio_open = MIXER_HostAudioOpen();
    }
    // The mixer outlives the machine; its device is closed here, as the
    // front end's shut-down does.
    MIXER_CloseHostAudio();
    run.frames = std::move(captured.frames);
    run.rates = std::move(captured.rates);
    return run;
}

std::vector<int16_t> LeftSamples(const std::vector<int16_t>& frames)
{
    std::vector<int16_t> left;
    for (size_t i = 0; i < frames.size(); i += 2)
        left.push_back(frames[i]);
    return left;
}

// The first index from `from` on where `length` samples in a row stay
// within +-limit.
size_t QuietFrom(const std::vector<int16_t>& samples, size_t from, size_t length, int limit)
{
    size_t run = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        run = std::abs(samples[i]) < limit ? run + 1 : 0;
        if (run == length)
            return i + 1 - length;
    }
    return samples.size();
}

double Mean(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += samples[i];
    return sum / double(to - from);
}

} // namespace

TEST(PcSpeakerProgram, ToneAndPulseWidthLevels)
{
    const SpeakerRun run = RunSpeakerProgram({"mixer.nosound=true"});
    ASSERT_FALSE(run.frames.empty());
    for (uint32_t rate : run.rates)
        ASSERT_EQ(rate, 44100u);
    for (size_t i = 0; i < run.frames.size(); i += 2)
        ASSERT_EQ(run.frames[i], run.frames[i + 1]) << "frame " << i / 2 << ": mono on both sides";
    const std::vector<int16_t> left = LeftSamples(run.frames);

    // The tone: from its first loud sample to the first 5 ms without one.
    const auto loud = std::find_if(left.begin(), left.end(), [](int16_t s) { return s > 4000; });
    ASSERT_NE(loud, left.end());
    const size_t tone_start = size_t(loud - left.begin());
    const size_t tone_end = QuietFrom(left, tone_start, 220, 3000);
    ASSERT_LT(tone_end, left.size());
    EXPECT_NEAR(double(tone_end - tone_start) / RATE, 1.0, 0.002);

    // Rising zero crossings, placed between samples by linear interpolation,
    // 10 ms inside either end.
    std::vector<double> crossings;
    for (size_t i = tone_start + 441; i < tone_end - 441; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0)
            crossings.push_back(double(i - 1) + double(-left[i - 1]) / (left[i] - left[i - 1]));
    }
    ASSERT_GT(crossings.size(), 900u);
    const double frequency
        = double(crossings.size() - 1) * RATE / (crossings.back() - crossings.front());
    EXPECT_NEAR(frequency, 1000.15, 0.1);

    int peak = 0;
    double squares = 0;
    for (size_t i = tone_start + 441; i < tone_end - 441; ++i) {
        peak = std::max(peak, std::abs(int(left[i])));
        squares += double(left[i]) * left[i];
    }
    const double rms = std::sqrt(squares / double(tone_end - tone_start - 882)) / FULL_SCALE;
    // +-5000 of 32768, each edge a 0.07 ms ramp: 0.86 ms of full level and
    // 0.14 ms of ramps a period.
    EXPECT_NEAR(peak / FULL_SCALE, 0.1526, 0.1526 * 0.02);
    EXPECT_NEAR(rms, 0.1453, 0.1453 * 0.02);

    // The pulse-width plateaus, 20 ms each from the end of the tone: counts
    // 60 and 20 give (60 - 40) x 125 and (20 - 40) x 125.
    const struct {
        double from_ms;
        double level;
    } plateaus[] = {{5, 0.0763}, {25, -0.0763}};
    for (const auto& plateau : plateaus) {
        SCOPED_TRACE(plateau.from_ms);
        const size_t from = tone_end + size_t(plateau.from_ms * RATE / 1000);
        ASSERT_LT(from + 441, left.size());
        EXPECT_NEAR(Mean(left, from, from + 441) / FULL_SCALE, plateau.level,
            std::fabs(plateau.level) * 0.02);
    }
}

// The host's device pulls frames on its own thread and the callback steers,
// stretches and cuts back; capture still gets every tick as mixed.
TEST(PcSpeakerProgram, CaptureIsTheSameWithTheHostDeviceOpen)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1); // as ctest sets it: no host speakers
    const SpeakerRun silent = RunSpeakerProgram({"mixer.nosound=true"});
    const SpeakerRun playing = RunSpeakerProgram({"mixer.nosound=false"});
    EXPECT_TRUE(silent.no_sound);
    ASSERT_FALSE(playing.no_sound) << "SDL's dummy driver did not open";
    EXPECT_TRUE(playing.host_audio_open);
    ASSERT_EQ(playing.frames.size(), silent.frames.size());
    EXPECT_TRUE(playing.frames == silent.frames);
    EXPECT_EQ(playing.rates, silent.rates);
}
