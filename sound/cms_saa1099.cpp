// One Philips SAA1099 (SAA1099 data sheet): registers written as an address
// byte then a data byte, and the render of its six tone channels, two noise
// generators and two envelope generators.
//
// A tone channel's level flips at 15625 x 2^octave / (511 - N) Hz for the
// 8-bit frequency register N, in double precision: counters run down by the
// step per output sample and are wound up by the sample rate at each flip. A
// new frequency or octave takes effect at the next flip, as the chip loads
// its divider there. Noise generator n shifts at 31250, 15625 or 7812.5 Hz
// (parameters 0-2, counted as flips: 62500, 31250, 15625 a second) or with
// tone channel 3n (parameter 3); its bit 0 is subtracted at half weight from
// the channels that mix noise. Envelope generator n shapes channels 3n to
// 3n+2 and steps at each flip of channel 3n+1, or, with its external clock,
// at each write of address 18h+n.
#include "sound/cms.h"

CmsChip cms_chips[2] {};
double cms_sample_rate = 44100.0;

void CMS_ClockEnvelope(CmsChip& chip, int n)
{
    CmsEnvelope& e = chip.envelope[n];
    int32_t left = CMS_NO_ENVELOPE;
    int32_t right = CMS_NO_ENVELOPE;
    if (e.enable) {
        // Once step 32 is reached the shape repeats steps 32-63.
        e.step = uint8_t(((e.step + 1) & 0x3f) | (e.step & 0x20));
        const int32_t value = CMS_ENV_TABLE[e.mode][e.step];
        const int32_t mask = e.three_bit ? 0x0e : 0x0f;
        left = value & mask;
        right = (e.reverse_right ? 15 - value : value) & mask;
    }
    for (int c = 3 * n; c < 3 * n + 3; ++c) {
        chip.channels[c].env_left = left;
        chip.channels[c].env_right = right;
    }
}

namespace {

double ToneStep(const CmsChannel& channel)
{
    return double(31250 << channel.octave) / double(511 - channel.frequency);
}

} // namespace

void CMS_WriteAddress(CmsChip& chip, uint8_t value)
{
    chip.selected = value & 0x1f;
    if (chip.selected != 0x18 && chip.selected != 0x19)
        return;
    for (int n = 0; n < 2; ++n) {
        if (chip.envelope[n].external_clock)
            CMS_ClockEnvelope(chip, n);
    }
}

void CMS_WriteData(CmsChip& chip, uint8_t v)
{
    const uint8_t r = chip.selected;
    if (r <= 0x05) {
        chip.channels[r].amp_left = CMS_AMP_TABLE[v & 0x0f];
        chip.channels[r].amp_right = CMS_AMP_TABLE[v >> 4];
    } else if (r >= 0x08 && r <= 0x0d) {
        chip.channels[r - 8].frequency = v;
    } else if (r >= 0x10 && r <= 0x12) {
        const int c = 2 * (r - 0x10);
        chip.channels[c].octave = v & 7;
        chip.channels[c + 1].octave = (v >> 4) & 7;
    } else if (r == 0x14 || r == 0x15) {
        for (int k = 0; k < 6; ++k) {
            const bool on = (v >> k) & 1;
            if (r == 0x14)
                chip.channels[k].tone_enable = on;
            else
                chip.channels[k].noise_enable = on;
        }
    } else if (r == 0x16) {
        chip.noise_param[0] = v & 3;
        chip.noise_param[1] = (v >> 4) & 3;
    } else if (r == 0x18 || r == 0x19) {
        CmsEnvelope& e = chip.envelope[r - 0x18];
        e.step = 0;
        e.reverse_right = v & 0x01;
        e.mode = (v >> 1) & 7;
        e.three_bit = v & 0x10;
        e.external_clock = v & 0x20;
        e.enable = v & 0x80;
    } else if (r == 0x1c) {
        chip.all_enable = v & 0x01;
        chip.sync = v & 0x02;
        if (chip.sync) {
            for (CmsChannel& c : chip.channels) {
                c.counter = 0.0;
                c.level = 0;
            }
        }
    }
}

void CMS_RenderChip(CmsChip& chip, uint64_t frames, int16_t* left_out, int16_t* right_out)
{
    if (!chip.all_enable) {
        for (uint64_t i = 0; i < frames; ++i)
            left_out[i] = right_out[i] = 0;
        return;
    }
    static constexpr double NOISE_STEPS[3] = {62500.0, 31250.0, 15625.0};
    for (int n = 0; n < 2; ++n) {
        const uint8_t param = chip.noise_param[n];
        chip.noise[n].step = param < 3 ? NOISE_STEPS[param] : chip.channels[3 * n].step;
    }
    const double rate = cms_sample_rate;
    for (uint64_t i = 0; i < frames; ++i) {
        int32_t left = 0;
        int32_t right = 0;
        for (int j = 0; j < 6; ++j) {
            CmsChannel& c = chip.channels[j];
            if (c.step == 0.0)
                c.step = ToneStep(c);
            c.counter -= c.step;
            while (c.counter < 0.0) {
                c.level ^= 1;
                c.counter += rate;
                c.step = ToneStep(c);
                if ((j == 1 || j == 4) && !chip.envelope[j / 3].external_clock)
                    CMS_ClockEnvelope(chip, j / 3);
            }
            if (c.noise_enable && (chip.noise[j / 3].shift & 1)) {
                left -= c.amp_left * c.env_left / 32;
                right -= c.amp_right * c.env_right / 32;
            }
            if (c.tone_enable && c.level) {
                left += c.amp_left * c.env_left / 16;
                right += c.amp_right * c.env_right / 16;
            }
        }
        for (CmsNoise& noise : chip.noise) {
            noise.counter -= noise.step;
            while (noise.counter < 0.0) {
                noise.counter += rate;
                const uint32_t feedback = ((noise.shift >> 14) ^ (noise.shift >> 6)) & 1;
                noise.shift = (noise.shift << 1) | (feedback ^ 1);
            }
        }
        left_out[i] = int16_t(left / 6);
        right_out[i] = int16_t(right / 6);
    }
}
