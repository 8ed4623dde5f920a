// The compatible FM engine's rendering: per sample, each operator's phase and
// envelope advance and its output; the channels' FM and AM connections, the
// OPL3's four-operator forms and panning, rhythm mode with its noise, and the
// vibrato (7 cents, or 14 with BDh bit 6) and tremolo (1 dB, or 4.8 dB with
// BDh bit 7) LFOs (YM3812 and YMF262 data sheets).
//
// The hi-hat, snare drum and cymbal read their waveforms at phases built from
// bits of the hi-hat's and cymbal's phases and a noise bit; the noise comes
// from a generator of this engine, reset with the chip, so that a piece
// renders the same on every host.
#include <algorithm>

#include "sound/compat_opl.h"

namespace {

// LFO positions are fixed point with 24 fraction bits, so the top byte is the table index: 0 to 7
// for vibrato, 0 to 52 for tremolo.
constexpr uint32_t VIBRATO_RANGE = 8u << 24;
constexpr uint32_t TREMOLO_RANGE = 53u << 24;
// Decay and release multiply, which would only creep towards zero; at or below this level an
// amplitude counts as zero.
constexpr double SILENT_AMPLITUDE = 1e-8;
constexpr int32_t UNIT_TREMOLO = 65536;

// Bit 0 of a xorshift generator (Marsaglia, 2003).
uint32_t NoiseBit(CompatOplChip& chip)
{
    // The state must start nonzero, since xorshift maps 0 to 0 and the noise would stay at 0.
    uint32_t x = chip.noise_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    chip.noise_state = x;
    return x & 1;
}

// vibrato is a signed fraction of the phase step in 1/65536 units. The product needs 64 bits; a
// negative result, converted to unsigned, subtracts through wraparound. A step of 1048576 with
// vibrato -655 advances by 1048576 - 10480 = 1038096.
void AdvancePhase(CompatOperator& o, int32_t vibrato)
{
    o.phase += o.phase_step + uint32_t(int32_t(int64_t(o.phase_step) * vibrato / 65536));
}

// The envelope for one sample: the running amplitude moves every sample;
// what is heard follows it on the clock steps the rate lets through.
void RunEnvelope(CompatOperator& o)
{
    switch (o.state) {
    case COMPAT_ATTACK:
        // A cubic in the current amplitude, so each sample's rise depends on the level already
        // reached.
        o.amplitude = ((o.a3 * o.amplitude + o.a2) * o.amplitude + o.a1) * o.amplitude + o.a0;
        break;
    case COMPAT_DECAY:
        if (o.amplitude > o.sustain_amplitude)
            o.amplitude *= o.decay_factor;
        break;
    case COMPAT_RELEASE:
    case COMPAT_SUSTAIN_FADE:
        if (o.amplitude > SILENT_AMPLITUDE)
            o.amplitude *= o.release_factor;
        break;
    case COMPAT_SUSTAIN:
        break;
    case COMPAT_OFF:
        return;
    }
    // The upper 16 bits count whole envelope clock steps and the lower 16 carry the remainder to
    // the next sample. With an increment of 73728 (1.125 steps), seven samples run one step and
    // the eighth runs two.
    if (o.clock_fraction <= 0xFFFF)
        return;
    const uint32_t steps = o.clock_fraction >> 16;
    o.clock_fraction &= 0xFFFF;
    switch (o.state) {
    case COMPAT_ATTACK:
        for (uint32_t i = 0; i < steps; ++i) {
            // The mask thins out the clock: with a mask of 3, only every fourth step gets past
            // this test. step_count runs on across state changes.
            if ((++o.step_count & o.attack_step_mask) != 0)
                continue;
            // The curve may overshoot full level, so it is cut to 1.0 before decay starts. Steps
            // left in this loop still use the attack mask; the decay branch takes over with the
            // next sample.
            if (o.amplitude > 1.0) {
                o.amplitude = 1.0;
                o.state = COMPAT_DECAY;
                o.audible_amplitude = 1.0;
            }
            // A single bit walks through eight positions and restarts at 1 when shifted out. The
            // pattern picks which of the eight passes update the audible level; the running
            // amplitude is unaffected.
            o.attack_skip_bit = uint8_t(o.attack_skip_bit << 1);
            if (o.attack_skip_bit == 0)
                o.attack_skip_bit = 1;
            if (o.attack_skip_bit & o.attack_skip_pattern)
                o.audible_amplitude = o.amplitude;
        }
        break;
    case COMPAT_DECAY:
        for (uint32_t i = 0; i < steps; ++i) {
            if ((++o.step_count & o.decay_step_mask) != 0)
                continue;
            // Decay can land slightly below the sustain level. A held note is set back to exactly
            // that level; otherwise the amplitude goes on falling from where it is, by the release
            // factor.
            if (o.amplitude <= o.sustain_amplitude) {
                if (o.sustain_hold) {
                    o.amplitude = o.sustain_amplitude;
                    o.state = COMPAT_SUSTAIN;
                } else {
                    o.state = COMPAT_SUSTAIN_FADE;
                }
            }
            o.audible_amplitude = o.amplitude;
        }
        break;
    case COMPAT_RELEASE:
    case COMPAT_SUSTAIN_FADE:
        for (uint32_t i = 0; i < steps; ++i) {
            if ((++o.step_count & o.release_step_mask) != 0)
                continue;
            // Only a released operator switches off here. One in COMPAT_SUSTAIN_FADE stays in its
            // state at amplitude zero, so Off() remains false and it is still stepped.
            if (o.amplitude <= SILENT_AMPLITUDE) {
                o.amplitude = 0.0;
                if (o.state == COMPAT_RELEASE)
                    o.state = COMPAT_OFF;
            }
            o.audible_amplitude = o.amplitude;
        }
        break;
    default:
        // COMPAT_SUSTAIN arrives here: the level stands still, but the count must go on so that
        // later masks keep their place on the clock.
        o.step_count += steps;
        break;
    }
}

void Advance(const CompatOplChip& chip, CompatOperator& o, int32_t vibrato)
{
    // The sample is read at the phase before the advance; Output uses this copy, which the rhythm
    // code replaces with phases of its own.
    o.sample_phase = o.phase;
    AdvancePhase(o, vibrato);
    o.clock_fraction += chip.envelope_clock_step;
    RunEnvelope(o);
}

void Output(CompatOperator& o, int32_t modulation, int32_t tremolo)
{
    o.previous_output = o.output;
    // Phase and modulation add with wraparound, with the table index above bit 16. The mask keeps
    // the index inside one waveform: phase index 1023 plus a modulation of 2 entries gives 1 under
    // a mask of 1023.
    const uint32_t entry = ((uint32_t(modulation) + o.sample_phase) >> 16) & o.waveform_mask;
    const double wave = compat_wave_table[o.waveform + entry];
    const double level = o.audible_amplitude * o.volume_factor;
    // Without tremolo the two factors are 65536 x 1/16, powers of two whose
    // product scales exactly: one multiplication gives the same value.
    o.output = tremolo == UNIT_TREMOLO ? int32_t(wave * (level * 4096.0))
                                       : int32_t(wave * level * tremolo * 0.0625);
}

// A modulator's own last two outputs as its modulation.
int32_t Feedback(const CompatOperator& o)
{
    // Must be evaluated before Output shifts the history. Outputs 100 and 60 with a factor of 1024
    // give 160 * 1024 / 2 = 81920, a shift of 1.25 table entries.
    return int32_t((int64_t(o.output) + o.previous_output) * o.feedback_factor / 2);
}

int32_t Modulation(const CompatOperator& o)
{
    // One unit of output moves the modulated operator by one table entry.
    return o.output * 65536;
}

bool Off(const CompatOperator& o)
{
    return o.state == COMPAT_OFF;
}

// The LFO values of one chunk and the lists each operator reads.
struct ChunkLists {
    int32_t zero_vibrato[COMPAT_CHUNK];
    int32_t unit_tremolo[COMPAT_CHUNK];
    int32_t tremolo[COMPAT_CHUNK];
    int32_t vibrato_by_pitch[8][COMPAT_CHUNK]; // by the operator's F-number >> 7
    int32_t left[COMPAT_CHUNK];
    int32_t right[COMPAT_CHUNK];
    // Entries from 18 up are set only for an OPL3 chip.
    const int32_t* vibrato_of[36];
    const int32_t* tremolo_of[36];
};

// Settles the LFO values and each operator's choice of lists once per chunk, so the sample loops
// just index. count must not exceed COMPAT_CHUNK. The LFO positions live in the chip and carry on
// across chunks.
void FillLists(CompatOplChip& chip, uint32_t count, ChunkLists& lists)
{
    const uint8_t depth = chip.registers[0xBD];
    int32_t vibrato[COMPAT_CHUNK];
    for (uint32_t i = 0; i < count; ++i) {
        chip.vibrato_position += chip.vibrato_step;
        // One subtraction is enough only while the step is no larger than the range.
        if (chip.vibrato_position > VIBRATO_RANGE - 1)
            chip.vibrato_position -= VIBRATO_RANGE;
        vibrato[i] = compat_vibrato_shape[chip.vibrato_position >> 24];
        if (!(depth & 0x40))
            vibrato[i] >>= 1;
        chip.tremolo_position += chip.tremolo_step;
        if (chip.tremolo_position > TREMOLO_RANGE - 1)
            chip.tremolo_position -= TREMOLO_RANGE;
        lists.tremolo[i] = (depth & 0x80) ? compat_tremolo_deep[chip.tremolo_position >> 24]
                                          : compat_tremolo_shallow[chip.tremolo_position >> 24];
        lists.zero_vibrato[i] = 0;
        lists.unit_tremolo[i] = UNIT_TREMOLO;
        lists.left[i] = 0;
        lists.right[i] = 0;
    }
    bool pitch_used[8] = {};
    const uint32_t operator_count = chip.opl3 ? 36 : 18;
    for (uint32_t op = 0; op < operator_count; ++op) {
        const CompatOperator& o = chip.operators[op];
        const bool vibrato_on = o.vibrato && !Off(o);
        // An operator that is off at the start of the chunk can take the zero list, because
        // rendering never switches one back on.
        lists.vibrato_of[op]
            = vibrato_on ? lists.vibrato_by_pitch[o.pitch_high & 7] : lists.zero_vibrato;
        lists.tremolo_of[op] = o.tremolo ? lists.tremolo : lists.unit_tremolo;
        if (vibrato_on)
            pitch_used[o.pitch_high & 7] = true;
    }
    for (int32_t pitch = 0; pitch < 8; ++pitch) {
        if (!pitch_used[pitch])
            continue;
        // Evaluated left to right in integers: pitch 7 and vibrato 8 give 56 / 8 = 7, then 7 *
        // 4587520 / 50000 = 642, about 0.98 percent of the phase step. Small products vanish in
        // the first division, and its quotient must stay within 468 either way or the 32-bit
        // multiplication overflows.
        for (uint32_t i = 0; i < count; ++i)
            lists.vibrato_by_pitch[pitch][i] = pitch * vibrato[i] / 8 * 4587520 / 50000;
    }
}

// Adds one chunk's voices into the left and right sums that FillLists has zeroed. It keeps
// references to the chip and lists, and reads the stereo mode once, at construction.
class ChunkRenderer {
public:
    ChunkRenderer(CompatOplChip& chip, ChunkLists& lists, uint32_t count)
        : m_chip(chip)
        , m_lists(lists)
        , m_count(count)
        , m_stereo(COMPATOPL_Opl3Mode(chip))
    {
    }

