// The mixer's per-tick cost, on a host audio device of the benchmark's own
// (a fake that only takes the lock):
//   TickLocked - MIXER_TickLocked with 1, 4 and 8 channels at a mixer rate of
//                44100, 48000 and 49716 Hz, every channel fed through one of
//                the ten feeds, held (channel rate = mixer rate, no SetRate)
//                or interpolated (22050 Hz after SetRate); the host's pulls
//                that keep the ring from filling are left out of the time;
//   Callback   - MIXER_FillHostBuffer for 1024 frames at 44100 Hz, one to one;
//   Speaker    - one tick of the PC speaker (its level changes, the render of
//                44 frames and the feed) inside MIXER_TickLocked: a 1 kHz
//                tone of counter 2 (two changes a tick), and 1024 port-61h
//                writes in the tick.
// "Time" is per tick (per callback for Callback).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/main_loop.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "machine/timer.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "sound/pcspeaker.h"
#include "support/sound_fixture.h"

namespace {

enum Feed : int {
    FEED_MONO_U8,
    FEED_STEREO_U8,
    FEED_MONO_S8,
    FEED_STEREO_S8,
    FEED_MONO_S16,
    FEED_STEREO_S16,
    FEED_MONO_U16,
    FEED_STEREO_U16,
    FEED_MONO_S32,
    FEED_STEREO_S32,
    FEED_COUNT
};
const char* const FEED_NAMES[FEED_COUNT] = {"MonoU8", "StereoU8", "MonoS8", "StereoS8", "MonoS16",
    "StereoS16", "MonoU16", "StereoU16", "MonoS32", "StereoS32"};

constexpr uint64_t INTERPOLATED_RATE = 22050;

// The channels' handlers read their input from here: a tick's worth of a
// ramp in every format, built once.
struct Inputs {
    uint8_t u8[2 * 256];
    int8_t s8[2 * 256];
    int16_t s16[2 * 256];
    uint16_t u16[2 * 256];
    int32_t s32[2 * 256];
};
Inputs inputs;

Feed bench_feed = FEED_MONO_S16;
std::vector<AudioChannel*> bench_channels;

void BuildInputs()
{
    for (int i = 0; i < 2 * 256; ++i) {
        const int value = (i * 251) % 65536 - 32768;
        inputs.u8[i] = uint8_t((value >> 8) + 128);
        inputs.s8[i] = int8_t(value >> 8);
        inputs.s16[i] = int16_t(value);
        inputs.u16[i] = uint16_t(value + 32768);
        inputs.s32[i] = value;
    }
}

// Every channel's handler: the input frames that cover the owed frames.
template <int N> void FeedHandler(uint64_t frames)
{
    AudioChannel* channel = bench_channels[N];
    // Input frames needed: frames x rate step, rounded up, one more for the
    // sample held back.
    const uint64_t count
        = std::min<uint64_t>((frames * channel->rate_step >> MIXER_FRACTION_BITS) + 2, 256);
    switch (bench_feed) {
    case FEED_MONO_U8:
        channel->FeedMonoU8(count, inputs.u8);
        break;
    case FEED_STEREO_U8:
        channel->FeedStereoU8(count, inputs.u8);
        break;
    case FEED_MONO_S8:
        channel->FeedMonoS8(count, inputs.s8);
        break;
    case FEED_STEREO_S8:
        channel->FeedStereoS8(count, inputs.s8);
        break;
    case FEED_MONO_S16:
        channel->FeedMonoS16(count, inputs.s16);
        break;
    case FEED_STEREO_S16:
        channel->FeedStereoS16(count, inputs.s16);
        break;
    case FEED_MONO_U16:
        channel->FeedMonoU16(count, inputs.u16);
        break;
    case FEED_STEREO_U16:
        channel->FeedStereoU16(count, inputs.u16);
        break;
    case FEED_MONO_S32:
        channel->FeedMonoS32(count, inputs.s32);
        break;
    default:
        channel->FeedStereoS32(count, inputs.s32);
        break;
    }
}

const MixerHandlerFn HANDLERS[8] = {FeedHandler<0>, FeedHandler<1>, FeedHandler<2>, FeedHandler<3>,
    FeedHandler<4>, FeedHandler<5>, FeedHandler<6>, FeedHandler<7>};
const char* const CHANNEL_NAMES[8] = {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7"};

// The host's part, left out of the time: takes a block whenever one is
// buffered beyond the prebuffer, as the audio thread would between ticks
// (once in about 23 ticks, so that the pause costs little).
void DrainRing(benchmark::State& state, FakeAudioDriver& driver)
{
    if (mixer_state.frames_done < mixer_state.block_size + mixer_state.prebuffer_frames)
        return;
    state.PauseTiming();
    driver.Pull(mixer_state.block_size);
    state.ResumeTiming();
}

void BM_TickLocked(benchmark::State& state)
{
    const auto feed = Feed(state.range(0));
    const bool interpolated = state.range(1) != 0;
    const auto channel_count = size_t(state.range(2));
    const auto rate = int(state.range(3));

    FakeAudioInstalled fake;
    auto section = MixerSection(false, rate, 1024, 20);
    MIXER_Startup(section.get());
    BuildInputs();
    bench_feed = feed;
    bench_channels.clear();
    std::vector<std::unique_ptr<AudioChannelOwner>> owners;
    for (size_t n = 0; n < channel_count; ++n) {
        owners.push_back(std::make_unique<AudioChannelOwner>());
        AudioChannel* channel = owners.back()->Attach(
            HANDLERS[n], interpolated ? INTERPOLATED_RATE : uint64_t(rate), CHANNEL_NAMES[n]);
        if (interpolated)
            channel->SetRate(INTERPOLATED_RATE);
        channel->SetEnabled(true);
        bench_channels.push_back(channel);
    }
    for (auto _ : state) {
        MIXER_TickLocked();
        DrainRing(state, fake.driver);
    }
    state.SetLabel(std::string(FEED_NAMES[feed]) + (interpolated ? " interpolated" : " held"));
    owners.clear();
    bench_channels.clear();
}

void TickArguments(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"feed", "interp", "channels", "rate"});
    for (int feed = 0; feed < FEED_COUNT; ++feed) {
        for (int interpolated = 0; interpolated < 2; ++interpolated) {
            for (int channels : {1, 4, 8}) {
                for (int rate : {44100, 48000, 49716})
                    bench->Args({feed, interpolated, channels, rate});
            }
        }
    }
}
BENCHMARK(BM_TickLocked)->Apply(TickArguments);

