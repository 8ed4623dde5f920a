// Mixer channels through their public operations, read back from the ring:
// the one-frame latency of a held feed, resampling with and without
// interpolation, every feed format, volumes, the resampled add, enabling,
// catching up, the owner's rules and which operations take the audio lock.
#include "sound/mixer_channel.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/cpu/cpu_globals.h"
#include "sound/mixer.h"
#include "support/sound_fixture.h"

namespace {

void NoHandler(uint64_t /*frames*/) { }

AudioChannel* asked_channel = nullptr;
std::vector<uint64_t> asked;

void SilentHandler(uint64_t frames)
{
    asked.push_back(frames);
    asked_channel->FillSilence();
}

class MixerChannel : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }
    void TearDown() override
    {
        cpu_cycles_per_tick = 3000;
        cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
    }
    // Without a prebuffer: the ring starts at frame 0 and no tick runs.
    void Start(bool nosound)
    {
        m_section = MixerSection(nosound, 44100, 1024, 0);
        MIXER_Startup(m_section.get());
    }
    // A fresh channel, enabled: its first feed writes from its (zero) samples.
    AudioChannel* Enabled(uint64_t rate)
    {
        AudioChannel* channel = MIXER_CreateChannel(NoHandler, rate, "TEST");
        channel->SetEnabled(true);
        return channel;
    }
    static void SetTickFraction(float fraction)
    {
        cpu_cycles_per_tick = 1000;
        cpu_tick_cycles_left = int32_t(1000 * (1.0f - fraction));
        cpu_slice_cycles = 0;
    }

    FakeAudioInstalled m_fake;
    std::unique_ptr<Section_prop> m_section;
};

std::vector<RingValue> Mono(std::initializer_list<int32_t> values)
{
    std::vector<RingValue> frames;
    for (int32_t v : values)
        frames.push_back({v, v});
    return frames;
}

} // namespace

// A channel at the mixer's rate holds each sample for one frame: a feed of n
// frames writes n frames, the last of them one feed late; the first feed after
// enabling writes one more, starting from the channel's last sample.
TEST_F(MixerChannel, HeldFeedIsOneFrameLate)
{
    AudioChannel* channel = Enabled(44100);
    EXPECT_EQ(channel->rate_step, 16384u);
    const int16_t first[] = {100, 200, 300, 400};
    channel->FeedMonoS16(4, first);
    EXPECT_EQ(channel->frames_done, 5u);
    const int16_t second[] = {500, 600, 700, 800};
    channel->FeedMonoS16(4, second);
    EXPECT_EQ(channel->frames_done, 9u);
    EXPECT_EQ(RingValues(0, 9), Mono({0, 0, 100, 200, 300, 400, 500, 600, 700}));

    channel->SetEnabled(false);
    channel->SetEnabled(true);
    const int16_t third[] = {900, 1000};
    channel->FeedMonoS16(2, third);
    EXPECT_EQ(channel->frames_done, 12u);
    EXPECT_EQ(RingValues(9, 3), Mono({700, 800, 900}));
}

