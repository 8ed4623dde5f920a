// The fast FM engine's chip: the per-rate tables, the register map of both
// banks, the channel registers A0h-C8h, four-operator pairing (register
// 104h), OPL3 mode (105h), rhythm mode (BDh) and the set-up's reset.
// Register map and pairing: YMF262 application manual, register map and
// connection tables; rhythm: YM3812 application manual, register BDh.
#include <cmath>

#include "sound/qvopl.h"

namespace QVOPL {

namespace {

    // Rhythm channels 6, 7 and 8 of the first bank sit in slots 6, 7 and 8.
    constexpr uint32_t BASS_DRUM_SLOT = 6;
    constexpr uint8_t RHYTHM_CHANNEL = 0x40;
    constexpr uint8_t KIND_RHYTHM = 2;
    constexpr uint8_t KIND_REGISTER = 1;

    // The register 104h bit that pairs each slot; bit 7 on the pair's second
    // channel. Second-bank rhythm slots never pair.
    constexpr uint8_t FOUROP_MASKS[CHANNEL_COUNT] = {0x01, 0x81, 0x02, 0x82, 0x04, 0x84, 0x40, 0x40,
        0x40, 0x08, 0x88, 0x10, 0x90, 0x20, 0xa0, 0x00, 0x00, 0x00};

    // Envelope rate R of rate index i in chip samples: four steps per rate
    // doubling, from rate 60 on one step per sample. Decay and release follow
    // the chip's envelope counter, (4 + (i & 3)) x 2^(i / 4 - 15) attenuation
    // steps of 96/512 dB per chip sample, not the data sheet's decay-time
    // table, which reads about 6 % faster; the compatible engine keeps the
    // same reference.
    uint32_t RateBase(uint32_t i)
    {
        return i < 60 ? (4 + (i & 3)) << (9 + i / 4) : 1u << 26;
    }

