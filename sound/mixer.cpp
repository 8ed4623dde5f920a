// The mixer's start-up and its per-tick mix. Each 1 ms tick asks every
// channel for the frames that emulated time owes up to now; the frames a tick
// adds are produced by the channels one tick later. With sound the host's
// callback drains the ring (mixer_host_buffer.cpp); without it each tick
// throws away what it mixed, once capture has seen it.
#include "sound/mixer.h"

#include <algorithm>
#include <cstring>

#include "config/section.h"
#include "frontend/capture.h"
#include "frontend/console.h"
#include "machine/main_loop.h"
#include "machine/pic_events.h"
#include "shell/programs/program.h"
#include "sound/host_audio.h"
#include "sound/mixer_channel.h"

MixerState mixer_state {};
MixerTempBuffer mixer_temp_buffer {};

namespace {

MixerCaptureSink capture_sink = CAPTURE_WriteAudio;

void ClearRing(uint64_t start, uint64_t count)
{
    count = std::min<uint64_t>(count, MIXER_RING_FRAMES);
    for (uint64_t i = 0; i < count; ++i)
        mixer_state.ring[(start + i) & MIXER_RING_MASK] = MixerFrame {0, 0};
}

// The frames of the tick that tick_step owes, with the fraction carried on.
uint64_t TakeTickFrames()
{
    const uint32_t sum = mixer_state.tick_remainder + mixer_state.tick_step;
    mixer_state.tick_remainder = sum & uint32_t(MIXER_FRACTION_ONE - 1);
    return sum >> MIXER_FRACTION_BITS;
}

void FreeChannels()
{
    AudioChannel* channel = mixer_state.channels;
    mixer_state.channels = nullptr;
    while (channel) {
        AudioChannel* next = channel->next;
        delete channel;
        channel = next;
    }
}

// The oldest count frames go unplayed: zeroed, and every count moves on.
void DropOldest(uint64_t count)
{
    MixerState& m = mixer_state;
    ClearRing(m.read_pos, count);
    m.read_pos = (m.read_pos + count) & MIXER_RING_MASK;
    m.frames_needed -= count;
    m.frames_done -= count;
    for (AudioChannel* channel = m.channels; channel; channel = channel->next)
        channel->frames_done = MIXER_SubtractFloored(channel->frames_done, count);
}

void UseSilentTick()
{
    mixer_state.no_sound = true;
    mixer_state.tick_step = MIXER_NominalStep();
    PIC_AddTickListener(MIXER_TickSilent);
}

} // namespace

int16_t MIXER_ConvertSample(int32_t sum)
{
    return int16_t(std::clamp<int32_t>(sum >> MIXER_VOLUME_SHIFT, -32768, 32767));
}

uint32_t MIXER_NominalStep()
{
    return uint32_t(uint64_t(mixer_state.rate) * MIXER_FRACTION_ONE / 1000);
}

bool MIXER_SteeringOff()
{
    const uint32_t capturing
        = capture_active_flags.load(std::memory_order_relaxed) & (CAPTURE_WAVE | CAPTURE_VIDEO);
    return capturing != 0 || machine_fast_forward.load(std::memory_order_relaxed);
}

void MIXER_SetCaptureSink(MixerCaptureSink sink)
{
    capture_sink = sink ? sink : CAPTURE_WriteAudio;
}

void MIXER_Shutdown(Section* /*section*/) { }

