// The fast FM engine's operator: registers 20h, 40h, 60h, 80h and E0h, the
// phase generator and the envelope generator (attack, decay to the sustain
// level, hold, release; YM3812 application manual, envelope generator). The
// envelope phase selects a routine when it changes, so that no sample tests
// it. Rates index per-chip tables by 4 x rate + key scale rate.
#include "sound/qvopl.h"

namespace QVOPL {

namespace {

    constexpr uint32_t FRACTION_MASK = 0xffffff;

    constexpr EnvelopeFn ENVELOPE_ROUTINES[5] = {
        EnvelopeIdle,
        EnvelopeReleasing,
        EnvelopeHolding,
        EnvelopeDecaying,
        EnvelopeAttacking,
    };

    // One envelope step of rate step: moves the volume by the carries out of
    // the 24-bit fraction.
    inline void StepVolume(FmOperator& op, uint32_t step)
    {
        op.envelope_counter += step;
        op.volume += int32_t(op.envelope_counter >> 24);
        op.envelope_counter &= FRACTION_MASK;
    }

    inline void SetZeroRate(FmOperator& op, FmEnvPhase phase, bool zero)
    {
        const uint8_t bit = uint8_t(1u << phase);
        op.zero_rate_phases
            = uint8_t(zero ? op.zero_rate_phases | bit : op.zero_rate_phases & ~bit);
    }

    uint32_t FNumber(uint32_t data)
    {
        return data & 0x3ff;
    }

    uint32_t Block(uint32_t data)
    {
        return (data >> 10) & 7;
    }

    void UpdateAttack(FmOperator& op, const FmChip& chip)
    {
        const uint32_t rate = op.reg60 >> 4;
        op.attack_step = rate ? chip.attack_steps[4 * rate + op.key_scale_rate] : 0;
        SetZeroRate(op, ENV_ATTACKING, rate == 0);
    }

    void UpdateDecay(FmOperator& op, const FmChip& chip)
    {
        const uint32_t rate = op.reg60 & 0x0f;
        op.decay_step = rate ? chip.envelope_steps[4 * rate + op.key_scale_rate] : 0;
        SetZeroRate(op, ENV_DECAYING, rate == 0);
    }

    // Without the sustain bit the holding phase releases at the release rate.
    void UpdateRelease(FmOperator& op, const FmChip& chip)
    {
        const uint32_t rate = op.reg80 & 0x0f;
        op.release_step = rate ? chip.envelope_steps[4 * rate + op.key_scale_rate] : 0;
        SetZeroRate(op, ENV_RELEASING, rate == 0);
        if (!(op.reg20 & 0x20))
            SetZeroRate(op, ENV_HOLDING, rate == 0);
    }

    void UpdateTotalLevel(FmOperator& op)
    {
        const uint32_t ksl_base = (op.channel_data >> 16) & 0xff;
        op.total_level
            = int32_t(ksl_base >> ksl_shift_by_setting[op.reg40 >> 6]) + 4 * (op.reg40 & 0x3f);
    }