void BM_Callback(benchmark::State& state)
{
    FakeAudioInstalled fake;
    auto section = MixerSection(false, 44100, 1024, 20);
    MIXER_Startup(section.get());
    std::vector<int16_t> buffer(2 * 1024);
    for (uint32_t i = 0; i < MIXER_RING_FRAMES; ++i)
        mixer_state.ring[i] = MixerFrame {int32_t(i * 4099), -int32_t(i * 4099)};
    for (auto _ : state) {
        // As many frames as the prebuffer beyond the block: the one-to-one
        // case that holds the step at its nominal value.
        mixer_state.frames_done = 1024 + mixer_state.prebuffer_frames;
        mixer_state.frames_needed = mixer_state.frames_done + 1;
        MIXER_FillHostBuffer(nullptr, reinterpret_cast<uint8_t*>(buffer.data()), 4096);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_Callback);

// The speaker on the real timer, port 61h and mixer.
class SpeakerMachine {
public:
    SpeakerMachine()
    {
        IO_Initialize();
        cpu_cycles_per_tick = 1000;
        cpu_tick_cycles_left = 1000;
        cpu_slice_cycles = 0;
        PIC_Startup(&m_machine);
        TIMER_Startup(&m_machine);
        m_mixer = MixerSection(false, 44100, 1024, 20);
        MIXER_Startup(m_mixer.get());
        m_speaker = SpeakerSection();
        PCSPEAKER_Startup(m_speaker.get());
    }
    ~SpeakerMachine()
    {
        m_speaker.reset();
        TIMER_Teardown(&m_machine);
        PIC_Teardown(&m_machine);
        cpu_cycles_per_tick = cpu_tick_cycles_left = 3000;
    }
    SpeakerMachine(const SpeakerMachine&) = delete;
    SpeakerMachine& operator=(const SpeakerMachine&) = delete;

    FakeAudioInstalled fake;

private:
    Section_prop m_machine {"machine"};
    std::unique_ptr<Section_prop> m_mixer;
    std::unique_ptr<Section_prop> m_speaker;
};

void BM_SpeakerTick(benchmark::State& state)
{
    const bool many_changes = state.range(0) != 0;
    SpeakerMachine machine;
    if (!many_changes) {
        // Counter 2 in mode 3, count 1193 (8254 data sheet: control word
        // SC=10, RW=11, M=011), port 61h = 03h.
        IO_PortWriteByte(0x43, 0xB6);
        IO_PortWriteByte(0x42, 1193 & 0xFF);
        IO_PortWriteByte(0x42, 1193 >> 8);
        PCSPEAKER_SetPortMode(3);
    }
    for (auto _ : state) {
        if (many_changes) {
            // 1024 writes spread over the tick, alternating the speaker's
            // data bit.
            for (int i = 0; i < 1024; ++i) {
                cpu_tick_cycles_left = 1000 - i * 1000 / 1024;
                PCSPEAKER_SetPortMode(i & 1 ? 2 : 0);
            }
            cpu_tick_cycles_left = 1000;
        }
        ++pic_elapsed_ticks; // the speaker stays active
        MIXER_TickLocked();
        DrainRing(state, machine.fake.driver);
    }
    state.SetLabel(many_changes ? "1024 changes" : "1 kHz tone");
}
BENCHMARK(BM_SpeakerTick)->ArgName("changes1024")->Arg(0)->Arg(1);

} // namespace
