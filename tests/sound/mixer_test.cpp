// The mixer on a fake host audio device: start-up in both modes, the tick's
// frame count, the conversion of ring sums, every case of the host callback,
// no-sound mode and the hand-off to capture.
#include "sound/mixer.h"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/main_loop.h"
#include "machine/pic_events.h"
#include "sound/mixer_channel.h"
#include "support/sound_fixture.h"

namespace {

constexpr uint32_t NOMINAL_44100 = 722534; // 44100 x 16384 / 1000, truncated

class Mixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpu_cycles_per_tick = 1000;
        cpu_tick_cycles_left = 1000;
        cpu_slice_cycles = 0;
    }
    void TearDown() override
    {
        capture_active_flags.store(0);
        machine_fast_forward.store(false);
        MIXER_SetCaptureSink(nullptr);
    }
    void Start(std::unique_ptr<Section_prop> section)
    {
        m_section = std::move(section);
        MIXER_Startup(m_section.get());
    }

    FakeAudioInstalled m_fake;
    FakeAudioDriver& m_driver = m_fake.driver;
    std::unique_ptr<Section_prop> m_section;
};

// A channel whose handler records what it is asked for and feeds a constant.
AudioChannel* recorded_channel = nullptr;
std::vector<uint64_t> asked;
int16_t fed_value = 0;

void RecordingHandler(uint64_t frames)
{
    asked.push_back(frames);
    std::vector<int16_t> samples(frames, fed_value);
    recorded_channel->FeedMonoS16(frames, samples.data());
}

AudioChannel* RecordingChannel()
{
    asked.clear();
    recorded_channel = MIXER_CreateChannel(RecordingHandler, mixer_state.rate, "RECORD");
    recorded_channel->SetEnabled(true);
    return recorded_channel;
}

struct CapturedTick {
    uint32_t rate;
    uint32_t count;
    std::vector<int16_t> frames;
};
std::vector<CapturedTick> captured;

void CaptureSink(uint32_t rate, uint32_t count, const int16_t* frames)
{
    captured.push_back({rate, count, std::vector<int16_t>(frames, frames + 2 * count)});
}

} // namespace