    void Rhythm()
    {
        BassDrum();
        TomTom();
        HiHatSnareCymbal();
    }

    void Channels()
    {
        const int32_t top = m_stereo ? 17 : 8;
        const bool rhythm = m_chip.registers[0xBD] & 0x20;
        for (int32_t channel = top; channel >= 0; --channel) {
            if (rhythm && channel >= 6 && channel <= 8)
                continue;
            const uint32_t c = uint32_t(channel);
            // The first channel of the pair renders all four operators, so drawing this one too
            // would double it.
            if (m_stereo && Op(Mod(c)).four_op_second)
                continue;
            if (m_stereo && Op(Mod(c)).four_op)
                FourOperators(c);
            else
                TwoOperators(c);
        }
    }

private:
    // Each bank of nine channels owns 18 operators, nine modulators and then nine carriers.
    // Channel 11 has modulator 20 and carrier 29, and its connection bit is in register 1C2h.
    static uint32_t Mod(uint32_t channel) { return (channel / 9) * 18 + channel % 9; }
    static uint32_t Car(uint32_t channel) { return Mod(channel) + 9; }
    CompatOperator& Op(uint32_t op) { return m_chip.operators[op]; }
    bool Connection(uint32_t channel) const
    {
        return m_chip.registers[(channel / 9) * 0x100 + 0xC0 + channel % 9] & 1;
    }
    void Step(uint32_t op, uint32_t i, int32_t modulation)
    {
        CompatOperator& o = Op(op);
        Advance(m_chip, o, m_lists.vibrato_of[op][i]);
        if (!Off(o))
            Output(o, modulation, m_lists.tremolo_of[op][i]);
    }
    void StepWithFeedback(uint32_t op, uint32_t i)
    {
        CompatOperator& o = Op(op);
        Advance(m_chip, o, m_lists.vibrato_of[op][i]);
        // Feedback is computed as an argument, so it still sees the outputs of the two preceding
        // samples.
        if (!Off(o))
            Output(o, Feedback(o), m_lists.tremolo_of[op][i]);
    }
    void Add(uint32_t i, int32_t value, uint32_t pan_channel)
    {
        // In mono everything goes into the left sum, without the pan factors that scale both sums
        // in stereo.
        if (!m_stereo) {
            m_lists.left[i] += value;
            return;
        }
        const CompatOperator& o = Op(Mod(pan_channel));
        m_lists.left[i] += value * o.pan_left;
        m_lists.right[i] += value * o.pan_right;
    }

