// The PC speaker as a DOS program drives it, on the whole machine: the
// program's OUT instructions reach the timer and the keyboard controller's
// port 61h, the speaker renders each tick, and the mixer hands every tick's
// frames to capture, where the test measures the sound (the program is
// tests/guest/dos/speaker.asm: a 1000.15 Hz square wave of +-5000 for 1000 ms,
// then 20 ms each of the pulse-width levels +2500 and -2500). With SDL's
// audio device open (the dummy driver, pulling on its own thread at the
// host's pace while the machine runs far ahead) capture gets the same bytes as
// in no-sound mode.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "sound/host_audio.h"
#include "sound/mixer.h"
#include "support/dos_machine.h"
#include "support/speaker_tone.h"

namespace {

using dos_machine::DosMachine;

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

} // namespace

TEST(PcSpeakerProgram, ToneAndPulseWidthLevels)
{
    const SpeakerRun run = RunSpeakerProgram({"mixer.nosound=true"});
    ASSERT_FALSE(run.frames.empty());
    for (uint32_t rate : run.rates)
        ASSERT_EQ(rate, 44100u);
    for (size_t i = 0; i < run.frames.size(); i += 2)
        ASSERT_EQ(run.frames[i], run.frames[i + 1]) << "frame " << i / 2 << ": mono on both sides";
    SPEAKER_ExpectTone(SPEAKER_MeasureTone(SPEAKER_LeftSide(run.frames)));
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
