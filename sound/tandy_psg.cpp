// The Tandy 1000 / PCjr tone generator, an SN76496 clocked at 3579545 Hz
// (TI SN76489/SN76496 data sheet): three tone voices of frequency
// clock / (32 x N) for a 10-bit N, a noise voice from a 15-bit shift register
// (white noise with taps at bits 0 and 1 as feedback 14002h here, periodic
// noise as 8000h), and a 4-bit attenuator per voice in steps of 2 dB, 15 off.
//
// Bytes written: a latch byte (bit 7 set) selects one of the eight registers
// in bits 4-6 and sets its low four bits; a data byte (bit 7 clear) sets bits
// 4-9 of a latched tone register. Noise control bits 0-1 select a shift rate
// of clock / 512, / 1024, / 2048, or tone 2's output; bit 2 white noise.
//
// The render counts time in 1/65536 of an output sample: each voice's counter
// runs down by 65536 per sample, and each sample is the time the voice's
// output spent high in it, weighted by its volume. The chip's output is
// unipolar (0 to full scale), as the real DC-coupled output is.
#include <algorithm>

#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "sound/tandy_sound.h"

TandyPsgState tandy_psg {};

namespace {

constexpr double PSG_CLOCK = 3579545.0;
constexpr int32_t SAMPLE_UNITS = 65536;
constexpr int32_t ZERO_TONE_PERIOD = 1022;
constexpr int32_t WHITE_NOISE_FEEDBACK = 0x14002;
constexpr int32_t PERIODIC_NOISE_FEEDBACK = 0x8000;
// The channel sleeps after 5 s without a write.
constexpr uint64_t IDLE_TICKS = 5000;
// Frames one render builds at once in the mixer's scratch area; also keeps
// frames x 65536 inside 32 bits.
constexpr uint64_t RENDER_PIECE = MIXER_TEMP_BUFFER_BYTES / 2;

void SetTonePeriod(int32_t voice)
{
    TandyPsgState& s = tandy_psg;
    const int32_t period = s.registers[2 * voice] * s.update_step;
    s.periods[voice] = period == 0 ? ZERO_TONE_PERIOD : period;
    // Noise rate 3 follows tone 2's output, which toggles every period.
    if (voice == 2 && (s.registers[6] & 3) == 3)
        s.periods[3] = 2 * s.periods[2];
}

void SetNoise()
{
    TandyPsgState& s = tandy_psg;
    s.noise_feedback = (s.registers[6] & 4) ? WHITE_NOISE_FEEDBACK : PERIODIC_NOISE_FEEDBACK;
    const int32_t rate = s.registers[6] & 3;
    s.periods[3] = rate == 3 ? 2 * s.periods[2] : s.update_step << (5 + rate);
}

int32_t RenderTone(int32_t voice)
{
    TandyPsgState& s = tandy_psg;
    int32_t& count = s.counts[voice];
    int32_t& output = s.outputs[voice];
    const int32_t period = s.periods[voice];
    int32_t high = 0;
    if (output)
        high += count;
    count -= SAMPLE_UNITS;
    while (count <= 0) {
        count += period;
        if (count > 0) {
            output ^= 1;
            if (output)
                high += period;
            break;
        }
        // Two edges inside one period: the output ends where it was.
        count += period;
        high += period;
    }
    if (output)
        high -= count;
    return high;
}

int32_t RenderNoise()
{
    TandyPsgState& s = tandy_psg;
    int32_t& count = s.counts[3];
    int32_t& output = s.outputs[3];
    int32_t high = 0;
    int32_t left = SAMPLE_UNITS;
    while (left > 0) {
        const int32_t step = std::min(count, left);
        if (output)
            high += count;
        count -= step;
        if (count <= 0) {
            if (s.noise_shift & 1)
                s.noise_shift ^= s.noise_feedback;
            s.noise_shift >>= 1;
            output = s.noise_shift & 1;
            count += s.periods[3];
            if (output)
                high += s.periods[3];
        }
        if (output)
            high -= count;
        left -= step;
    }
    return high;
}

void RenderPiece(uint64_t frames)
{
    TandyPsgState& s = tandy_psg;
    const int32_t span = int32_t(frames) * SAMPLE_UNITS;
    for (int32_t c = 0; c < 4; ++c) {
        if (s.volumes[c] == 0 && s.counts[c] <= span)
            s.counts[c] += span; // a silent voice skips ahead
    }
    int16_t* samples = mixer_temp_buffer.samples16;
    for (uint64_t i = 0; i < frames; ++i) {
        int64_t sum = 0;
        for (int32_t c = 0; c < 3; ++c)
            sum += int64_t(s.volumes[c]) * RenderTone(c);
        sum += int64_t(s.volumes[3]) * RenderNoise();
        samples[i] = int16_t(std::clamp<int64_t>(sum, 0, 0x7fff0000) >> 16);
    }
    if (s.channel)
        s.channel->FeedMonoS16(frames, samples);
}

} // namespace

void TANDYSOUND_ResetPsg(int32_t rate)
{
    TandyPsgState& s = tandy_psg;
    s.rate = rate;
    s.update_step = int32_t(double(rate) * 65536.0 * 16.0 / PSG_CLOCK);
    // 2 dB per step: each entry is the one before divided by 10^(2/20).
    double level = 11176.406058624;
    for (int32_t i = 0; i < 15; ++i) {
        s.volume_table[i] = std::min(10922, int32_t(level));
        level /= 1.258925412;
    }
    s.volume_table[15] = 0;
    for (int32_t r = 0; r < 8; ++r)
        s.registers[r] = (r & 1) ? 15 : 0;
    s.latched = 0;
    s.noise_shift = 0x0f35;
    s.noise_feedback = 0;
    for (int32_t c = 0; c < 4; ++c) {
        s.volumes[c] = 0;
        s.periods[c] = s.counts[c] = s.update_step;
        s.outputs[c] = c == 3 ? 1 : 0;
    }
}

void TANDYSOUND_WritePsgPort(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    TandyPsgState& s = tandy_psg;
    s.last_write_tick = pic_elapsed_ticks;
    if (s.channel && !s.channel->enabled)
        s.channel->SetEnabled(true);
    if (value & 0x80) {
        const int32_t r = int32_t(value >> 4) & 7;
        s.latched = r;
        s.registers[r] = (s.registers[r] & 0x3f0) | int32_t(value & 0x0f);
        if (r & 1)
            s.volumes[r / 2] = s.volume_table[value & 0x0f];
        else if (r == 6)
            SetNoise();
        else
            SetTonePeriod(r / 2);
        return;
    }
    const int32_t r = s.latched;
    if ((r & 1) || r == 6)
        return; // data bytes reach the tone registers only
    s.registers[r] = (s.registers[r] & 0x0f) | (int32_t(value << 4) & 0x3f0);
    SetTonePeriod(r / 2);
}

void TANDYSOUND_RenderPsg(uint64_t frames)
{
    TandyPsgState& s = tandy_psg;
    if (s.channel && pic_elapsed_ticks > s.last_write_tick + IDLE_TICKS)
        s.channel->SetEnabled(false); // this call still renders
    while (frames > 0) {
        const uint64_t piece = std::min(frames, RENDER_PIECE);
        RenderPiece(piece);
        frames -= piece;
    }
}