void MIXER_Startup(Section* section)
{
    section->RegisterShutdown(MIXER_Shutdown, false);
    auto* properties = static_cast<Section_prop*>(section);
    const uint32_t rate = uint32_t(std::max(properties->ReadInt("rate"), 1));
    const bool nosound = properties->ReadBool("nosound");
    const uint32_t block_size = uint32_t(std::max(properties->ReadInt("blocksize"), 0));

    // A second start-up (tests) begins from nothing.
    PIC_RemoveTickListener(MIXER_TickLocked);
    PIC_RemoveTickListener(MIXER_TickSilent);
    MIXER_CloseHostAudio();
    FreeChannels();

    MixerState& m = mixer_state;
    m.read_pos = 0;
    m.frames_done = 0;
    std::memset(m.ring, 0, sizeof(m.ring));
    m.master_volume[0] = m.master_volume[1] = 1.0f;
    m.tick_remainder = 0;
    m.no_sound = false;
    m.rate = rate;
    m.block_size = block_size;

    bool start_playback = false;
    if (nosound) {
        CONSOLE_PrintLine("MIXER: No Sound Mode Selected.");
        UseSilentTick();
    } else {
        HostAudioFormat obtained;
        std::string error;
        if (!MIXER_OpenHostAudio({rate, block_size}, obtained, error)) {
            CONSOLE_PrintLine(
                "MIXER: Can't open audio: %s , running in nosound mode.", error.c_str());
            UseSilentTick();
        } else {
            if (obtained.rate != rate || obtained.block_size != block_size)
                CONSOLE_PrintLine("MIXER: Got different values from SDL: freq %d, blocksize %d",
                    int(obtained.rate), int(obtained.block_size));
            m.rate = std::max<uint32_t>(obtained.rate, 1);
            m.block_size = obtained.block_size;
            m.tick_step = MIXER_NominalStep();
            PIC_AddTickListener(MIXER_TickLocked);
            start_playback = true;
        }
    }

    m.hold_keep = int64_t(MIXER_SettleFactor(double(std::max<uint32_t>(m.rate, 1))) * 65536.0);
    const int32_t prebuffer_ms = std::clamp(properties->ReadInt("prebuffer"), 0, 100);
    m.prebuffer_frames = uint64_t(m.rate) * uint64_t(prebuffer_ms) / 1000;
    m.frames_needed = m.prebuffer_frames + 1;
    m.max_frames = std::min<uint64_t>(
        2 * uint64_t(m.block_size) + 2 * m.prebuffer_frames, MIXER_MAX_BUFFERED_FRAMES);
    // Only now, with every count in place, may the callback run.
    if (start_playback)
        MIXER_StartHostAudio();
    PROGRAMS_MakeFile("MIXER.COM", MIXER_MakeProgram);
}

void MIXER_SumChannels(uint64_t target)
{
    MixerState& m = mixer_state;
    for (AudioChannel* channel = m.channels; channel; channel = channel->next)
        channel->PullFrames(target);

    const uint32_t capturing
        = capture_active_flags.load(std::memory_order_relaxed) & (CAPTURE_WAVE | CAPTURE_VIDEO);
    if (capturing) {
        int16_t frames[MIXER_CAPTURE_FRAMES * 2];
        const uint32_t count = uint32_t(
            std::min<uint64_t>(MIXER_SubtractFloored(target, m.frames_done), MIXER_CAPTURE_FRAMES));
        const uint64_t start = m.read_pos + m.frames_done;
        for (uint32_t i = 0; i < count; ++i) {
            const MixerFrame& frame = m.ring[(start + i) & MIXER_RING_MASK];
            frames[2 * i] = MIXER_ConvertSample(frame.left);
            frames[2 * i + 1] = MIXER_ConvertSample(frame.right);
        }
        capture_sink(m.rate, count, frames);
    }
    if (MIXER_SteeringOff())
        m.tick_step = MIXER_NominalStep();
    m.frames_done = target;
}

void MIXER_TickLocked()
{
    MixerAudioLock lock;
    MixerState& m = mixer_state;
    // The host took nothing for so long (fast-forward, a device that stalls,
    // a machine running ahead of it) that this tick would write over frames
    // it has not played: the oldest go, as the callback's cut-back would
    // drop them, so that what is mixed from now on (and captured) stays
    // whole.
    if (m.frames_needed >= MIXER_MAX_BUFFERED_FRAMES)
        DropOldest(m.frames_done - std::min(m.frames_done, 2 * m.prebuffer_frames));
    MIXER_SumChannels(m.frames_needed);
    m.frames_needed += TakeTickFrames();
}

void MIXER_TickSilent()
{
    MixerState& m = mixer_state;
    MIXER_SumChannels(m.frames_needed);
    // Everything owed was produced and is consumed now: the next tick owes
    // its own frames.
    DropOldest(m.frames_needed);
    m.frames_needed = TakeTickFrames();
}