    // Attack steps are fitted, so that an attack takes as many output samples as
    // the chip's attack of that rate takes chip samples (YMF262 application
    // manual, attack time table): up to 16 trials of a simulated attack, each
    // correcting the step by the ratio of the samples taken to those wanted.
    uint32_t FitAttackStep(uint32_t i, double scale)
    {
        static constexpr uint32_t SLOW[4] = {69, 55, 46, 40};
        static constexpr uint32_t FAST[8] = {35, 29, 23, 20, 19, 15, 11, 10};
        const uint32_t duration = i <= 51 ? SLOW[i & 3] << (12 - i / 4) : i < 60 ? FAST[i - 52] : 9;
        const uint32_t wanted = uint32_t(duration / scale);
        uint32_t guess = uint32_t(RateBase(i) * scale);
        uint32_t best_difference = 0x40000000;
        uint32_t best_guess = guess;
        for (int32_t trial = 0; trial < 16; ++trial) {
            uint32_t counter = 0;
            int32_t volume = 511;
            uint32_t samples = 0;
            while (samples < 2 * wanted) {
                // The samples before the next carry only count: taken at once
                // (a slow attack has thousands of them between two carries).
                const uint32_t left = 2 * wanted - samples;
                const uint32_t quiet = guess ? (0xffffffu - counter) / guess : left;
                const uint32_t skipped = quiet < left ? quiet : left;
                counter += skipped * guess;
                samples += skipped;
                if (samples == 2 * wanted)
                    break;
                counter += guess;
                const int32_t carries = int32_t(counter >> 24);
                counter &= 0xffffff;
                ++samples;
                if (carries) {
                    volume += (carries * (-volume - 1)) >> 3;
                    if (volume <= 0)
                        break;
                }
            }
            const uint32_t difference = samples > wanted ? samples - wanted : wanted - samples;
            if (difference < best_difference) {
                if (difference == 0)
                    return guess;
                best_difference = difference;
                best_guess = guess;
            }
            guess = uint32_t(double(samples) / wanted * guess) + (samples > wanted ? 1 : 0);
        }
        return best_guess;
    }

} // namespace

void FmChip::Init()
{
    *this = FmChip {};
    wide = WideSupported();
    for (uint32_t i = 0; i < CHANNEL_COUNT; ++i) {
        FmChannel& ch = channels[i];
        ch.op[0].Init();
        ch.op[1].Init();
        ch.form = SYNTH_OPL2_FM;
        ch.feedback_shift = 31;
        ch.left_mask = ch.right_mask = 0xff;
    }
}

void FmChip::Setup(uint32_t rate)
{
    const double scale = CHIP_RATE / rate;
    lfo_counter = noise_counter = 0;
    noise_value = 1;
    lfo_increment = noise_increment = uint32_t(4096.0 * scale + 0.5);
    vibrato_index = tremolo_index = 0;

    const uint32_t unit = uint32_t(2048.0 * scale + 0.5);
    for (uint32_t i = 0; i < 16; ++i)
        pitch_multiplier_steps[i] = pitch_multiplier_x2[i] * unit;
    for (uint32_t i = 0; i < 76; ++i) {
        envelope_steps[i] = uint32_t(RateBase(i < 60 ? i : 60) * scale);
        // From rate index 62 on the attack ends within one sample.
        attack_steps[i] = i < 62 ? FitAttackStep(i, scale) : 0x8000000;
    }
    for (uint32_t i = 0; i < CHANNEL_COUNT; ++i)
        channels[i].fourop_mask = FOUROP_MASKS[i];

    // Every register written twice, so that each derived field is computed
    // from a register of 0; the second bank with OPL3 mode on, the first in
    // the OPL2 mode the chip starts in.
    Write(0x105, 0x01);
    for (uint32_t reg = 0; reg < 0x200; ++reg) {
        if (reg == 0x105)
            continue;
        Write(reg, 0xff);
        Write(reg, 0x00);
    }
    Write(0x105, 0x00);
    for (uint32_t reg = 0; reg < 0xff; ++reg) {
        Write(reg, 0xff);
        Write(reg, 0x00);
    }
}

void FmChip::Write(uint32_t reg, uint8_t value)
{
    const uint32_t bank = (reg >> 8) & 1;
    const uint32_t low = reg & 0xff;
    switch (low & 0xf0) {
    case 0x00:
        if (reg == 0x001) {
            waveform_select_mask = (value & 0x20) ? 7 : 0;
        } else if (reg == 0x008) {
            reg08 = value;
        } else if (reg == 0x104) {
            // Pairing changes forms only at the channels' next C0h write.
            if ((value & 0x3f) != (reg104 & 0x3f))
                reg104 = uint8_t((value & 0x3f) | 0x80);
        } else if (reg == 0x105) {
            const uint8_t mode = (value & 1) ? 0xff : 0;
            if (mode == opl3_mode)
                break;
            opl3_mode = mode;
            for (FmChannel& ch : channels)
                ReapplyC0(ch);
            // The drum form renders in the layout of the new mode.
            if (regBD & 0x20)
                channels[BASS_DRUM_SLOT].form = opl3_mode ? SYNTH_OPL3_DRUMS : SYNTH_OPL2_DRUMS;
        }
        break;
    case 0x20:
    case 0x30:
    case 0x40:
    case 0x50:
    case 0x60:
    case 0x70:
    case 0x80:
    case 0x90:
    case 0xe0:
    case 0xf0: {
        const uint8_t slot = operator_by_register[bank * 32 + (low & 0x1f)];
        if (slot == NO_SLOT)
            break;
        FmOperator& op = channels[slot >> 1].op[slot & 1];
        switch (low & 0xe0) {
        case 0x20:
            op.Write20(*this, value);
            break;
        case 0x40:
            op.Write40(value);
            break;
        case 0x60:
            op.Write60(*this, value);
            break;
        case 0x80:
            op.Write80(*this, value);
            break;
        default:
            op.WriteE0(*this, value);
            break;
        }
        break;
    }
    case 0xa0:
    case 0xb0:
    case 0xc0: {
        if (reg == 0x0bd) {
            WriteBD(value);
            break;
        }
        const uint8_t slot = channel_by_register[bank * 16 + (low & 0x0f)];
        if (slot == NO_SLOT)
            break;
        if ((low & 0xf0) == 0xa0)
            WriteA0(channels[slot], value);
        else if ((low & 0xf0) == 0xb0)
            WriteB0(channels[slot], value);
        else
            WriteC0(channels[slot], value);
        break;
    }
    default:
        break; // 1xh and Dxh hold nothing
    }
}

void FmChip::UpdateFrequency(FmChannel& ch)
{
    const uint32_t d = ch.channel_data & 0xffff;
    const uint32_t ksl_base = ksl_by_pitch[d >> 6];
    // Note select (register 08h bit 6) picks the F-number bit that splits
    // each octave for the key scale rate.
    const uint32_t split_bit = (reg08 & 0x40) ? (d >> 8) & 1 : (d >> 9) & 1;
    const uint32_t key_code = 2 * ((d >> 10) & 7) + split_bit;
    ch.channel_data = d + (ksl_base << 16) + (key_code << 24);
    ch.op[0].SetChannelData(*this, ch.channel_data);
    ch.op[1].SetChannelData(*this, ch.channel_data);
    const uint8_t pair = ActivePair(ch);
    if ((pair & 0x3f) && pair < 0x80) {
        FmChannel& next = (&ch)[1];
        next.channel_data = ch.channel_data;
        next.op[0].SetChannelData(*this, ch.channel_data);
        next.op[1].SetChannelData(*this, ch.channel_data);
    }
}

void FmChip::WriteA0(FmChannel& ch, uint8_t value)
{
    if (ActivePair(ch) > 0x80)
        return;
    if ((ch.channel_data & 0xff) == value)
        return;
    ch.channel_data = (ch.channel_data & ~0xffu) | value;
    UpdateFrequency(ch);
}

void FmChip::WriteB0(FmChannel& ch, uint8_t value)
{
    const uint8_t pair = ActivePair(ch);
    if (pair > 0x80)
        return;
    if (((ch.channel_data >> 8) & 0x1f) != (value & 0x1fu)) {
        ch.channel_data = (ch.channel_data & ~0x1f00u) | (uint32_t(value & 0x1f) << 8);
        UpdateFrequency(ch);
    }
    if (!((value ^ ch.regB0) & 0x20))
        return;
    ch.regB0 = value;
    const uint32_t channel_count = (pair & 0x3f) ? 2 : 1;
    for (uint32_t i = 0; i < channel_count; ++i) {
        FmChannel& keyed = (&ch)[i];
        for (FmOperator& op : keyed.op) {
            if (value & 0x20)
                op.KeyOn(KIND_REGISTER);
            else
                op.KeyOff(KIND_REGISTER);
        }
    }
}

void FmChip::WriteC0(FmChannel& ch, uint8_t value)
{
    if (value == ch.regC0)
        return;
    ch.regC0 = value;
    const uint32_t feedback = (value >> 1) & 7;
    ch.feedback_shift = uint8_t(feedback ? 9 - feedback : 31);
    const bool rhythm_held = (ch.fourop_mask & RHYTHM_CHANNEL) && (regBD & 0x20);
    if (opl3_mode) {
        const uint8_t pair = ActivePair(ch);
        if (pair & 0x3f) {
            FmChannel& first = pair > 0x80 ? (&ch)[-1] : ch;
            const uint32_t first_am = first.regC0 & 1;
            const uint32_t second_am = (&first)[1].regC0 & 1;
            static constexpr FmSynthForm PAIR_FORMS[4]
                = {SYNTH_OPL3_FM_FM, SYNTH_OPL3_AM_FM, SYNTH_OPL3_FM_AM, SYNTH_OPL3_AM_AM};
            first.form = PAIR_FORMS[first_am + 2 * second_am];
            // The second channel keeps a form of this mode for the time the
            // pair is broken up again.
            if (&first != &ch)
                ch.form = (value & 1) ? SYNTH_OPL3_AM : SYNTH_OPL3_FM;
        } else if (!rhythm_held) {
            ch.form = (value & 1) ? SYNTH_OPL3_AM : SYNTH_OPL3_FM;
        }
        ch.left_mask = (value & 0x10) ? 0xff : 0;
        ch.right_mask = (value & 0x20) ? 0xff : 0;
    } else if (!rhythm_held) {
        ch.form = (value & 1) ? SYNTH_OPL2_AM : SYNTH_OPL2_FM;
    }
}

// Stores the inverse first, so that the change test of the write passes.
void FmChip::ReapplyC0(FmChannel& ch)
{
    const uint8_t value = ch.regC0;
    ch.regC0 = uint8_t(~value);
    WriteC0(ch, value);
}

void FmChip::WriteBD(uint8_t value)
{
    if (value == regBD)
        return;
    const uint8_t before = regBD;
    regBD = value;
    vibrato_strength = (value & 0x40) ? 0 : 1;
    tremolo_strength = (value & 0x80) ? 0 : 2;
    FmChannel* drums = &channels[BASS_DRUM_SLOT];
    if (value & 0x20) {
        if (!(before & 0x20))
            drums[0].form = opl3_mode ? SYNTH_OPL3_DRUMS : SYNTH_OPL2_DRUMS;
        // Bass drum: both operators of channel 6; hi-hat and snare drum:
        // channel 7; tom-tom and cymbal: channel 8.
        struct DrumKey {
            uint8_t bit;
            uint8_t channel;
            uint8_t op;
        };
        static constexpr DrumKey DRUM_KEYS[6]
            = {{0x10, 0, 0}, {0x10, 0, 1}, {0x01, 1, 0}, {0x08, 1, 1}, {0x04, 2, 0}, {0x02, 2, 1}};
        for (const DrumKey& key : DRUM_KEYS) {
            FmOperator& op = drums[key.channel].op[key.op];
            if (value & key.bit)
                op.KeyOn(KIND_RHYTHM);
            else
                op.KeyOff(KIND_RHYTHM);
        }
    } else if (before & 0x20) {
        // Channels 7 and 8 take their forms for the present mode as well:
        // OPL3 mode may have changed while the drums held them.
        for (uint32_t i = 0; i < 3; ++i) {
            ReapplyC0(drums[i]);
            drums[i].op[0].KeyOff(KIND_RHYTHM);
            drums[i].op[1].KeyOff(KIND_RHYTHM);
        }
    }
}

Handler::Handler()
{
    chip.Init();
}

uint32_t Handler::SelectRegister(uint32_t port, uint8_t value)
{
    switch (port & 3) {
    case 0:
        return value;
    case 2:
        // Register 105h is reachable in OPL2 mode, to switch OPL3 mode on.
        return (chip.opl3_mode || value == 0x05) ? value + 0x100u : value;
    default:
        return 0;
    }
}

void Handler::StoreRegister(uint32_t reg, uint8_t value)
{
    chip.Write(reg, value);
}

void Handler::Setup(uint32_t rate)
{
    BuildTables();
    chip.Setup(rate);
}

} // namespace QVOPL
