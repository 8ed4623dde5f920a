// Mixer channels: the list, volumes and rates, enabling and catching up, and
// the feeds that resample a device's samples into the ring.
//
// A feed walks the ring from the channel's frames_done on. The position is a
// 14-bit fraction between the last and the next input sample; each output
// frame adds the rate step to it, and each whole sample it passes takes the
// next input frame. A feed returns only when it needs a sample it was not
// given, so it writes as many frames as its input covers, and with
// interpolation off every frame holds the older sample: the last input frame
// of one feed is written by the next.
//
// Sums and volume products wrap as unsigned 32-bit numbers: a loud channel
// can overflow a sum (and the conversion then clips wrongly), but it never
// makes the arithmetic undefined.
#include "sound/mixer_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "config/fatal_error.h"
#include "frontend/console.h"
#include "machine/pic_events.h"
#include "sound/host_audio.h"
#include "sound/mixer.h"

namespace {

// One input frame covers at most 128 output frames, whatever the rates: a
// step of 0 would never take a sample and never return.
constexpr uint64_t MIN_RATE_STEP = 128;

uint64_t RateStep(uint64_t rate)
{
    const uint64_t mixer_rate = std::max<uint32_t>(mixer_state.rate, 1);
    return std::max(MIN_RATE_STEP, rate * MIXER_FRACTION_ONE / mixer_rate);
}

int32_t SaturatedVolume(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

void AddToSum(int32_t& sum, int32_t volume, int64_t value)
{
    sum = int32_t(uint32_t(sum) + uint32_t(volume) * uint32_t(value));
}

// The feed loop. Read(i, left, right) converts input frame i; mono feeds
// leave right alone and add the left value to both sides.
template <bool STEREO, bool INTERPOLATE, typename Read>
void FeedLoop(AudioChannel& channel, uint64_t count, Read read)
{
    MixerFrame* ring = mixer_state.ring;
    uint64_t index = (mixer_state.read_pos + channel.frames_done) & MIXER_RING_MASK;
    uint64_t position = channel.position;
    int64_t last_left = channel.last_left, last_right = channel.last_right;
    int64_t next_left = channel.next_left, next_right = channel.next_right;
    const uint64_t step = channel.rate_step;
    const int32_t volume_left = channel.effective_left;
    const int32_t volume_right = channel.effective_right;
    uint64_t taken = 0;
    uint64_t written = 0;
    for (;;) {
        while (position >= MIXER_FRACTION_ONE) {
            if (taken == count)
                goto fed;
            position -= MIXER_FRACTION_ONE;
            last_left = next_left;
            if (STEREO)
                last_right = next_right;
            read(taken++, next_left, next_right);
        }
        int64_t left = last_left;
        int64_t right = STEREO ? last_right : last_left;
        if (INTERPOLATE) {
            const int64_t fraction = int64_t(position);
            left = last_left + (((next_left - last_left) * fraction) >> MIXER_FRACTION_BITS);
            right = STEREO
                ? last_right + (((next_right - last_right) * fraction) >> MIXER_FRACTION_BITS)
                : left;
        }
        AddToSum(ring[index].left, volume_left, left);
        AddToSum(ring[index].right, volume_right, right);
        position += step;
        index = (index + 1) & MIXER_RING_MASK;
        ++written;
    }
fed:
    channel.position = position;
    channel.last_left = last_left;
    channel.last_right = last_right;
    channel.next_left = next_left;
    channel.next_right = next_right;
    channel.frames_done += written;
}

template <bool STEREO, typename Read> void Feed(AudioChannel& channel, uint64_t count, Read read)
{
    if (channel.interpolate)
        FeedLoop<STEREO, true>(channel, count, read);
    else
        FeedLoop<STEREO, false>(channel, count, read);
}

// (v - 128) as a signed byte, on the 16-bit scale.
int64_t FromU8(uint8_t v)
{
    return int64_t(int8_t(v ^ 0x80)) * 256;
}

} // namespace

AudioChannel* MIXER_CreateChannel(MixerHandlerFn handler, uint64_t rate, const char* name)
{
    auto* channel = new AudioChannel;
    channel->handler = handler;
    channel->name = name;
    channel->rate_step = RateStep(rate);
    channel->ApplyVolume();
    MixerAudioLock lock;
    channel->next = mixer_state.channels;
    mixer_state.channels = channel;
    return channel;
}

AudioChannel* MIXER_LookupChannel(const char* name)
{
    for (AudioChannel* channel = mixer_state.channels; channel; channel = channel->next) {
        if (strcasecmp(channel->name, name) == 0)
            return channel;
    }
    return nullptr;
}

void MIXER_RemoveChannel(AudioChannel* channel)
{
    if (!channel)
        return;
    bool found = false;
    {
        MixerAudioLock lock;
        for (AudioChannel** link = &mixer_state.channels; *link; link = &(*link)->next) {
            if (*link == channel) {
                *link = channel->next;
                found = true;
                break;
            }
        }
    }
    if (found)
        delete channel;
}

void AudioChannel::SetLevels(float left, float right)
{
    volume_left = left;
    volume_right = right;
    ApplyVolume();
}

void AudioChannel::SetGain(float new_gain)
{
    gain = new_gain;
    ApplyVolume();
}

void AudioChannel::ApplyVolume()
{
    const float unity = float(MIXER_UNITY_VOLUME);
    effective_left = SaturatedVolume(volume_left * unity * gain * mixer_state.master_volume[0]);
    effective_right = SaturatedVolume(volume_right * unity * gain * mixer_state.master_volume[1]);
}

void AudioChannel::SetRate(uint64_t rate)
{
    rate_step = RateStep(rate);
    interpolate = rate != mixer_state.rate;
}

void AudioChannel::SetEnabled(bool on)
{
    if (on == enabled)
        return;
    if (!on) {
        enabled = false;
        return;
    }
    MixerAudioLock lock;
    enabled = true;
    position = 0;
    frames_done = std::max(frames_done, mixer_state.frames_done);
}

void AudioChannel::PullFrames(uint64_t target)
{
    frames_needed = target;
    while (enabled && frames_done < frames_needed) {
        const uint64_t before = frames_done;
        handler(frames_needed - frames_done);
        // A handler that produced nothing would be asked for ever.
        if (frames_done == before)
            break;
    }
}

void AudioChannel::CatchUp()
{
    MixerAudioLock lock;
    const MixerState& m = mixer_state;
    if (!enabled || frames_done < m.frames_done)
        return;
    // The executed part of this tick's frames, counted from the frames every
    // channel already has. What is owed beyond one tick's frames (the whole
    // prebuffer in the first tick) is owed before now, not spread over the
    // tick.
    const uint64_t owed = m.frames_needed - m.frames_done;
    const uint64_t tick_frames
        = (uint64_t(m.tick_step) + MIXER_FRACTION_ONE - 1) >> MIXER_FRACTION_BITS;
    const uint64_t tick = std::min(owed, tick_frames);
    PullFrames(m.frames_done + (owed - tick) + uint64_t(PIC_TickFraction() * float(tick)));
}

void AudioChannel::FillSilence()
{
    if (frames_done >= frames_needed)
        return;
    frames_done = frames_needed;
    next_left = next_right = 0;
    position = MIXER_FRACTION_ONE;
}

void AudioChannel::FillHeld()
{
    if (frames_done >= frames_needed)
        return;
    const uint64_t frames = frames_needed - frames_done;
    uint64_t index = (mixer_state.read_pos + frames_done) & MIXER_RING_MASK;
    frames_done = frames_needed;
    position = MIXER_FRACTION_ONE;
    if (next_left == 0 && next_right == 0) {
        last_left = last_right = 0;
        return;
    }
    // The products with the fraction kept per frame truncate toward 0, so
    // the level reaches 0 exactly.
    const int64_t keep = mixer_state.hold_keep;
    int64_t left = next_left, right = next_right;
    for (uint64_t i = 0; i < frames && (left || right); ++i) {
        AddToSum(mixer_state.ring[index].left, effective_left, left);
        AddToSum(mixer_state.ring[index].right, effective_right, right);
        index = (index + 1) & MIXER_RING_MASK;
        left = left * keep / 65536;
        right = right * keep / 65536;
    }
    last_left = next_left = left;
    last_right = next_right = right;
}

void AudioChannel::FeedMonoU8(uint64_t count, const uint8_t* data)
{
    Feed<false>(*this, count, [data](uint64_t i, int64_t& l, int64_t&) { l = FromU8(data[i]); });
}

void AudioChannel::FeedStereoU8(uint64_t count, const uint8_t* data)
{
    Feed<true>(*this, count, [data](uint64_t i, int64_t& l, int64_t& r) {
        l = FromU8(data[2 * i]);
        r = FromU8(data[2 * i + 1]);
    });
}

void AudioChannel::FeedMonoS8(uint64_t count, const int8_t* data)
{
    Feed<false>(*this, count, [data](uint64_t i, int64_t& l, int64_t&) { l = data[i] * 256; });
}

void AudioChannel::FeedStereoS8(uint64_t count, const int8_t* data)
{
    Feed<true>(*this, count, [data](uint64_t i, int64_t& l, int64_t& r) {
        l = data[2 * i] * 256;
        r = data[2 * i + 1] * 256;
    });
}

void AudioChannel::FeedMonoS16(uint64_t count, const int16_t* data)
{
    Feed<false>(*this, count, [data](uint64_t i, int64_t& l, int64_t&) { l = data[i]; });
}

void AudioChannel::FeedStereoS16(uint64_t count, const int16_t* data)
{
    Feed<true>(*this, count, [data](uint64_t i, int64_t& l, int64_t& r) {
        l = data[2 * i];
        r = data[2 * i + 1];
    });
}

void AudioChannel::FeedMonoU16(uint64_t count, const uint16_t* data)
{
    Feed<false>(
        *this, count, [data](uint64_t i, int64_t& l, int64_t&) { l = int64_t(data[i]) - 32768; });
}

void AudioChannel::FeedStereoU16(uint64_t count, const uint16_t* data)
{
    Feed<true>(*this, count, [data](uint64_t i, int64_t& l, int64_t& r) {
        l = int64_t(data[2 * i]) - 32768;
        r = int64_t(data[2 * i + 1]) - 32768;
    });
}

void AudioChannel::FeedMonoS32(uint64_t count, const int32_t* data)
{
    Feed<false>(*this, count, [data](uint64_t i, int64_t& l, int64_t&) { l = data[i]; });
}

void AudioChannel::FeedStereoS32(uint64_t count, const int32_t* data)
{
    Feed<true>(*this, count, [data](uint64_t i, int64_t& l, int64_t& r) {
        l = data[2 * i];
        r = data[2 * i + 1];
    });
}

void AudioChannel::AddResampledMono16(uint64_t count, const int16_t* samples)
{
    if (frames_done >= frames_needed) {
        CONSOLE_PrintLine("Can't add, buffer full");
        return;
    }
    const uint64_t frames = frames_needed - frames_done;
    const uint64_t step = count * MIXER_FRACTION_ONE / frames;
    uint64_t index = (mixer_state.read_pos + frames_done) & MIXER_RING_MASK;
    frames_done = frames_needed;

    // Each gap between two output frames moves step / 16384 samples on, so
    // the walk ends at sample count - 1 at most. No samples: the level holds.
    int64_t previous = last_left;
    int64_t current = count ? samples[0] : previous;
    uint64_t taken = 1;
    uint64_t accumulator = 0;
    for (uint64_t frame = 0; frame < frames; ++frame) {
        if (frame) {
            accumulator += step;
            while (accumulator >= MIXER_FRACTION_ONE) {
                accumulator -= MIXER_FRACTION_ONE;
                last_left = previous = current;
                current = taken < count ? samples[taken] : current;
                ++taken;
            }
        }
        const int64_t value
            = previous + (((current - previous) * int64_t(accumulator)) >> MIXER_FRACTION_BITS);
        AddToSum(mixer_state.ring[index].left, effective_left, value);
        AddToSum(mixer_state.ring[index].right, effective_right, value);
        index = (index + 1) & MIXER_RING_MASK;
    }
    // The newest sample is what a hold keeps and a feed goes on from.
    next_left = next_right = current;
    position = MIXER_FRACTION_ONE;
}

AudioChannel* AudioChannelOwner::Attach(MixerHandlerFn handler, uint64_t rate, const char* text)
{
    if (installed)
        UTIL_FatalError("already added mixer channel.");
    if (std::strlen(text) >= sizeof(name))
        UTIL_FatalError("Too long mixer channel name");
    std::strcpy(name, text);
    installed = true;
    return MIXER_CreateChannel(handler, rate, text);
}

void AudioChannelOwner::Detach()
{
    if (installed)
        MIXER_RemoveChannel(MIXER_LookupChannel(name));
}