    void BassDrum()
    {
        const uint32_t m = Mod(6);
        const uint32_t c = Car(6);
        const bool am = Connection(6);
        for (uint32_t i = 0; i < m_count; ++i) {
            if (am) {
                // With the additive connection the modulator is neither heard nor advanced; only
                // the carrier sounds.
                if (!Off(Op(c)))
                    Step(c, i, 0);
            } else if (!Off(Op(m)) || !Off(Op(c))) {
                // The modulator goes first, so the carrier is modulated by its output for this
                // same sample.
                StepWithFeedback(m, i);
                Step(c, i, Modulation(Op(m)));
            }
            Add(i, 2 * Op(c).output, 6);
        }
    }

    void TomTom()
    {
        const uint32_t t = Mod(8);
        for (uint32_t i = 0; i < m_count && !Off(Op(t)); ++i) {
            Step(t, i, 0);
            Add(i, 2 * Op(t).output, 8);
        }
    }

    void HiHatSnareCymbal()
    {
        const uint32_t hh = Mod(7);
        const uint32_t sd = Car(7);
        const uint32_t cy = Car(8);
        CompatOperator& h = Op(hh);
        CompatOperator& s = Op(sd);
        CompatOperator& c = Op(cy);
        for (uint32_t i = 0; i < m_count; ++i) {
            // The noise generator stands still while all three instruments are off.
            if (Off(h) && Off(s) && Off(c))
                return;
            const uint32_t c1 = h.phase >> 16;
            const uint32_t c3 = c.phase >> 16;
            const uint32_t phase_bit
                = (((c1 >> 2) ^ (c1 >> 7)) | (c1 >> 3) | ((c3 >> 3) ^ (c3 >> 5))) & 1;
            const uint32_t noise = NoiseBit(m_chip);
            // The snare needs the hi-hat's phase from before its advance below.
            const uint32_t hihat_phase = h.phase;

            // The four table indexes are 34h and D0h for phase bit 0 with noise 0 and 1, and 2D0h
            // and 234h for phase bit 1.
            h.sample_phase = ((phase_bit << 9) | ((phase_bit ^ noise) ? 0x34u << 2 : 0x34u)) << 16;
            AdvancePhase(h, m_lists.vibrato_of[hh][i]);
            h.clock_fraction += m_chip.envelope_clock_step;
            // Bit 8 of the hi-hat's index picks 200h or 100h, and noise turns these into 300h or
            // 0.
            s.sample_phase = (((hihat_phase >> 24) & 1 ? 2u : 1u) ^ noise) << 24;
            s.clock_fraction += m_chip.envelope_clock_step;
            AdvancePhase(s, m_lists.vibrato_of[sd][i]);
            c.sample_phase = phase_bit ? 0x3000000u : 0x1000000u;
            c.clock_fraction += m_chip.envelope_clock_step;
            AdvancePhase(c, m_lists.vibrato_of[cy][i]);

            // Advance would overwrite the sample phases built above, so its steps are done by hand
            // here.
            for (uint32_t op : {hh, sd, cy}) {
                CompatOperator& o = Op(op);
                RunEnvelope(o);
                if (!Off(o))
                    Output(o, 0, m_lists.tremolo_of[op][i]);
            }
            // All three are panned by channel 8, although the hi-hat and snare use channel 7's
            // operators.
            Add(i, 2 * (h.output + s.output + c.output), 8);
        }
    }