TEST_F(Mixer, StartUp)
{
    struct Case {
        const char* why;
        bool nosound;
        int rate, blocksize, prebuffer;
        bool fail;
        HostAudioFormat give;
        uint64_t prebuffer_frames, max_frames;
        uint32_t rate_after;
        bool no_sound;
        std::string log;
    };
    const Case cases[] = {
        {"the defaults", false, 44100, 1024, 20, false, {}, 882, 3812, 44100, false, ""},
        {"a prebuffer above 100 ms counts as 100", false, 44100, 1024, 150, false, {}, 4410,
            2048 + 8820, 44100, false, ""},
        {"no prebuffer", false, 44100, 1024, 0, false, {}, 0, 2048, 44100, false, ""},
        {"blocksize 8192: the ring less 256 frames at most", false, 44100, 8192, 20, false, {}, 882,
            16128, 44100, false, ""},
        {"prebuffer 100 at 48 kHz with 4096: the same bound", false, 48000, 4096, 100, false, {},
            4800, 16128, 48000, false, ""},
        {"other values from the device are logged and taken", false, 44100, 1024, 20, false,
            {48000, 2048}, 960, 4096 + 1920, 48000, false,
            "MIXER: Got different values from SDL: freq 48000, blocksize 2048\n"},
        {"no device: no-sound mode", false, 44100, 1024, 20, true, {}, 882, 3812, 44100, true,
            "MIXER: Can't open audio: No available audio device , running in nosound mode.\n"},
        {"nosound set: the device is never opened", true, 44100, 1024, 20, false, {}, 882, 3812,
            44100, true, "MIXER: No Sound Mode Selected.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_driver.fail = c.fail;
        m_driver.give = c.give;
        m_driver.opens = 0;
        m_driver.locks = 0;
        testing::internal::CaptureStdout();
        Start(MixerSection(c.nosound, c.rate, c.blocksize, c.prebuffer));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        EXPECT_EQ(m_driver.opens, c.nosound ? 0 : 1);
        if (!c.nosound) {
            EXPECT_EQ(m_driver.asked.rate, uint32_t(c.rate));
            EXPECT_EQ(m_driver.asked.block_size, uint32_t(c.blocksize));
        }
        EXPECT_EQ(m_driver.started, !c.no_sound);
        EXPECT_EQ(mixer_state.no_sound, c.no_sound);
        EXPECT_EQ(mixer_state.rate, c.rate_after);
        EXPECT_EQ(mixer_state.prebuffer_frames, c.prebuffer_frames);
        EXPECT_EQ(mixer_state.max_frames, c.max_frames);
        EXPECT_EQ(mixer_state.frames_needed, c.prebuffer_frames + 1);
        EXPECT_EQ(mixer_state.tick_step, uint32_t(uint64_t(c.rate_after) * 16384 / 1000));

        // One tick tells the modes apart: with sound the owed frames pile up
        // for the callback, under the lock; without, they are played at once.
        PIC_AdvanceTick();
        const uint64_t tick = c.rate_after / 1000;
        if (c.no_sound) {
            EXPECT_EQ(mixer_state.frames_needed, tick);
            EXPECT_EQ(mixer_state.read_pos, c.prebuffer_frames + 1);
            EXPECT_EQ(m_driver.locks, 0);
        } else {
            EXPECT_EQ(mixer_state.frames_needed, c.prebuffer_frames + 1 + tick);
            EXPECT_EQ(mixer_state.read_pos, 0u);
            EXPECT_EQ(m_driver.locks, 1);
        }
    }
}

TEST_F(Mixer, TickFramesCarryTheFraction)
{
    Start(MixerSection(false));
    for (int tick = 0; tick < 11; ++tick) {
        SCOPED_TRACE(tick);
        const uint64_t before = mixer_state.frames_needed;
        MIXER_TickLocked();
        // 44.1 frames a tick: the fraction carried reaches a whole frame at the 11th.
        EXPECT_EQ(mixer_state.frames_needed - before, tick < 10 ? 44u : 45u);
    }
}

TEST_F(Mixer, RingSumsConvertWithSaturation)
{
    struct Case {
        int32_t sum;
        int16_t sample;
        const char* why;
    };
    const Case cases[] = {
        {8192 * 32768, 32767, "one above the top clips"},
        {-32769 * 8192, -32768, "one below the bottom clips"},
        {32767 * 8192, 32767, "the top"},
        {-32768 * 8192, -32768, "the bottom"},
        {8191, 0, "below one step"},
        {-1, -1, "the shift rounds toward minus infinity"},
        {INT32_MAX, 32767, "the largest sum"},
        {INT32_MIN, -32768, "the smallest sum"},
    };
    // Without a prebuffer a full ring hands its frames one to one.
    Start(MixerSection(false, 44100, 1024, 0));
    const uint32_t count = uint32_t(std::size(cases));
    for (uint32_t i = 0; i < count; ++i)
        mixer_state.ring[i] = MixerFrame {cases[i].sum, -1 - cases[i].sum};
    mixer_state.frames_done = mixer_state.frames_needed = count;
    const std::vector<int16_t> out = m_driver.Pull(count);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].why);
        EXPECT_EQ(out[2 * i], cases[i].sample);
        EXPECT_EQ(out[2 * i + 1], int16_t(-1 - cases[i].sample)); // ~x >> 13 == ~(x >> 13)
    }
}

