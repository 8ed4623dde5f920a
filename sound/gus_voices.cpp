// GF1 synthesis: each active voice steps through sample memory with a 9-bit
// fractional address, forward or backward, looping or bidirectional, and is
// scaled by a logarithmic volume that ramps between two limits, split into left
// and right by a 16-position pan. Register layout and control bits follow the
// UltraSound Software Development Kit's GF1 register map; the volume curve
// (4096 steps, about 0.0235 dB each) is the card's.
//
// Not emulated: the GF1 mixes at its own rate, set by the number of active
// voices; here the voices are rendered at the configured rate with each step
// and ramp increment scaled to it.
#include <algorithm>
#include <cmath>

#include "machine/pic.h"
#include "sound/gus_state.h"
#include "sound/mixer_channel.h"

uint8_t gus_memory[GUS_MEMORY_SIZE];
uint16_t gus_vol_table[4096];
int32_t gus_pan_table[16];

namespace {

constexpr uint32_t ADDRESS_MASK = GUS_MEMORY_SIZE - 1;
constexpr uint32_t FRACTION_MASK = 0x1FF;
constexpr uint32_t INTERPOLATE_BELOW = 512; // steps of less than one sample per frame

// The accumulator and the block fed to the channel; fixed, so that rendering
// never allocates.
int64_t render_sums[2 * GUS_RENDER_FRAMES];
int32_t render_out[2 * GUS_RENDER_FRAMES];

// A 16-bit voice's sample A: bits 19-18 pick a 256 KB bank, the low 17 bits
// count words within it.
inline uint32_t WordAddress(uint32_t sample)
{
    return (sample & 0xC0000) | ((sample << 1) & 0x3FFFE);
}

template <bool SIXTEEN> inline int32_t FetchSample(uint32_t sample)
{
    sample &= ADDRESS_MASK;
    if constexpr (SIXTEEN) {
        const uint32_t at = WordAddress(sample);
        return int16_t(uint16_t(gus_memory[at] | gus_memory[at + 1] << 8));
    } else {
        return int8_t(gus_memory[sample]) * 256;
    }
}

// Moves a wave address or a volume one step on, and at the boundary (tested
// on the value after the step, so reaching it exactly counts) raises the
// interrupt, then loops, bounces or stops unless `rollover`, with the
// overshoot carried into the loop.
template <typename T>
inline void StepCounter(T& value, T step, T start, T end, uint8_t& control_field, bool rollover,
    uint32_t irq_bit, uint32_t& irqs)
{
    uint8_t control = control_field;
    int32_t overshoot;
    if (control & GUS_CTRL_DECREASING) {
        value -= step;
        overshoot = int32_t(start - value);
    } else {
        value += step;
        overshoot = int32_t(value - end);
    }
    if (overshoot < 0)
        return;
    if (control & GUS_CTRL_IRQ)
        irqs |= irq_bit;
    if (rollover)
        return; // the address runs on; only the interrupt marks the boundary
    if (control & GUS_CTRL_LOOP) {
        if (control & GUS_CTRL_BIDIRECTIONAL)
            control ^= GUS_CTRL_DECREASING;
        value = (control & GUS_CTRL_DECREASING) ? end - T(overshoot) : start + T(overshoot);
    } else {
        control |= GUS_CTRL_STOPPED;
        value = (control & GUS_CTRL_DECREASING) ? start : end;
    }
    control_field = control;
}

// Rollover mode (ramp control bit 2) applies to the wave only.
inline void StepWave(GusVoice& voice, uint32_t& wave_irqs)
{
    StepCounter<uint32_t>(voice.wave_address, uint32_t(voice.wave_step), voice.wave_start,
        voice.wave_end, voice.wave_control, (voice.ramp_control & GUS_RAMP_ROLLOVER) != 0,
        voice.irq_bit, wave_irqs);
}

inline void StepRamp(GusVoice& voice, uint32_t& ramp_irqs)
{
    StepCounter<int32_t>(voice.volume, voice.ramp_increment, voice.ramp_start, voice.ramp_end,
        voice.ramp_control, false, voice.irq_bit, ramp_irqs);
    GUS_UpdateVolumeFactors(voice);
}

template <bool SIXTEEN, bool INTERPOLATE>
void RenderVoice(GusVoice& voice, uint32_t frames, uint32_t& wave_irqs, uint32_t& ramp_irqs)
{
    int64_t* sums = render_sums;
    for (uint32_t i = 0; i < frames; ++i, sums += 2) {
        const uint32_t address = voice.wave_address;
        const uint32_t sample = address >> 9;
        int32_t value = FetchSample<SIXTEEN>(sample);
        if constexpr (INTERPOLATE) {
            const int32_t next = FetchSample<SIXTEEN>(sample + 1);
            value += ((next - value) * int32_t(address & FRACTION_MASK)) >> 9;
        }
        sums[0] += int64_t(value) * voice.factor_left;
        sums[1] += int64_t(value) * voice.factor_right;
        if ((voice.wave_control & (GUS_CTRL_STOPPED | GUS_CTRL_STOP)) == 0)
            StepWave(voice, wave_irqs);
        if ((voice.ramp_control & (GUS_CTRL_STOPPED | GUS_CTRL_STOP)) == 0)
            StepRamp(voice, ramp_irqs);
    }
}

using VoiceRenderer = void (*)(GusVoice&, uint32_t, uint32_t&, uint32_t&);
// By [16-bit data][interpolated].
constexpr VoiceRenderer VOICE_RENDERERS[2][2] = {
    {RenderVoice<false, false>, RenderVoice<false, true>},
    {RenderVoice<true, false>, RenderVoice<true, true>},
};

void RenderBlock(uint32_t frames)
{
    std::fill(render_sums, render_sums + 2 * frames, 0);
    uint32_t wave_irqs = 0;
    uint32_t ramp_irqs = 0;
    const uint32_t count = std::min<uint32_t>(gus_state.active_voices, GUS_VOICE_COUNT);
    for (uint32_t v = 0; gus_voices && v < count; ++v) {
        GusVoice& voice = gus_voices[v];
        if (voice.wave_control & voice.ramp_control & (GUS_CTRL_STOPPED | GUS_CTRL_STOP))
            continue;
        const bool sixteen = (voice.wave_control & GUS_WAVE_16BIT) != 0;
        const bool interpolate = voice.wave_step < int32_t(INTERPOLATE_BELOW);
        VOICE_RENDERERS[sixteen][interpolate](voice, frames, wave_irqs, ramp_irqs);
    }
    for (uint32_t i = 0; i < 2 * frames; ++i)
        render_out[i] = int32_t(render_sums[i] >> 14);
    if (gus_state.channel)
        gus_state.channel->FeedStereoS32(frames, render_out);
    gus_state.wave_irq_mask |= wave_irqs;
    gus_state.ramp_irq_mask |= ramp_irqs;
    GUS_UpdateIrq();
}

} // namespace