    // Phase step and vibrato from the multiplier, the F-number and the block.
    void UpdatePitch(FmOperator& op)
    {
        const uint32_t fnumber = FNumber(op.channel_data);
        const uint32_t block = Block(op.channel_data);
        op.phase_step = op.multiplier * (fnumber << block);
        if (op.reg20 & 0x40) {
            op.vibrato_strength = uint8_t(fnumber >> 7);
            op.vibrato_step = op.multiplier * ((fnumber >> 7) << block);
        } else {
            op.vibrato_strength = 0;
            op.vibrato_step = 0;
        }
    }

} // namespace

int32_t EnvelopeIdle(FmOperator& /*op*/)
{
    return 511;
}

int32_t EnvelopeReleasing(FmOperator& op)
{
    StepVolume(op, op.release_step);
    if (op.volume > 510) {
        op.volume = 511;
        op.SetPhase(ENV_IDLE);
    }
    return op.volume;
}

int32_t EnvelopeHolding(FmOperator& op)
{
    if (op.reg20 & 0x20)
        return op.volume;
    return EnvelopeReleasing(op);
}

// The volume keeps what it reached, which may lie short of the sustain level.
int32_t EnvelopeDecaying(FmOperator& op)
{
    StepVolume(op, op.decay_step);
    if (op.volume >= op.sustain_level) {
        if (op.volume > 510) {
            op.volume = 511;
            op.SetPhase(ENV_IDLE);
        } else {
            op.envelope_counter = 0;
            op.SetPhase(ENV_HOLDING);
        }
    }
    return op.volume;
}

// The attack is exponential: each carry moves the volume by an eighth of its
// distance to -1.
int32_t EnvelopeAttacking(FmOperator& op)
{
    const uint32_t sum = op.envelope_counter + op.attack_step;
    op.envelope_counter = sum & FRACTION_MASK;
    if (sum > FRACTION_MASK) {
        const int32_t carries = int32_t(uint8_t(sum >> 24));
        op.volume += (carries * (-op.volume - 1)) >> 3;
        if (op.volume < 0) {
            op.volume = 0;
            op.envelope_counter = 0;
            op.SetPhase(ENV_DECAYING);
        }
    }
    return op.volume;
}

void FmOperator::SetPhase(FmEnvPhase phase)
{
    envelope_phase = phase;
    envelope = ENVELOPE_ROUTINES[phase];
}

void FmOperator::Init()
{
    *this = FmOperator {};
    SetPhase(ENV_IDLE);
    zero_rate_phases = 1u << ENV_IDLE;
    sustain_level = total_level = current_level = volume = 511;
}

void FmOperator::Write20(const FmChip& chip, uint8_t value)
{
    if (value == reg20)
        return;
    const uint8_t changed = value ^ reg20;
    reg20 = value;
    tremolo_mask = (value & 0x80) ? 0xff : 0;
    if (changed & 0x10)
        UpdateRates(chip);
    SetZeroRate(*this, ENV_HOLDING, (value & 0x20) || release_step == 0);
    if (changed & 0x4f) {
        multiplier = chip.pitch_multiplier_steps[value & 0x0f];
        UpdatePitch(*this);
    }
}

void FmOperator::Write40(uint8_t value)
{
    if (value == reg40)
        return;
    reg40 = value;
    UpdateTotalLevel(*this);
}

void FmOperator::Write60(const FmChip& chip, uint8_t value)
{
    const uint8_t changed = value ^ reg60;
    reg60 = value;
    if (changed & 0x0f)
        UpdateDecay(*this, chip);
    if (changed & 0xf0)
        UpdateAttack(*this, chip);
}

void FmOperator::Write80(const FmChip& chip, uint8_t value)
{
    if (value == reg80)
        return;
    const uint8_t changed = value ^ reg80;
    reg80 = value;
    const int32_t level = value >> 4;
    sustain_level = level == 15 ? 496 : 16 * level;
    if (changed & 0x0f)
        UpdateRelease(*this, chip);
}

// The OPL2 has four waveforms, enabled by register 01h bit 5; the OPL3 mode
// offers eight. A change of either takes effect at the next write here.
void FmOperator::WriteE0(const FmChip& chip, uint8_t value)
{
    if (value == regE0)
        return;
    regE0 = value;
    const uint8_t allowed = uint8_t((chip.opl3_mode ? 7 : 0) | (chip.waveform_select_mask ? 3 : 0));
    const WaveformLayout& layout = waveform_layout[value & allowed];
    wave_base = layout.base;
    wave_mask = layout.mask;
    wave_start = layout.start << 22;
}

void FmOperator::SetChannelData(const FmChip& chip, uint32_t data)
{
    const uint32_t changed = data ^ channel_data;
    channel_data = data;
    UpdatePitch(*this);
    if (changed & 0x00ff0000)
        UpdateTotalLevel(*this);
    if (changed & 0xff000000)
        UpdateRates(chip);
}

void FmOperator::UpdateRates(const FmChip& chip)
{
    const uint32_t key_code = (channel_data >> 24) & 0x0f;
    const uint8_t rate = uint8_t((reg20 & 0x10) ? key_code : key_code >> 2);
    if (rate == key_scale_rate)
        return;
    key_scale_rate = rate;
    UpdateAttack(*this, chip);
    UpdateDecay(*this, chip);
    UpdateRelease(*this, chip);
}

// A second kind of key-on keeps the running envelope; a retriggered note
// attacks from its present volume.
void FmOperator::KeyOn(uint8_t kind)
{
    if (!key_on_set) {
        envelope_counter = 0;
        SetPhase(ENV_ATTACKING);
        phase = wave_start;
    }
    key_on_set |= kind;
}

void FmOperator::KeyOff(uint8_t kind)
{
    key_on_set &= uint8_t(~kind);
    if (!key_on_set && envelope_phase != ENV_IDLE)
        SetPhase(ENV_RELEASING);
}

void FmOperator::Prepare(const FmChip& chip)
{
    current_level = total_level + (chip.tremolo_value & tremolo_mask);
    current_phase_step = phase_step;
    if (vibrato_strength >> chip.vibrato_shift) {
        const uint32_t delta = vibrato_step >> chip.vibrato_shift;
        current_phase_step = chip.vibrato_sign ? phase_step - delta : phase_step + delta;
    }
}

} // namespace QVOPL
