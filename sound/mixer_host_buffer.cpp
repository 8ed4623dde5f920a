// The host audio callback: hands need frames of the ring to the host as
// signed 16-bit stereo and steers the production rate (tick_step) so that
// about prebuffer_frames stay buffered beyond what the host takes.
//
//   A1  too few frames (more than need / 128 missing): nothing is written, the
//       host plays the silence it put into its buffer.
//   A2  a few frames missing: what there is is stretched over the buffer and
//       production speeds up by prebuffer frames per second.
//   B1  enough, less than the prebuffer beyond it, steering off: one to three
//       frames fewer than asked are stretched over the buffer.
//   B2  the same with steering on: need frames one to one, and production
//       speeds up by three times the shortfall.
//   B3  more than the prebuffer beyond it: need frames one to one, production
//       slows down by a fifth or an eighth of the excess.
//   C   at or above max_frames: everything above twice the prebuffer is
//       dropped at once.
//
// Runs on the host's audio thread with the audio lock held: everything it
// touches but the two flags of MIXER_SteeringOff is changed elsewhere only
// under the same lock.
#include <algorithm>

#include "sound/mixer.h"
#include "sound/mixer_channel.h"

namespace {

uint32_t StepFor(uint64_t frames_per_second)
{
    return uint32_t(frames_per_second * MIXER_FRACTION_ONE / 1000);
}

void WriteFrame(int16_t* out, uint64_t index, const MixerFrame& frame)
{
    out[2 * index] = MIXER_ConvertSample(frame.left);
    out[2 * index + 1] = MIXER_ConvertSample(frame.right);
}

} // namespace

void MIXER_FillHostBuffer(void* /*user_data*/, uint8_t* buffer, int length)
{
    if (length < 4)
        return;
    MixerState& m = mixer_state;
    const uint64_t need = uint64_t(length) / 4;
    const uint64_t done = m.frames_done;
    const uint64_t pre = m.prebuffer_frames;
    const bool steering_off = MIXER_SteeringOff();

    uint64_t consumed = need;
    uint64_t read_step = MIXER_FRACTION_ONE;
    uint64_t done_after = 0;
    if (done < need) {
        if (need - done > uint64_t(length) / 512)
            return;      // A1
        consumed = done; // A2
        read_step = done * MIXER_FRACTION_ONE / need;
        done_after = 0;
        m.tick_step = StepFor(m.rate + pre);
    } else if (done < m.max_frames) {
        const uint64_t surplus = done - need;
        if (surplus < pre && steering_off) {
            // B1. Very small buffers cannot give up three frames.
            consumed = MIXER_SubtractFloored(need, 1 + 2 * (pre - surplus) / pre);
            read_step = consumed * MIXER_FRACTION_ONE / need;
            done_after = done - consumed;
        } else if (surplus < pre) {
            done_after = surplus; // B2
            const uint64_t wanted = std::max(m.frames_needed - need, pre);
            m.tick_step = StepFor(m.rate + 3 * (wanted - surplus));
        } else {
            done_after = surplus; // B3
            const uint64_t excess = std::min(2 * pre, surplus - pre);
            if (excess > (pre >> 1))
                m.tick_step = StepFor(m.rate - excess / 5);
            else if (excess > (pre >> 4))
                m.tick_step = StepFor(m.rate - excess / 8);
            else
                m.tick_step = MIXER_NominalStep();
        }
    } else {
        // C. Twice a prebuffer larger than the ring (a device rate far above
        // the usual ones) keeps what the ring holds.
        const uint64_t kept = std::min<uint64_t>(2 * pre, MIXER_RING_FRAMES);
        consumed = MIXER_SubtractFloored(done, kept);
        read_step = MIXER_SubtractFloored(std::min<uint64_t>(done, MIXER_RING_FRAMES), kept)
            * MIXER_FRACTION_ONE / need;
        done_after = done - consumed;
        m.tick_step = StepFor(MIXER_SubtractFloored(m.rate, pre / 5));
    }

    m.frames_needed -= consumed;
    m.frames_done = done_after;
    for (AudioChannel* channel = m.channels; channel; channel = channel->next)
        channel->frames_done = MIXER_SubtractFloored(channel->frames_done, consumed);
    if (steering_off)
        m.tick_step = MIXER_NominalStep();
    const uint64_t origin = m.read_pos;
    m.read_pos = (m.read_pos + consumed) & MIXER_RING_MASK;

    auto* out = reinterpret_cast<int16_t*>(buffer);
    if (consumed == need) {
        for (uint64_t i = 0; i < need; ++i) {
            MixerFrame& frame = m.ring[(origin + i) & MIXER_RING_MASK];
            WriteFrame(out, i, frame);
            frame = MixerFrame {0, 0};
        }
        return;
    }
    // Below 16384 the step repeats frames, above it skips some.
    for (uint64_t i = 0; i < need; ++i)
        WriteFrame(
            out, i, m.ring[(origin + ((i * read_step) >> MIXER_FRACTION_BITS)) & MIXER_RING_MASK]);
    const uint64_t cleared = std::min<uint64_t>(consumed, MIXER_RING_FRAMES);
    for (uint64_t i = 0; i < cleared; ++i)
        m.ring[(origin + i) & MIXER_RING_MASK] = MixerFrame {0, 0};
}