// 22050 Hz on a 44100 Hz mixer: two frames per sample. Interpolated, the
// second frame lies halfway, the shift taking the lower of two neighbours.
TEST_F(MixerChannel, HalfRateWithAndWithoutSetRate)
{
    struct Case {
        bool set_rate;
        std::vector<RingValue> frames;
        const char* why;
    };
    const Case cases[] = {
        {true, Mono({0, 0, 0, 500, 1000, 1000, 1001, 2000, 3000, 2999}), "SetRate(22050)"},
        {false, Mono({0, 0, 0, 0, 1000, 1000, 1001, 1001, 3000, 3000}), "no SetRate: held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Start(false);
        AudioChannel* channel = Enabled(22050);
        if (c.set_rate)
            channel->SetRate(22050);
        EXPECT_EQ(channel->rate_step, 8192u);
        EXPECT_EQ(channel->interpolate, c.set_rate);
        const int16_t samples[] = {1000, 1001, 3000, 2999};
        channel->FeedMonoS16(4, samples);
        EXPECT_EQ(channel->frames_done, 10u);
        EXPECT_EQ(RingValues(0, 10), c.frames);
    }
}

TEST_F(MixerChannel, EveryFeedFormat)
{
    // Each row feeds its frames and then one more, which writes the last.
    struct Case {
        const char* why;
        std::function<void(AudioChannel*)> feed;
        std::vector<RingValue> frames;
    };
    const Case cases[] = {
        {"unsigned 8-bit mono: 00h, 80h, FFh",
            [](AudioChannel* c) {
                const uint8_t d[] = {0x00, 0x80, 0xff, 0x80};
                c->FeedMonoU8(3, d);
                c->FeedMonoU8(1, d + 3);
            },
            Mono({-32768, 0, 32512})},
        {"unsigned 8-bit stereo",
            [](AudioChannel* c) {
                const uint8_t d[] = {0x00, 0xff, 0x80, 0x80};
                c->FeedStereoU8(1, d);
                c->FeedStereoU8(1, d + 2);
            },
            {{-32768, 32512}}},
        {"signed 8-bit mono",
            [](AudioChannel* c) {
                const int8_t d[] = {-128, 0, 127, 0};
                c->FeedMonoS8(3, d);
                c->FeedMonoS8(1, d + 3);
            },
            Mono({-32768, 0, 32512})},
        {"signed 8-bit stereo",
            [](AudioChannel* c) {
                const int8_t d[] = {127, -128, 0, 0};
                c->FeedStereoS8(1, d);
                c->FeedStereoS8(1, d + 2);
            },
            {{32512, -32768}}},
        {"signed 16-bit mono",
            [](AudioChannel* c) {
                const int16_t d[] = {-32768, 32767, 0};
                c->FeedMonoS16(2, d);
                c->FeedMonoS16(1, d + 2);
            },
            Mono({-32768, 32767})},
        {"signed 16-bit stereo",
            [](AudioChannel* c) {
                const int16_t d[] = {1, -1, 0, 0};
                c->FeedStereoS16(1, d);
                c->FeedStereoS16(1, d + 2);
            },
            {{1, -1}}},
        {"unsigned 16-bit mono: 0 is the bottom",
            [](AudioChannel* c) {
                const uint16_t d[] = {0, 32768, 65535, 0};
                c->FeedMonoU16(3, d);
                c->FeedMonoU16(1, d + 3);
            },
            Mono({-32768, 0, 32767})},
        {"unsigned 16-bit stereo",
            [](AudioChannel* c) {
                const uint16_t d[] = {0, 65535, 0, 0};
                c->FeedStereoU16(1, d);
                c->FeedStereoU16(1, d + 2);
            },
            {{-32768, 32767}}},
        {"signed 32-bit mono, beyond the 16-bit range",
            [](AudioChannel* c) {
                const int32_t d[] = {100000, 0};
                c->FeedMonoS32(1, d);
                c->FeedMonoS32(1, d + 1);
            },
            Mono({100000})},
        {"signed 32-bit stereo",
            [](AudioChannel* c) {
                const int32_t d[] = {-100000, 100000, 0, 0};
                c->FeedStereoS32(1, d);
                c->FeedStereoS32(1, d + 2);
            },
            {{-100000, 100000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Start(false);
        AudioChannel* channel = Enabled(44100);
        c.feed(channel);
        // The first two frames are the fresh channel's zero samples.
        EXPECT_EQ(RingValues(2, c.frames.size()), c.frames);
    }
}

TEST_F(MixerChannel, EffectiveVolumes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float left, right, gain, master_left, master_right;
        int32_t effective_left, effective_right;
        const char* why;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 8192, 8192, "unity"},
        {0.5f, 2.0f, 1.0f, 1.0f, 1.0f, 4096, 16384, "the levels"},
        {1.0f, 1.0f, 0.25f, 1.0f, 1.0f, 2048, 2048, "the device's gain"},
        {1.0f, 1.0f, 1.0f, 0.5f, 1.5f, 4096, 12288, "the master volume"},
        {0.00006f, -0.0002f, 1.0f, 1.0f, 1.0f, 0, -1, "truncated toward zero"},
        {1e9f, -1e9f, 1.0f, 1.0f, 1.0f, INT32_MAX, INT32_MIN, "saturated, not undefined"},
        {nan, 1.0f, 1.0f, 1.0f, 1.0f, 0, 8192, "not a number gives silence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AudioChannel* channel = MIXER_CreateChannel(NoHandler, 44100, "VOLUME");
        mixer_state.master_volume[0] = c.master_left;
        mixer_state.master_volume[1] = c.master_right;
        channel->SetGain(c.gain);
        channel->SetLevels(c.left, c.right);
        EXPECT_EQ(channel->effective_left, c.effective_left);
        EXPECT_EQ(channel->effective_right, c.effective_right);
        MIXER_RemoveChannel(channel);
    }
    mixer_state.master_volume[0] = mixer_state.master_volume[1] = 1.0f;

    // A sum that overflows wraps as an unsigned 32-bit number (the sanitizer
    // build would stop at signed overflow): (2^31 - 1) x 32767 mod 2^32.
    AudioChannel* loud = Enabled(44100);
    loud->SetLevels(1e9f, 1e9f);
    const int16_t samples[] = {32767, 0};
    loud->FeedMonoS16(1, samples);
    loud->FeedMonoS16(1, samples + 1);
    EXPECT_EQ(mixer_state.ring[2].left, 2147450881);
}

TEST_F(MixerChannel, ResampledAddSpreadsOverWhatIsOwed)
{
    struct Case {
        uint64_t count;
        const char* why;
    };
    const Case cases[] = {
        {22, "22 samples over 44 frames: two frames each"},
        {100, "100 samples over 44 frames: samples skipped"},
        {1, "one sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Start(false);
        AudioChannel* channel = MIXER_CreateChannel(NoHandler, 44100, "RESAMPLED");
        channel->frames_needed = 44;
        // Exactly count samples: the sanitizer build stops at a read beyond.
        std::vector<int16_t> samples(c.count);
        for (uint64_t k = 0; k < c.count; ++k)
            samples[k] = int16_t(100 * (k + 1));
        channel->AddResampledMono16(c.count, samples.data());
        EXPECT_EQ(channel->frames_done, 44u);
        const std::vector<RingValue> frames = RingValues(0, 44);
        EXPECT_EQ(frames[0].left, 0); // from the channel's last sample
        for (uint64_t i = 1; i < 44; ++i)
            EXPECT_GE(frames[i].left, frames[i - 1].left) << i;
        if (c.count == 22) {
            // Halfway between neighbours; the last frame between samples 20 and 21.
            for (uint64_t i = 0; i < 44; ++i)
                EXPECT_EQ(frames[i], (RingValue {int32_t(50 * i), int32_t(50 * i)})) << i;
        } else {
            EXPECT_LE(frames[43].left, int32_t(100 * c.count));
            EXPECT_GT(frames[43].left, int32_t(90 * c.count) - 100);
        }
    }

    // Nothing owed: a log line and nothing added.
    AudioChannel* full = MIXER_CreateChannel(NoHandler, 44100, "FULL");
    full->frames_done = full->frames_needed = 44;
    const int16_t sample = 1000;
    testing::internal::CaptureStdout();
    full->AddResampledMono16(1, &sample);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't add, buffer full\n");
    EXPECT_EQ(full->frames_done, 44u);
    EXPECT_EQ(mixer_state.ring[44].left, 0);
}

// A step of 0 would never take a sample: a 1 Hz channel still steps 128.
TEST_F(MixerChannel, SlowestRateStillConsumesItsInput)
{
    AudioChannel* channel = Enabled(1);
    EXPECT_EQ(channel->rate_step, 128u);
    channel->SetRate(1);
    EXPECT_EQ(channel->rate_step, 128u);
    const int16_t samples[] = {1000, 2000};
    channel->FeedMonoS16(2, samples);
    EXPECT_EQ(channel->frames_done, 3 * 128u);
}

TEST_F(MixerChannel, SilenceForgetsTheNextSample)
{
    AudioChannel* channel = Enabled(44100);
    const int16_t samples[] = {700, 800};
    channel->FeedMonoS16(2, samples);
    channel->frames_needed = channel->frames_done + 10;
    channel->FillSilence();
    EXPECT_EQ(channel->frames_done, 13u);
    const int16_t after[] = {900, 1000};
    channel->FeedMonoS16(2, after);
    // The owed frames stay zero; 800, never written, does not come back.
    EXPECT_EQ(RingValues(0, 15), Mono({0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 900}));
}

TEST_F(MixerChannel, EnablingLiftsASleepingChannel)
{
    mixer_state.frames_done = 100;
    struct Case {
        uint64_t done;
        uint64_t done_after;
        const char* why;
    };
    const Case cases[] = {
        {5, 100, "behind the mixer: lifted"},
        {150, 150, "ahead of it: kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AudioChannel* channel = MIXER_CreateChannel(NoHandler, 44100, "SLEEPY");
        channel->frames_done = c.done;
        channel->position = 20000;
        channel->SetEnabled(true);
        EXPECT_TRUE(channel->enabled);
        EXPECT_EQ(channel->frames_done, c.done_after);
        EXPECT_EQ(channel->position, 0u);
        channel->position = 20000;
        channel->SetEnabled(true); // already on: nothing restarts
        EXPECT_EQ(channel->position, 20000u);
        channel->SetEnabled(false);
        EXPECT_FALSE(channel->enabled);
        EXPECT_EQ(channel->frames_done, c.done_after);
    }
    mixer_state.frames_done = 0;
}

// Catching up produces the executed part of this tick's frames. With sound
// on, frames_needed also holds the frames still buffered for the host, so
// the part is taken of what this tick owes beyond frames_done; in the first
// tick that is the whole prebuffer, owed before now, and the part is taken
// of one tick's frames (45 at 44100 Hz, rounded up) after it.
TEST_F(MixerChannel, CatchUpProducesTheTickSoFar)
{
    struct Case {
        bool nosound;
        uint64_t mixer_done, mixer_needed, channel_done;
        bool enabled;
        float fraction;
        std::vector<uint64_t> asked;
        const char* why;
    };
    const Case cases[] = {
        {false, 1000, 1044, 1000, true, 0.5f, {22}, "half a tick of 44 frames behind a backlog"},
        {true, 0, 44, 0, true, 0.5f, {22}, "no-sound mode: the same frames"},
        {false, 0, 883, 0, true, 0.5f, {860}, "the first tick: the prebuffer, then half a tick"},
        {false, 1000, 1044, 1000, true, 0.0f, {}, "at the start of the tick: nothing"},
        {false, 1000, 1044, 900, true, 0.5f, {}, "behind the mixer: left to the tick"},
        {false, 1000, 1044, 1030, true, 0.5f, {}, "already past the point"},
        {false, 1000, 1044, 1000, false, 0.5f, {}, "disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.nosound);
        asked.clear();
        asked_channel = MIXER_CreateChannel(SilentHandler, 44100, "CATCH");
        asked_channel->enabled = c.enabled;
        asked_channel->frames_done = c.channel_done;
        mixer_state.frames_done = c.mixer_done;
        mixer_state.frames_needed = c.mixer_needed;
        SetTickFraction(c.fraction);
        asked_channel->CatchUp();
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(MixerChannel, OwnerRules)
{
    const char* name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    const char* name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    {
        AudioChannelOwner owner;
        AudioChannel* channel = owner.Attach(NoHandler, 44100, name31);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->name, name31); // the caller's text, not a copy
        EXPECT_EQ(MIXER_LookupChannel(name31), channel);
        owner.Detach();
        EXPECT_EQ(MIXER_LookupChannel(name31), nullptr);
        try {
            owner.Attach(NoHandler, 44100, "AGAIN");
            ADD_FAILURE() << "a second Attach went through";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.Text(), "already added mixer channel.\n");
        }
    }
    {
        AudioChannelOwner owner;
        try {
            owner.Attach(NoHandler, 44100, name32);
            ADD_FAILURE() << "a 32-character name went through";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.Text(), "Too long mixer channel name\n");
        }
        EXPECT_EQ(MIXER_LookupChannel(name32), nullptr);
    }
    {
        AudioChannelOwner owner;
        owner.Attach(NoHandler, 44100, "GOING");
    } // the owner takes its channel with it
    EXPECT_EQ(MIXER_LookupChannel("GOING"), nullptr);
}

TEST_F(MixerChannel, LookupAndRemoval)
{
    AudioChannel* older = MIXER_CreateChannel(NoHandler, 44100, "SPKR");
    AudioChannel* newer = MIXER_CreateChannel(NoHandler, 44100, "Spkr");
    EXPECT_EQ(MIXER_LookupChannel("spkr"), newer); // case ignored, newest first
    EXPECT_EQ(MIXER_LookupChannel("SB"), nullptr);
    MIXER_RemoveChannel(newer);
    EXPECT_EQ(MIXER_LookupChannel("spkr"), older);
    AudioChannel stray;
    MIXER_RemoveChannel(&stray);
    MIXER_RemoveChannel(nullptr);
    EXPECT_EQ(mixer_state.channels, older);
    EXPECT_EQ(older->next, nullptr);
}

// With sound the channel list and the counts the callback rebases change
// only under the host audio lock; without sound nothing is locked.
TEST_F(MixerChannel, WhatTakesTheLock)
{
    for (const bool nosound : {false, true}) {
        SCOPED_TRACE(nosound ? "no sound" : "sound");
        testing::internal::CaptureStdout();
        Start(nosound);
        testing::internal::GetCapturedStdout();
        FakeAudioDriver& driver = m_fake.driver;
        struct Step {
            std::function<void()> run;
            int locks;
            const char* why;
        };
        AudioChannel* channel = nullptr;
        const Step steps[] = {
            {[&] { channel = MIXER_CreateChannel(NoHandler, 44100, "LOCK"); }, 1, "creating"},
            {[&] { channel->SetEnabled(true); }, 1, "enabling"},
            {[&] { channel->SetEnabled(false); }, 0, "disabling"},
            {[&] { channel->SetLevels(0.5f, 0.5f); }, 0, "volumes"},
            {[&] { channel->CatchUp(); }, 1, "catching up"},
            {[&] { MIXER_RemoveChannel(channel); }, 1, "removing"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.why);
            driver.locks = 0;
            step.run();
            EXPECT_EQ(driver.locks, nosound ? 0 : step.locks);
            EXPECT_EQ(MIXER_AudioLockDepth(), 0);
        }
    }
}
