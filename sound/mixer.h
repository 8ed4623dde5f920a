// sound/mixer.h -- the mixer: every sound device adds its samples into one
// ring of 32-bit stereo sums, once per emulated millisecond; the host's audio
// callback takes the finished frames as signed 16-bit stereo and steers the
// production rate so that the configured prebuffer stays buffered. Without a
// host audio device (no-sound mode) the devices still run and their output is
// discarded tick by tick, after capture has seen it.
#pragma once

#include <cstdint>

class AudioChannel;
class Program;
class Section;

// The ring; indices are taken modulo its size.
constexpr uint32_t MIXER_RING_FRAMES = 16384;
constexpr uint32_t MIXER_RING_MASK = MIXER_RING_FRAMES - 1;
// Frame counts per tick, rate steps and read steps carry a 14-bit fraction.
constexpr uint32_t MIXER_FRACTION_BITS = 14;
constexpr uint64_t MIXER_FRACTION_ONE = uint64_t(1) << MIXER_FRACTION_BITS;
// An effective volume of 8192 is unity gain; ring sums are shifted back by 13.
constexpr int32_t MIXER_UNITY_VOLUME = 8192;
constexpr uint32_t MIXER_VOLUME_SHIFT = 13;
// Buffered frames above which the callback cuts back, whatever the block and
// prebuffer sizes: the ring less 256 frames, so that what the channels write
// between two callbacks does not run over frames not yet played.
constexpr uint64_t MIXER_MAX_BUFFERED_FRAMES = MIXER_RING_FRAMES - 256;
// Frames handed to capture at most per tick.
constexpr uint32_t MIXER_CAPTURE_FRAMES = 1024;
constexpr uint32_t MIXER_TEMP_BUFFER_BYTES = 16384;

struct MixerFrame {
    int32_t left;
    int32_t right;
};

struct MixerState {
    MixerFrame ring[MIXER_RING_FRAMES];
    uint64_t read_pos;         // ring index of the oldest frame not yet handed to the host
    uint64_t frames_done;      // frames from read_pos on that every channel has produced
    uint64_t frames_needed;    // frames from read_pos on that emulated time owes so far
    uint64_t prebuffer_frames; // kept buffered on top of what the host takes
    uint64_t max_frames;       // buffered amount from which the callback drops frames
    uint32_t tick_step;        // frames per 1 ms tick, 14-bit fraction: the steering value
    uint32_t tick_remainder;   // fraction carried from tick to tick
    float master_volume[2];    // left, right
    AudioChannel* channels;    // newest first
    bool no_sound;
    uint32_t rate;       // output frames per second
    uint32_t block_size; // host buffer in frames
    int64_t hold_keep;   // MIXER_SettleFactor of the rate, 16-bit fraction: what a held level keeps
};
extern MixerState mixer_state;

// Scratch space in which a device's channel handler builds a block of samples
// before feeding it; filled and fed within one handler call.
union MixerTempBuffer {
    uint8_t bytes[MIXER_TEMP_BUFFER_BYTES];
    int16_t samples16[MIXER_TEMP_BUFFER_BYTES / 2];
    int32_t samples32[MIXER_TEMP_BUFFER_BYTES / 4];
};
extern MixerTempBuffer mixer_temp_buffer;

// Init function of the "mixer" section: opens the host audio device (or falls
// back to no-sound mode) and registers the tick routine of the mode.
void MIXER_Startup(Section* section);
// The factory of MIXER.COM, which the start-up places on drive Z:.
void MIXER_MakeProgram(Program** out);
// Registered on the section; the mixer lives until the process ends.
void MIXER_Shutdown(Section* section);

// The tick routines; exactly one of them is a tick listener.
void MIXER_TickLocked(); // with sound: under the host audio lock
void MIXER_TickSilent(); // no-sound mode: produces and discards one tick
// Brings every channel up to target frames and hands the new frames to capture.
void MIXER_SumChannels(uint64_t target);

// The host audio callback (SDL's signature): fills length bytes of signed
// 16-bit stereo. Runs on the host's audio thread with the audio lock held.
void MIXER_FillHostBuffer(void* user_data, uint8_t* buffer, int length);

// A ring sum as an output sample: shifted back by 13, clamped to 16 bits.
int16_t MIXER_ConvertSample(int32_t sum);
// value - amount, or 0 when amount is larger: frame counts stop at 0.
inline uint64_t MIXER_SubtractFloored(uint64_t value, uint64_t amount)
{
    return value > amount ? value - amount : 0;
}
// rate x 16384 / 1000: the tick step at which the mixer produces exactly the
// output rate.
uint32_t MIXER_NominalStep();
// Steering is off while fast-forward or wave or video capture runs: the
// production rate then stays nominal. Safe on either thread.
bool MIXER_SteeringOff();

// Where the mixer hands each tick's frames while wave or video capture runs:
// CAPTURE_WriteAudio unless a test puts its own receiver in (null restores it).
using MixerCaptureSink = void (*)(uint32_t rate, uint32_t count, const int16_t* frames);
void MIXER_SetCaptureSink(MixerCaptureSink sink);