// Every case of the callback, on 44100 Hz, blocksize 1024, prebuffer 20 ms
// (882 frames, max_frames 3812). The ring holds frame k as the value k on the
// left and -k on the right, so the output shows which frames were read.
TEST_F(Mixer, HostCallbackCases)
{
    enum Reading { UNTOUCHED, ONE_TO_ONE, STRETCHED, EVERY_OTHER };
    struct Case {
        const char* why;
        uint64_t done, needed;
        bool fast_forward;
        uint32_t capture;
        uint64_t consumed, done_after;
        uint32_t tick_step;
        Reading reading;
    };
    const Case cases[] = {
        {"A1: 14 missing, more than 1024 / 128", 1010, 1100, false, 0, 0, 1010, 1, UNTOUCHED},
        {"A2: 4 missing are stretched", 1020, 1100, false, 0, 1020, 0, 736985, STRETCHED},
        {"A2 under fast-forward steers nothing", 1020, 1100, true, 0, 1020, 0, NOMINAL_44100,
            STRETCHED},
        {"B1: fast-forward, surplus 100", 1124, 1168, true, 0, 1022, 102, NOMINAL_44100, STRETCHED},
        {"B1: wave capture, no surplus: three fewer", 1024, 1100, false, CAPTURE_WAVE, 1021, 3,
            NOMINAL_44100, STRETCHED},
        {"B1: video capture, surplus 881: one fewer", 1905, 1950, false, CAPTURE_VIDEO, 1023, 882,
            NOMINAL_44100, STRETCHED},
        {"B2: three times the shortfall of 782", 1124, 1168, false, 0, 1024, 100, 760971,
            ONE_TO_ONE},
        {"B2: the backlog owed counts when above the prebuffer", 1124, 3000, false, 0, 1024, 100,
            814743, ONE_TO_ONE},
        {"B3: excess 500, a fifth", 2406, 2450, false, 0, 1024, 1382, 720896, ONE_TO_ONE},
        {"B3: excess 100, an eighth", 2006, 2050, false, 0, 1024, 982, 722337, ONE_TO_ONE},
        {"B3: excess 10, nominal", 1916, 1950, false, 0, 1024, 892, NOMINAL_44100, ONE_TO_ONE},
        {"B3: excess held to twice the prebuffer", 3806, 3850, false, 0, 1024, 2782, 716767,
            ONE_TO_ONE},
        {"C: at max_frames all but 2 x 882 go", 3812, 3900, false, 0, 2048, 1764, 719650,
            EVERY_OTHER},
    };
    Start(MixerSection(false));
    AudioChannel* behind = MIXER_CreateChannel(RecordingHandler, 44100, "BEHIND");
    AudioChannel* level = MIXER_CreateChannel(RecordingHandler, 44100, "LEVEL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        mixer_state.read_pos = 0;
        for (uint32_t k = 0; k < MIXER_RING_FRAMES; ++k)
            mixer_state.ring[k] = MixerFrame {int32_t(k) << 13, -(int32_t(k) << 13)};
        mixer_state.frames_done = c.done;
        mixer_state.frames_needed = c.needed;
        mixer_state.tick_step = 1;
        machine_fast_forward.store(c.fast_forward);
        capture_active_flags.store(c.capture);
        level->frames_done = c.done;
        behind->frames_done = 3;

        const std::vector<int16_t> out = m_driver.Pull(1024, 0x5555);

        EXPECT_EQ(mixer_state.read_pos, c.consumed);
        EXPECT_EQ(mixer_state.frames_done, c.done_after);
        EXPECT_EQ(mixer_state.frames_needed, c.needed - c.consumed);
        EXPECT_EQ(mixer_state.tick_step, c.tick_step);
        EXPECT_EQ(level->frames_done, c.done - c.consumed);
        EXPECT_EQ(behind->frames_done, c.reading == UNTOUCHED ? 3u : 0u);
        std::set<int16_t> distinct;
        for (uint32_t i = 0; i < 1024; ++i) {
            distinct.insert(out[2 * i]);
            EXPECT_EQ(out[2 * i + 1], c.reading == UNTOUCHED ? 0x5555 : -out[2 * i]);
            if (c.reading == ONE_TO_ONE) {
                EXPECT_EQ(out[2 * i], int16_t(i));
            } else if (c.reading == EVERY_OTHER) {
                EXPECT_EQ(out[2 * i], int16_t(2 * i));
            } else if (c.reading == STRETCHED && i > 0) {
                EXPECT_GE(out[2 * i], out[2 * i - 2]);
            }
        }
        if (c.reading == STRETCHED) {
            // Every consumed frame is played, in order, some of them twice.
            EXPECT_EQ(distinct.size(), c.consumed);
            EXPECT_EQ(*distinct.begin(), 0);
            EXPECT_EQ(*distinct.rbegin(), int16_t(c.consumed - 1));
        }
        if (c.reading == UNTOUCHED) {
            EXPECT_EQ(distinct, std::set<int16_t> {0x5555});
        }
        // What was consumed is cleared for the channels to add into again.
        for (uint64_t k = 0; k < c.consumed; ++k) {
            ASSERT_EQ(mixer_state.ring[k].left, 0) << k;
            ASSERT_EQ(mixer_state.ring[k].right, 0) << k;
        }
        EXPECT_EQ(mixer_state.ring[c.consumed].left, int32_t(c.consumed) << 13);
    }
}

