// The fast FM engine's rendering: blocks of samples between two LFO steps
// (tremolo and vibrato are constant within a block), computed channel by
// channel by the channel's synthesis form. Each form is one routine without
// per-sample tests of the channel's set-up; silent channels whose envelopes
// cannot move are skipped whole. Operator connections: YMF262 application
// manual, two- and four-operator connection diagrams; the rhythm section's
// phase combination and noise follow the YM3812's documented drum voices.
#include <algorithm>

#include "sound/mixer_channel.h"
#include "sound/qvopl.h"

namespace QVOPL {

namespace {

    constexpr uint32_t LFO_ONE = 1u << 20;

    // One output sample of an operator modulated by a signed count of waveform
    // entries; the phase moves whether the operator sounds or not.
    inline int32_t OperatorSample(FmOperator& op, int32_t modulation)
    {
        const int32_t level = op.envelope(op) + op.current_level;
        op.phase += op.current_phase_step;
        if (level >= 384)
            return 0;
        const uint32_t index = ((op.phase >> 22) + uint32_t(modulation)) & op.wave_mask;
        return int16_t((wave_memory[op.wave_base + index] * gain_by_level[level]) >> 16);
    }

    // A drum voice read at a waveform index of its own instead of its phase.
    inline int32_t DrumSample(FmOperator& op, uint32_t index)
    {
        const int32_t level = op.envelope(op) + op.current_level;
        if (level >= 384)
            return 0;
        return int16_t(
            (wave_memory[op.wave_base + (index & op.wave_mask)] * gain_by_level[level]) >> 16);
    }

    // The first operator's self-feedback: the sum of its last two outputs,
    // shifted as an unsigned value (without feedback the shift is 31).
    inline int32_t FeedbackModulation(FmChannel& ch)
    {
        const uint32_t sum = uint32_t(ch.history[0]) + uint32_t(ch.history[1]);
        ch.history[0] = ch.history[1];
        return int32_t(sum >> ch.feedback_shift);
    }

    // Output placement: mono adds one value; stereo adds the masked value to
    // the left and the right of a frame.
    struct MonoOut {
        static void Add(int32_t* out, uint32_t i, int32_t v, const FmChannel&) { out[i] += v; }
    };
    struct StereoOut {
        static void Add(int32_t* out, uint32_t i, int32_t v, const FmChannel& ch)
        {
            out[2 * i] += v & int32_t(int8_t(ch.left_mask));
            out[2 * i + 1] += v & int32_t(int8_t(ch.right_mask));
        }
    };
    struct BothOut {
        static void Add(int32_t* out, uint32_t i, int32_t v, const FmChannel&)
        {
            out[2 * i] += v;
            out[2 * i + 1] += v;
        }
    };

    // Two operators: the carrier modulated by the modulator's previous output
    // (FM), or both added (AM, the modulator's previous output).
    template <bool AM, typename Out>
    FmChannel* TwoOperator(FmChip& chip, FmChannel* ch, uint32_t count, int32_t* out)
    {
        FmOperator& mod = ch->op[0];
        FmOperator& car = ch->op[1];
        if (AM ? (mod.Silent() && car.Silent()) : car.Silent()) {
            ch->history[0] = ch->history[1] = 0;
            return ch + 1;
        }
        mod.Prepare(chip);
        car.Prepare(chip);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t modulation = FeedbackModulation(*ch);
            ch->history[1] = OperatorSample(mod, modulation);
            const int32_t previous = ch->history[0];
            const int32_t v
                = AM ? previous + OperatorSample(car, 0) : OperatorSample(car, previous);
            Out::Add(out, i, v, *ch);
        }
        return ch + 1;
    }