    void TwoOperators(uint32_t channel)
    {
        const uint32_t m = Mod(channel);
        const uint32_t c = Car(channel);
        if (Off(Op(m)) && Off(Op(c)))
            return;
        const bool am = Connection(channel);
        for (uint32_t i = 0; i < m_count; ++i) {
            StepWithFeedback(m, i);
            Step(c, i, am ? 0 : Modulation(Op(m)));
            Add(i, am ? Op(m).output + Op(c).output : Op(c).output, channel);
        }
    }

    // The forms by the connection bits of the first and second channel:
    // (0, 0) 1-2-3-4; (1, 0) 1 + 2-3-4; (0, 1) 1-2 + 3-4; (1, 1) 1 + 2-3 + 4.
    void FourOperators(uint32_t channel)
    {
        const uint32_t op1 = Mod(channel);
        const uint32_t op2 = Car(channel);
        const uint32_t op3 = Mod(channel + 3);
        const uint32_t op4 = Car(channel + 3);
        if (Off(Op(op1)) && Off(Op(op2)) && Off(Op(op3)) && Off(Op(op4)))
            return;
        const bool am1 = Connection(channel);
        const bool am2 = Connection(channel + 3);
        for (uint32_t i = 0; i < m_count; ++i) {
            StepWithFeedback(op1, i);
            Step(op2, i, am1 ? 0 : Modulation(Op(op1)));
            // Operator 3 runs free only in form (0, 1), where operator 2 is heard directly instead
            // of modulating it.
            Step(op3, i, (am2 && !am1) ? 0 : Modulation(Op(op2)));
            Step(op4, i, (am1 && am2) ? 0 : Modulation(Op(op3)));
            int32_t value = Op(op4).output;
            if (am1)
                value += Op(op1).output;
            if (am2)
                value += am1 ? Op(op3).output : Op(op2).output;
            Add(i, value, channel);
        }
    }