void GUS_BuildTables()
{
    // 4095 is unity (8192); each step down divides by 1.002709201, 96.2 dB in all.
    double factor = 8192.0;
    for (int i = 4095; i >= 0; --i) {
        gus_vol_table[i] = uint16_t(factor);
        factor /= 1.002709201;
    }
    // Attenuations in volume units (1024 per table step): position 15 of the
    // register is full left (none), 0 silences the side.
    gus_pan_table[0] = 0x3FFC00;
    for (int i = 1; i < 16; ++i)
        gus_pan_table[i] = int32_t(0.5 - std::log2(double(i) / 15.0) * 131072.0);
}

void GUS_UpdateWaveStep(GusVoice& voice)
{
    const double rate = double(std::max<uint32_t>(gus_state.output_rate, 1));
    voice.wave_step = int32_t(double(voice.frequency >> 1) * 0.001953125
        * double(gus_state.base_frequency) / rate * 512.0);
}

void GUS_UpdateRampIncrement(GusVoice& voice)
{
    const double rate = double(std::max<uint32_t>(gus_state.output_rate, 1));
    const double divisor = double(1u << (3 * (voice.ramp_rate >> 6)));
    voice.ramp_increment = int32_t(double(voice.ramp_rate & 0x3F) / divisor
        * double(gus_state.base_frequency) / rate * 1024.0);
}

void GUS_UpdateVolumeFactors(GusVoice& voice)
{
    const auto factor = [&](int32_t attenuation) {
        const int32_t index = std::max(0, voice.volume - attenuation) >> 10;
        return int32_t(gus_vol_table[std::min(index, 4095)]);
    };
    voice.factor_left = factor(voice.pan_left);
    voice.factor_right = factor(voice.pan_right);
}

void GUS_RenderChannel(uint64_t frames)
{
    while (frames) {
        const uint32_t block = uint32_t(std::min<uint64_t>(frames, GUS_RENDER_FRAMES));
        RenderBlock(block);
        frames -= block;
    }
}

void GUS_UpdateIrq()
{
    GusState& s = gus_state;
    s.irq_status &= uint8_t(~(GUS_IRQ_WAVE | GUS_IRQ_RAMP));
    const uint32_t pending = (s.ramp_irq_mask | s.wave_irq_mask) & s.active_mask;
    if (!pending)
        return; // the line stays as it is
    if (s.ramp_irq_mask)
        s.irq_status |= GUS_IRQ_RAMP;
    if (s.wave_irq_mask)
        s.irq_status |= GUS_IRQ_WAVE;
    if (s.mix_control & GUS_MIX_IRQ_ENABLE)
        PIC_RaiseIrq(s.irq1);
    // Onward from the current IRQ voice to the first one with a bit pending.
    const uint32_t count = std::max<uint32_t>(s.active_voices, 1);
    uint32_t voice = s.irq_voice < count ? s.irq_voice : 0;
    for (uint32_t tried = 0; tried < count && !(pending & (1u << voice)); ++tried)
        voice = voice + 1 < count ? voice + 1 : 0;
    s.irq_voice = uint8_t(voice);
}