TEST_F(Mixer, SteeringOffKeepsTheNominalStepAfterEveryTick)
{
    Start(MixerSection(false));
    // The capture files stay out of it: with no capture folder the wave writer
    // would switch wave capture off again at the first tick.
    MIXER_SetCaptureSink([](uint32_t, uint32_t, const int16_t*) {});
    struct Case {
        bool fast_forward;
        uint32_t capture;
        uint32_t step_after;
        const char* why;
    };
    const Case cases[] = {
        {false, 0, 1, "steering on: the tick leaves the step alone"},
        {true, 0, NOMINAL_44100, "fast-forward"},
        {false, CAPTURE_WAVE, NOMINAL_44100, "wave capture"},
        {false, CAPTURE_VIDEO, NOMINAL_44100, "video capture"},
        {false, CAPTURE_MIDI, 1, "MIDI capture does not count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        machine_fast_forward.store(c.fast_forward);
        capture_active_flags.store(c.capture);
        mixer_state.tick_step = 1;
        MIXER_TickLocked();
        EXPECT_EQ(mixer_state.tick_step, c.step_after);
    }
}

// However long the machine runs, a no-sound tick owes only its own frames.
TEST_F(Mixer, NoSoundTicksAskForOneTickEach)
{
    for (const bool failed_device : {false, true}) {
        SCOPED_TRACE(failed_device ? "the device could not be opened" : "nosound set");
        m_driver.fail = failed_device;
        testing::internal::CaptureStdout();
        Start(MixerSection(!failed_device));
        testing::internal::GetCapturedStdout();
        RecordingChannel();
        uint64_t played = 0;
        for (int tick = 0; tick < 2000; ++tick) {
            played += mixer_state.frames_needed;
            PIC_AdvanceTick();
            ASSERT_EQ(mixer_state.read_pos, played & MIXER_RING_MASK);
        }
        ASSERT_EQ(asked.size(), 2000u);
        EXPECT_EQ(asked[0], 883u); // the prebuffer, once
        EXPECT_EQ(asked[1], 43u);  // the first feed after enabling wrote one frame more
        EXPECT_TRUE(std::all_of(asked.begin() + 2, asked.end(),
            [](uint64_t frames) { return frames == 44 || frames == 45; }));
        EXPECT_EQ(recorded_channel->frames_done, 0u);
        EXPECT_EQ(mixer_state.frames_done, 0u);
    }
}

TEST_F(Mixer, CaptureGetsAtMost1024FramesATick)
{
    captured.clear();
    MIXER_SetCaptureSink(CaptureSink);
    Start(MixerSection(false, 44100, 1024, 100)); // 4411 frames owed by the first tick
    fed_value = 1000;
    RecordingChannel();

    MIXER_TickLocked(); // nothing captured while capture is off
    EXPECT_TRUE(captured.empty());
    capture_active_flags.store(CAPTURE_WAVE);
    mixer_state.frames_needed += 3000;
    MIXER_TickLocked();
    MIXER_TickLocked();
    MIXER_SumChannels(mixer_state.frames_done);
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[0].rate, 44100u);
    EXPECT_EQ(captured[0].count, 1024u);
    EXPECT_EQ(captured[1].count, 44u);
    EXPECT_EQ(captured[2].count, 0u); // nothing new: still called
    // The frames as the host would get them: the channel's 1000 on both sides.
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(captured[0].frames[2 * i], 1000) << i;
        ASSERT_EQ(captured[0].frames[2 * i + 1], 1000) << i;
    }
    fed_value = 0;
}

// A host that takes nothing for longer than the ring holds (a device that
// stalls, fast-forward far ahead of it): the oldest frames go before a tick
// would write over them, so every frame mixed holds the channel's value once
// and capture gets it whole.
TEST_F(Mixer, StalledHostNeverLetsTheRingRunOver)
{
    captured.clear();
    MIXER_SetCaptureSink(CaptureSink);
    Start(MixerSection(false)); // prebuffer 882 frames
    fed_value = 1000;
    RecordingChannel();
    capture_active_flags.store(CAPTURE_WAVE);
    for (int tick = 0; tick < 1000; ++tick) { // 44100 frames, the ring holds 16384
        MIXER_TickLocked();
        ASSERT_LT(mixer_state.frames_needed, MIXER_RING_FRAMES);
    }
    uint64_t frames = 0;
    for (const CapturedTick& tick : captured) {
        for (uint32_t i = 0; i < tick.count; ++i, ++frames) {
            if (frames < 2)
                continue; // a new channel starts from silence, one sample late
            ASSERT_EQ(tick.frames[2 * i], 1000) << "frame " << frames;
            ASSERT_EQ(tick.frames[2 * i + 1], 1000) << "frame " << frames;
        }
    }
    EXPECT_EQ(frames, 883u + 999u * NOMINAL_44100 / 16384); // the prebuffer, then each tick
    const std::vector<RingValue> buffered = RingValues(0, mixer_state.frames_done);
    EXPECT_TRUE(std::all_of(buffered.begin(), buffered.end(), [](const RingValue& value) {
        return value == RingValue {1000, 1000};
    }));
    fed_value = 0;
}