    CompatOplChip& m_chip;
    ChunkLists& m_lists;
    uint32_t m_count;
    bool m_stereo;
};

int16_t Clip(int32_t value)
{
    // Loud sums saturate instead of wrapping: 40000 becomes 32767.
    return int16_t(std::clamp<int32_t>(value, -32768, 32767));
}

} // namespace

// Works in chunks: FillLists prepares the LFO lists and clears the sums, the renderer adds rhythm
// and melodic channels, and the sums are clipped into out. The caller's buffer needs count samples
// for an OPL2 chip and twice that for an OPL3.
void COMPATOPL_Render(CompatOplChip& chip, uint32_t count, int16_t* out)
{
    ChunkLists lists;
    while (count > 0) {
        const uint32_t n = std::min(count, COMPAT_CHUNK);
        FillLists(chip, n, lists);
        ChunkRenderer renderer(chip, lists, n);
        if (chip.registers[0xBD] & 0x20)
            renderer.Rhythm();
        renderer.Channels();
        const bool stereo = COMPATOPL_Opl3Mode(chip);
        for (uint32_t i = 0; i < n; ++i) {
            // The chip type fixes the output layout. An OPL3 outside its OPL3 mode still writes
            // pairs, with the mono sum on both sides.
            if (!chip.opl3) {
                *out++ = Clip(lists.left[i]);
            } else if (!stereo) {
                out[0] = out[1] = Clip(lists.left[i]);
                out += 2;
            } else {
                out[0] = Clip(lists.left[i]);
                out[1] = Clip(lists.right[i]);
                out += 2;
            }
        }
        count -= n;
    }
}