    // Four operators of a pair, the connection by the C0h bit 0 of its two
    // channels (first, second): FM-FM, AM-FM, FM-AM, AM-AM.
    template <uint32_t CONNECTION>
    FmChannel* FourOperator(FmChip& chip, FmChannel* ch, uint32_t count, int32_t* out)
    {
        FmOperator& op1 = ch[0].op[0];
        FmOperator& op2 = ch[0].op[1];
        FmOperator& op3 = ch[1].op[0];
        FmOperator& op4 = ch[1].op[1];
        bool silent = false;
        switch (CONNECTION) {
        case 0:
            silent = op4.Silent();
            break;
        case 1:
            silent = op1.Silent() && op4.Silent();
            break;
        case 2:
            silent = op2.Silent() && op4.Silent();
            break;
        default:
            silent = op1.Silent() && op3.Silent() && op4.Silent();
            break;
        }
        if (silent) {
            ch->history[0] = ch->history[1] = 0;
            return ch + 2;
        }
        op1.Prepare(chip);
        op2.Prepare(chip);
        op3.Prepare(chip);
        op4.Prepare(chip);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t modulation = FeedbackModulation(*ch);
            ch->history[1] = OperatorSample(op1, modulation);
            const int32_t previous = ch->history[0];
            int32_t v = 0;
            if (CONNECTION == 0) {
                v = OperatorSample(op4, OperatorSample(op3, OperatorSample(op2, previous)));
            } else if (CONNECTION == 1) {
                v = previous + OperatorSample(op4, OperatorSample(op3, OperatorSample(op2, 0)));
            } else if (CONNECTION == 2) {
                const int32_t second = OperatorSample(op2, previous);
                v = second + OperatorSample(op4, OperatorSample(op3, 0));
            } else {
                const int32_t third = OperatorSample(op3, OperatorSample(op2, 0));
                v = previous + third + OperatorSample(op4, 0);
            }
            StereoOut::Add(out, i, v, *ch);
        }
        return ch + 2;
    }

    // Rhythm mode: bass drum (channel 6), hi-hat and snare drum (channel 7),
    // tom-tom and cymbal (channel 8), never skipped.
    template <typename Out>
    FmChannel* Drums(FmChip& chip, FmChannel* ch, uint32_t count, int32_t* out)
    {
        FmOperator& bass_mod = ch[0].op[0];
        FmOperator& bass_car = ch[0].op[1];
        FmOperator& hihat = ch[1].op[0];
        FmOperator& snare = ch[1].op[1];
        FmOperator& tom = ch[2].op[0];
        FmOperator& cymbal = ch[2].op[1];
        for (FmOperator* op : {&bass_mod, &bass_car, &hihat, &snare, &tom, &cymbal})
            op->Prepare(chip);
        const bool bass_am = ch[0].regC0 & 1;
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t modulation = FeedbackModulation(ch[0]);
            ch[0].history[1] = OperatorSample(bass_mod, modulation);
            const int32_t bass = OperatorSample(bass_car, bass_am ? 0 : ch[0].history[0]);

            // A 23-bit noise register stepped by a counter that keeps 22 bits.
            chip.noise_counter += chip.noise_increment;
            uint32_t steps = chip.noise_counter >> 12;
            chip.noise_counter &= 0x3fffff;
            while (steps--) {
                if (chip.noise_value & 1)
                    chip.noise_value ^= 0x800302;
                chip.noise_value >>= 1;
            }
            const uint32_t noise = chip.noise_value & 1;

            hihat.phase += hihat.current_phase_step;
            cymbal.phase += cymbal.current_phase_step;
            const uint32_t c = hihat.phase >> 22;
            const uint32_t e = cymbal.phase >> 22;
            const uint32_t phase_bit
                = ((((c >> 2) ^ (c >> 7)) | (c >> 3) | ((e >> 3) ^ (e >> 5))) & 1);

            const uint32_t hihat_index = (phase_bit << 9) + ((phase_bit ^ noise) ? 0xd0 : 0x34);
            const uint32_t snare_index = (((c >> 8) & 1) ? 0x200u : 0x100u) ^ (noise << 8);
            const uint32_t cymbal_index = phase_bit ? 0x300u : 0x100u;
            const int32_t sum = bass + DrumSample(hihat, hihat_index)
                + DrumSample(snare, snare_index) + OperatorSample(tom, 0)
                + DrumSample(cymbal, cymbal_index);
            Out::Add(out, i, 2 * sum, ch[0]);
        }
        return ch + 3;
    }

    using FormRoutine = FmChannel* (*)(FmChip&, FmChannel*, uint32_t, int32_t*);

    constexpr FormRoutine FORM_ROUTINES[SYNTH_FORM_COUNT] = {
        TwoOperator<false, MonoOut>,
        TwoOperator<true, MonoOut>,
        TwoOperator<false, StereoOut>,
        TwoOperator<true, StereoOut>,
        FourOperator<0>,
        FourOperator<1>,
        FourOperator<2>,
        FourOperator<3>,
        Drums<MonoOut>,
        Drums<BothOut>,
    };

} // namespace

void FmChip::RenderBlock(uint32_t samples, int32_t* output, bool stereo)
{
    while (samples) {
        const uint8_t v = vibrato_shape[vibrato_index >> 2];
        vibrato_sign = (v & 0x80) ? -1 : 0;
        vibrato_shift = uint8_t((v & 7) + vibrato_strength);
        tremolo_value = uint8_t(tremolo_shape[tremolo_index] >> tremolo_strength);

        const uint32_t to_step = (LFO_ONE - lfo_counter + lfo_increment - 1) / lfo_increment;
        uint32_t count = 0;
        if (samples < to_step) {
            count = samples;
            lfo_counter += count * lfo_increment;
        } else {
            count = to_step;
            vibrato_index = (vibrato_index + 1) & 31;
            lfo_counter = (lfo_counter + count * lfo_increment) & (LFO_ONE - 1);
            if (++tremolo_index >= 52)
                tremolo_index = 0;
        }

        std::fill(output, output + (stereo ? 2 * count : count), 0);
        FmChannel* ch = channels;
        FmChannel* const end = channels + (stereo ? CHANNEL_COUNT : 9);
        while (ch < end)
            ch = FORM_ROUTINES[ch->form](*this, ch, count, output);
        output += stereo ? 2 * count : count;
        samples -= count;
    }
}

void Handler::Render(AudioChannel* channel, uint64_t frames)
{
    int32_t buffer[2 * MAX_RENDER_FRAMES];
    const uint32_t n = uint32_t(std::min<uint64_t>(frames, MAX_RENDER_FRAMES));
    if (chip.opl3_mode) {
        chip.RenderBlock(n, buffer, true);
        channel->FeedStereoS32(n, buffer);
    } else {
        chip.RenderBlock(n, buffer, false);
        channel->FeedMonoS32(n, buffer);
    }
}

} // namespace QVOPL
