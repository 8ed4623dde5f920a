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

    // An operator's sample computation with what does not change in a block
    // held apart from the operator record, so that it stays in registers
    // across the stores of the block; Store puts the phase back. The
    // modulation is a signed count of waveform entries; the phase moves
    // whether the operator sounds or not.
    struct Voice {
        explicit Voice(FmOperator& o)
            : op(o)
            , wave(wave_memory + o.wave_base)
            , mask(o.wave_mask)
            , phase(o.phase)
            , step(o.current_phase_step)
            , level(o.current_level)
        {
        }
        int32_t Sample(int32_t modulation)
        {
            const int32_t l = op.envelope(op) + level;
            phase += step;
            if (l >= 384)
                return 0;
            return (wave[((phase >> 22) + uint32_t(modulation)) & mask] * gain_by_level[l]) >> 16;
        }
        void Store() { op.phase = phase; }

        FmOperator& op;
        const int16_t* wave;
        uint32_t mask;
        uint32_t phase;
        uint32_t step;
        int32_t level;
    };

    // One output sample of an operator on its own, its phase stored at once.
    inline int32_t OperatorSample(FmOperator& op, int32_t modulation)
    {
        Voice voice(op);
        const int32_t sample = voice.Sample(modulation);
        voice.Store();
        return sample;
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
    // the left and the right of a frame. Mix adds a channel's block of samples.
    struct MonoOut {
        static constexpr bool STEREO = false;
        static void Add(int32_t* out, uint32_t i, int32_t v, const uint8_t*) { out[i] += v; }
        static void Mix(int32_t* out, const int32_t* samples, uint32_t count, const uint8_t*)
        {
            for (uint32_t i = 0; i < count; ++i)
                out[i] += samples[i];
        }
    };
    // Stereo blocks are rendered as two planes, left then right, of
    // MAX_RENDER_FRAMES samples each, and interleaved once per block.
    struct StereoOut {
        static constexpr bool STEREO = true;
        static void Add(int32_t* out, uint32_t i, int32_t v, const uint8_t* masks)
        {
            out[i] += v & int32_t(int8_t(masks[0]));
            out[MAX_RENDER_FRAMES + i] += v & int32_t(int8_t(masks[1]));
        }
        static void Mix(int32_t* out, const int32_t* samples, uint32_t count, const uint8_t* masks)
        {
            const int32_t left = int8_t(masks[0]);
            const int32_t right = int8_t(masks[1]);
            for (uint32_t i = 0; i < count; ++i)
                out[i] += samples[i] & left;
            for (uint32_t i = 0; i < count; ++i)
                out[MAX_RENDER_FRAMES + i] += samples[i] & right;
        }
    };
    struct BothOut {
        static void Add(int32_t* out, uint32_t i, int32_t v, const uint8_t*)
        {
            out[i] += v;
            out[MAX_RENDER_FRAMES + i] += v;
        }
    };

    // The gain of an attenuation level; 0 for a silent level, which makes the
    // product 0 as the silence test of a sample does.
    inline int32_t GainOf(int32_t level)
    {
        return level >= 384 ? 0 : gain_by_level[level];
    }

    inline int32_t Scaled(const int16_t* wave, uint32_t index, int32_t gain)
    {
        return (wave[index] * gain) >> 16; // within 16 bits: |wave| < 4096, gain < 65536
    }

    // The samples from..count of a two-operator channel. An operator whose
    // envelope cannot move in this block (STATIC) keeps the gain of its volume;
    // the others run their envelope routine per sample. Without feedback the
    // modulation is the sign bit of the last two outputs' sum, so both of the
    // modulator's candidate outputs are read ahead and the loop waits only on
    // that bit.
    template <bool AM, bool MOD_STATIC, bool CAR_STATIC, bool FEEDBACK>
    void TwoOperatorSamples(FmChannel* ch, uint32_t from, uint32_t count, int32_t* samples)
    {
        FmOperator& mod = ch->op[0];
        FmOperator& car = ch->op[1];
        const int16_t* const mod_wave = wave_memory + mod.wave_base;
        const int16_t* const car_wave = wave_memory + car.wave_base;
        const uint32_t mod_mask = mod.wave_mask;
        const uint32_t car_mask = car.wave_mask;
        const uint32_t mod_step = mod.current_phase_step;
        const uint32_t car_step = car.current_phase_step;
        const uint32_t shift = ch->feedback_shift;
        uint32_t mod_phase = mod.phase;
        uint32_t car_phase = car.phase;
        int32_t older = ch->history[0];
        int32_t newer = ch->history[1];
        int32_t mod_gain = GainOf(mod.volume + mod.current_level);
        int32_t car_gain = GainOf(car.volume + car.current_level);
        for (uint32_t i = from; i < count; ++i) {
            if (!MOD_STATIC)
                mod_gain = GainOf(mod.envelope(mod) + mod.current_level);
            mod_phase += mod_step;
            const uint32_t sum = uint32_t(older) + uint32_t(newer);
            int32_t mod_out = 0;
            if (FEEDBACK) {
                mod_out
                    = Scaled(mod_wave, ((mod_phase >> 22) + (sum >> shift)) & mod_mask, mod_gain);
            } else {
                const uint32_t index = mod_phase >> 22;
                const int32_t plain = Scaled(mod_wave, index & mod_mask, mod_gain);
                const int32_t moved = Scaled(mod_wave, (index + 1) & mod_mask, mod_gain);
                mod_out = plain + ((moved - plain) & -int32_t(sum >> 31));
            }
            older = newer;
            newer = mod_out;
            if (!CAR_STATIC)
                car_gain = GainOf(car.envelope(car) + car.current_level);
            car_phase += car_step;
            const int32_t v = AM
                ? older + Scaled(car_wave, (car_phase >> 22) & car_mask, car_gain)
                : Scaled(car_wave, ((car_phase >> 22) + uint32_t(older)) & car_mask, car_gain);
            samples[i] = v;
        }
        mod.phase = mod_phase;
        car.phase = car_phase;
        ch->history[0] = older;
        ch->history[1] = newer;
    }

    // An envelope phase whose rate is 0 holds its volume from its second step
    // on (its first may end it: a decay that starts at the sustain level).
    inline bool Holds(const FmOperator& op, uint8_t phase_before)
    {
        return op.envelope_phase == phase_before && ((op.zero_rate_phases >> phase_before) & 1);
    }

    // Whether the envelope moves by one step per sample through the next
    // samples samples without reaching the end of its phase (the sustain
    // level of a decay, the silence of a release), and the step. The volume
    // after k steps is the starting one plus the carries out of the fraction,
    // (fraction + k x step) / 2^24, and it never falls in these phases.
    inline bool SteadyStep(const FmOperator& op, uint32_t samples, uint32_t& step)
    {
        int32_t end = 511;
        switch (op.envelope_phase) {
        case ENV_DECAYING:
            step = op.decay_step;
            end = op.sustain_level;
            break;
        case ENV_HOLDING:
            step = 0;
            if (op.reg20 & 0x20)
                return true;
            step = op.release_step; // without the sustain bit: releasing
            break;
        case ENV_RELEASING:
            step = op.release_step;
            break;
        case ENV_IDLE:
            step = 0;
            return true;
        default:
            return false;
        }
        const uint64_t carries = (op.envelope_counter + uint64_t(samples) * step) >> 24;
        return op.volume + int64_t(carries) < end;
    }

    template <bool AM, bool FEEDBACK>
    void TwoOperatorRest(FmChannel* ch, uint32_t count, int32_t* samples, const uint8_t* phases)
    {
        const bool mod_static = Holds(ch->op[0], phases[0]);
        const bool car_static = Holds(ch->op[1], phases[1]);
        if (mod_static && car_static)
            TwoOperatorSamples<AM, true, true, FEEDBACK>(ch, 1, count, samples);
        else if (mod_static)
            TwoOperatorSamples<AM, true, false, FEEDBACK>(ch, 1, count, samples);
        else if (car_static)
            TwoOperatorSamples<AM, false, true, FEEDBACK>(ch, 1, count, samples);
        else
            TwoOperatorSamples<AM, false, false, FEEDBACK>(ch, 1, count, samples);
    }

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
        int32_t samples[MAX_RENDER_FRAMES];
        const uint8_t phases[2] = {mod.envelope_phase, car.envelope_phase};
        TwoOperatorSamples<AM, false, false, true>(ch, 0, 1, samples);
        const uint8_t masks[2] = {ch->left_mask, ch->right_mask};
        if (chip.wide && count > 1) {
            const bool mod_holds = Holds(mod, phases[0]);
            const bool car_holds = Holds(car, phases[1]);
            uint32_t mod_step = 0;
            uint32_t car_step = 0;
            WideBatch* batch = nullptr;
            if (mod_holds && car_holds)
                batch = &chip.held_batch;
            else if ((mod_holds || SteadyStep(mod, count - 1, mod_step))
                && (car_holds || SteadyStep(car, count - 1, car_step)))
                batch = &chip.moving_batch;
            if (batch) {
                Out::Add(out, 0, samples[0], masks);
                batch->Add(*ch, AM, Out::STEREO, mod_step, car_step);
                return ch + 1;
            }
        }
        if (ch->feedback_shift == 31)
            TwoOperatorRest<AM, false>(ch, count, samples, phases);
        else
            TwoOperatorRest<AM, true>(ch, count, samples, phases);
        Out::Mix(out, samples, count, masks);
        return ch + 1;
    }

    // The samples from..count of a four-operator pair, each operator's
    // envelope stepped per sample.
    template <uint32_t CONNECTION>
    void FourOperatorSamples(FmChannel* ch, uint32_t from, uint32_t count, int32_t* samples)
    {
        Voice v1(ch[0].op[0]), v2(ch[0].op[1]), v3(ch[1].op[0]), v4(ch[1].op[1]);
        const uint32_t shift = ch->feedback_shift;
        int32_t older = ch->history[0];
        int32_t newer = ch->history[1];
        for (uint32_t i = from; i < count; ++i) {
            const uint32_t modulation = (uint32_t(older) + uint32_t(newer)) >> shift;
            older = newer;
            newer = v1.Sample(int32_t(modulation));
            int32_t v = 0;
            if (CONNECTION == 0) {
                v = v4.Sample(v3.Sample(v2.Sample(older)));
            } else if (CONNECTION == 1) {
                v = older + v4.Sample(v3.Sample(v2.Sample(0)));
            } else if (CONNECTION == 2) {
                const int32_t second = v2.Sample(older);
                v = second + v4.Sample(v3.Sample(0));
            } else {
                const int32_t third = v3.Sample(v2.Sample(0));
                v = older + third + v4.Sample(0);
            }
            samples[i] = v;
        }
        for (Voice* voice : {&v1, &v2, &v3, &v4})
            voice->Store();
        ch->history[0] = older;
        ch->history[1] = newer;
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
        FmOperator* const ops[4] = {&op1, &op2, &op3, &op4};
        uint8_t phases[4];
        for (uint32_t k = 0; k < 4; ++k) {
            ops[k]->Prepare(chip);
            phases[k] = ops[k]->envelope_phase;
        }
        int32_t samples[MAX_RENDER_FRAMES];
        FourOperatorSamples<CONNECTION>(ch, 0, 1, samples);
        const uint8_t masks[2] = {ch->left_mask, ch->right_mask};
        if (chip.wide && count > 1 && Holds(op1, phases[0]) && Holds(op2, phases[1])
            && Holds(op3, phases[2]) && Holds(op4, phases[3])) {
            StereoOut::Add(out, 0, samples[0], masks);
            int32_t gains[4];
            for (uint32_t k = 0; k < 4; ++k)
                gains[k] = GainOf(ops[k]->volume + ops[k]->current_level);
            chip.pair_batch.Add(ch, CONNECTION, gains);
            return ch + 2;
        }
        FourOperatorSamples<CONNECTION>(ch, 1, count, samples);
        StereoOut::Mix(out, samples, count, masks);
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
            const uint32_t steps = chip.noise_counter >> 12;
            chip.noise_counter &= 0x3fffff;
            chip.noise_value = StepNoise(chip.noise_value, steps);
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
            Out::Add(out, i, 2 * sum, nullptr);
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
    int32_t planes[2 * MAX_RENDER_FRAMES];
    while (samples) {
        const uint8_t v = vibrato_shape[vibrato_index >> 2];
        vibrato_sign = (v & 0x80) ? -1 : 0;
        vibrato_shift = uint8_t((v & 7) + vibrato_strength);
        tremolo_value = uint8_t(tremolo_shape[tremolo_index] >> tremolo_strength);

        // At most one block buffer: below output rates of about 100 kHz an
        // LFO step is shorter than that anyway.
        const uint32_t to_step = (LFO_ONE - lfo_counter + lfo_increment - 1) / lfo_increment;
        const uint32_t count = std::min({samples, to_step, MAX_RENDER_FRAMES});
        if (count < to_step) {
            lfo_counter += count * lfo_increment;
        } else {
            vibrato_index = (vibrato_index + 1) & 31;
            lfo_counter = (lfo_counter + count * lfo_increment) & (LFO_ONE - 1);
            if (++tremolo_index >= 52)
                tremolo_index = 0;
        }

        int32_t* const block = stereo ? planes : output;
        std::fill(block, block + count, 0);
        if (stereo)
            std::fill(block + MAX_RENDER_FRAMES, block + MAX_RENDER_FRAMES + count, 0);
        FmChannel* ch = channels;
        FmChannel* const end = channels + (stereo ? CHANNEL_COUNT : 9);
        while (ch < end)
            ch = FORM_ROUTINES[ch->form](*this, ch, count, block);
        RenderWide(held_batch, false, 1, count, block, stereo);
        RenderWide(moving_batch, true, 1, count, block, stereo);
        RenderWidePairs(pair_batch, 1, count, block);
        if (stereo) {
            for (uint32_t i = 0; i < count; ++i) {
                output[2 * i] = planes[i];
                output[2 * i + 1] = planes[MAX_RENDER_FRAMES + i];
            }
        }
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
