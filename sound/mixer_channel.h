// sound/mixer_channel.h -- one sound source of the machine as the mixer sees
// it: a handler that the mixer asks for the frames it owes, a rate converted
// to the mixer's by a 14-bit fixed-point step, volumes, and the feeds through
// which the handler adds samples of any common format into the mixer's ring.
// AudioChannelOwner is the member by which a device creates its channel and
// removes it again when the device goes.
#pragma once

#include <cmath>
#include <cstdint>

// An output nothing drives settles toward 0 with this time constant, as an
// AC-coupled output does (a DAC between blocks, a speaker cone at rest).
constexpr double MIXER_HOLD_SETTLE_MS = 20.0;

// The fraction of such a level that is left after one frame at `rate` Hz.
inline double MIXER_SettleFactor(double rate)
{
    return std::exp(-1000.0 / (MIXER_HOLD_SETTLE_MS * rate));
}

// A channel handler: produce this many frames now, through the channel's
// feeds (or FillSilence). It may disable its channel.
using MixerHandlerFn = void (*)(uint64_t frames);

class AudioChannel {
public:
    void SetLevels(float left, float right);
    void SetGain(float gain);
    // Recomputes the effective volumes (after a master-volume change).
    void ApplyVolume();
    // Samples at this rate from now on; interpolated when it differs from the
    // mixer's rate. The only operation that turns interpolation on.
    void SetRate(uint64_t rate);

    // Enabling starts the channel afresh and lifts it to the mixer's frames
    // done, so that a channel that slept does not owe what it missed.
    void SetEnabled(bool on);
    // Sets frames_needed to target and asks the handler for what is owed.
    void PullFrames(uint64_t target);
    // Produces the frames up to the executed part of the current tick, before
    // a device changes what its channel sounds like in mid-tick.
    void CatchUp();
    // What is owed stays silent in the ring; the next sample is 0.
    void FillSilence();
    // What is owed holds the newest sample and lets it settle toward 0 with a
    // time constant of MIXER_HOLD_SETTLE_MS, as the AC-coupled output of a
    // DAC that keeps its last level does: a device that stops feeding
    // neither steps to centre (a click) nor leaves a DC offset behind.
    void FillHeld();

    // count input frames of the member's format, resampled by the rate step,
    // at the effective volumes. Stereo data is left first.
    void FeedMonoU8(uint64_t count, const uint8_t* data);
    void FeedStereoU8(uint64_t count, const uint8_t* data);
    void FeedMonoS8(uint64_t count, const int8_t* data);
    void FeedStereoS8(uint64_t count, const int8_t* data);
    void FeedMonoS16(uint64_t count, const int16_t* data);
    void FeedStereoS16(uint64_t count, const int16_t* data);
    void FeedMonoU16(uint64_t count, const uint16_t* data);
    void FeedStereoU16(uint64_t count, const uint16_t* data);
    void FeedMonoS32(uint64_t count, const int32_t* data); // already on the 16-bit scale
    void FeedStereoS32(uint64_t count, const int32_t* data);
    // Spreads exactly count samples over the frames the channel still owes in
    // this tick, always interpolating.
    void AddResampledMono16(uint64_t count, const int16_t* samples);

    MixerHandlerFn handler = nullptr;
    float volume_left = 1.0f;
    float volume_right = 1.0f;
    float gain = 1.0f; // the device's own factor on top of the volumes
    // volume x 8192 x gain x master volume, truncated; 8192 is unity.
    int32_t effective_left = 0;
    int32_t effective_right = 0;
    uint64_t rate_step = 0; // channel rate x 16384 / mixer rate
    // 14-bit fraction of the way from the last to the next sample; 16384 and
    // more: the next input sample is due.
    uint64_t position = 0;
    uint64_t frames_done = 0;   // already in the ring, counted from the mixer's read_pos
    uint64_t frames_needed = 0; // wanted by the mixer, counted the same way
    int64_t last_left = 0;      // the older of the two samples interpolated
    int64_t last_right = 0;
    int64_t next_left = 0; // the newer one
    int64_t next_right = 0;
    const char* name = nullptr; // the creator's text, not copied
    bool interpolate = false;
    bool enabled = false;
    AudioChannel* next = nullptr;
};

// A new channel at the head of the mixer's list: disabled, not interpolating,
// volumes 1.0. The name must stay valid for the channel's life.
AudioChannel* MIXER_CreateChannel(MixerHandlerFn handler, uint64_t rate, const char* name);
// The first channel in list order whose name equals name ignoring case; null
// when none.
AudioChannel* MIXER_LookupChannel(const char* name);
// Unlinks and frees the channel; nothing when it is null or not in the list.
void MIXER_RemoveChannel(AudioChannel* channel);

class AudioChannelOwner {
public:
    AudioChannelOwner() = default;
    ~AudioChannelOwner() { Detach(); }
    AudioChannelOwner(const AudioChannelOwner&) = delete;
    AudioChannelOwner& operator=(const AudioChannelOwner&) = delete;

    // Creates the channel. Fatal when the owner was attached before (even
    // after Detach) or when the name has 32 or more characters.
    AudioChannel* Attach(MixerHandlerFn handler, uint64_t rate, const char* name);
    // Removes the channel of the stored name, when attached.
    void Detach();

    bool installed = false;
    char name[32] = {};
};
