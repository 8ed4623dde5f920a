// The host's audio thread beside the emulation thread: a thread pulls
// buffers through the callback, under the lock as the host does, while
// channels are created, enabled, fed, caught up, disabled and removed, and
// fast-forward and capture go on and off. The ThreadSanitizer build of this
// test finds any shared state touched outside the lock.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/main_loop.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/sound_fixture.h"

namespace {

AudioChannel* channels[3];
const int16_t ramp[8] = {-3000, -2000, -1000, 0, 1000, 2000, 3000, 4000};

template <int N> void Feeder(uint64_t frames)
{
    AudioChannel* channel = channels[N];
    if (N == 2) {
        channel->AddResampledMono16(8, ramp);
        return;
    }
    frames = std::min<uint64_t>(frames, 4096);
    for (uint64_t i = 0; i < frames; ++i)
        mixer_temp_buffer.samples16[i] = int16_t(i * 97);
    channel->FeedMonoS16(frames, mixer_temp_buffer.samples16);
}

} // namespace

TEST(MixerThreads, CallbackBesideChannelsComingAndGoing)
{
    FakeAudioInstalled fake;
    auto section = MixerSection(false, 44100, 512, 20);
    MIXER_Startup(section.get());
    cpu_cycles_per_tick = 1000;
    cpu_slice_cycles = 0;

    std::atomic<bool> stop {false};
    std::atomic<int> pulls {0};
    std::thread host([&] {
        while (!stop.load()) {
            fake.driver.Pull(512);
            ++pulls;
            std::this_thread::yield();
        }
    });

    const MixerHandlerFn handlers[3] = {Feeder<0>, Feeder<1>, Feeder<2>};
    const uint64_t rates[3] = {44100, 22050, 48000};
    const char* names[3] = {"ONE", "TWO", "THREE"};
    // At least 400 rounds, and on until the host has pulled 200 buffers. On a
    // loaded machine the host thread may get little time, so later rounds give
    // it the processor instead of stopping at a round count.
    for (int round = 0; round < 400 || pulls.load() < 200; ++round) {
        if (round >= 400)
            std::this_thread::yield();
        AudioChannelOwner owners[3];
        for (int n = 0; n < 3; ++n) {
            channels[n] = owners[n].Attach(handlers[n], rates[n], names[n]);
            if (n == 1)
                channels[n]->SetRate(rates[n]);
            channels[n]->SetEnabled(true);
        }
        for (int tick = 0; tick < 5; ++tick) {
            machine_fast_forward.store((round + tick) % 3 == 0);
            capture_active_flags.store((round + tick) % 4 == 0 ? uint32_t(CAPTURE_WAVE) : 0u);
            cpu_tick_cycles_left = 1000 - 200 * tick;
            channels[tick % 3]->CatchUp();
            MIXER_TickLocked();
        }
        channels[round % 3]->SetEnabled(false);
        MIXER_TickLocked();
        ASSERT_EQ(MIXER_AudioLockDepth(), 0);
    }
    stop.store(true);
    host.join();
    machine_fast_forward.store(false);
    capture_active_flags.store(0);
    EXPECT_GE(pulls.load(), 200);
    EXPECT_EQ(mixer_state.channels, nullptr);
    EXPECT_LE(mixer_state.frames_done, mixer_state.frames_needed);
}
