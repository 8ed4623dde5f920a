// The compatible FM engine's operators as register writes shape them: pitch,
// key scaling, total level, the attack polynomial with its skip patterns, the
// decay and release factors, the sustain level, the waveform, and key on and
// off. The shared tables are built here too.
//
// The attack follows a cubic in the running amplitude fitted to the chip's
// exponential attack curve; the rates follow the chip's rule that every four
// rate steps double the speed and that the key scale offset adds to the rate
// (YM3812 application manual, envelope generator).
#include <algorithm>
#include <cmath>

#include "sound/compat_opl.h"

int16_t compat_wave_table[COMPAT_WAVE_ENTRIES];
uint8_t compat_key_scale_table[8][16];
int32_t compat_tremolo_deep[53];
int32_t compat_tremolo_shallow[53];

// start, mask, offset by waveform select: sine; half-sine after zeros; the
// positive half-sine repeated; quarter-sines after zeros; then the four OPL3
// shapes (double-speed sine and zeros, its positive halves, square, ramps).
const CompatWaveform compat_waveforms[8] = {
    {0, 1023, 1024},
    {512, 1023, 512},
    {0, 511, 1024},
    {256, 511, 768},
    {0, 1023, 0},
    {0, 767, 0},
    {0, 512, 1280},
    {128, 1023, 2048},
};

const int32_t compat_vibrato_shape[8] = {8, 4, 0, -4, -8, -4, 0, 4};

namespace {

constexpr double KEY_SCALE_FACTORS[4] = {0.0, 0.5, 0.25, 1.0};
constexpr double ATTACK_CONSTANTS[4]
    = {0.3538269927536232, 0.4438920454545454, 0.5307404891304348, 0.6260016025641025};
constexpr double DECAY_RELEASE_CONSTANTS[4]
    = {0.025457833680917624, 0.03183083312749394, 0.03820667057902973, 0.044551208941605844};
constexpr uint8_t ATTACK_SKIP_PATTERNS[4] = {0xAA, 0xBA, 0xEE, 0xFE};
// Attenuation in dB at full key scaling for F-number >> 6 at block 7.
constexpr uint8_t KEY_SCALE_TOP_ROW[16]
    = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

uint32_t Bank(uint32_t op)
{
    return op / 18;
}

uint8_t OperatorRegister(const CompatOplChip& chip, uint32_t op, uint32_t base)
{
    return chip.registers[Bank(op) * 0x100 + base + COMPATOPL_OperatorOffset(op % 18)];
}

// 2^(12 - steps) - 1, or 0 when the rate runs a step on every clock.
int64_t StepMask(int32_t steps)
{
    return steps > 12 ? 0 : (int64_t(1) << (12 - steps)) - 1;
}

// Decay and release as the chip's envelope counter runs them: (4 + (i & 3))
// x 2^(i / 4 - 15) attenuation steps of 96/512 dB per sample of 49716 Hz at
// rate index i, the same reference as the fast engine's (the data sheet's
// decay-time table reads about 6 % faster).
void DecayReleaseRate(const CompatOplChip& chip, const CompatOperator& o, uint32_t rate,
    double& factor, int64_t& step_mask)
{
    if (rate == 0) {
        factor = 1.0;
        step_mask = 0;
        return;
    }
    const uint32_t k = o.key_scale_offset;
    factor = std::pow(2.0,
        -7.4493 * DECAY_RELEASE_CONSTANTS[k & 3] * chip.reciprocal_rate
            * std::pow(2.0, double(rate + k / 4)));
    step_mask = StepMask(int32_t(rate + k / 4));
}

} // namespace

void COMPATOPL_BuildTables()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    const double pi = 3.14159265358979323846;
    for (int m = 0; m < 512; ++m)
        compat_wave_table[m] = int16_t(16384.0 * std::sin(2.0 * pi * 2.0 * m / 1024.0));
    for (int n = 0; n < 1024; ++n)
        compat_wave_table[1024 + n] = int16_t(16384.0 * std::sin(2.0 * pi * n / 1024.0));
    for (int j = 0; j < 128; ++j) {
        compat_wave_table[2048 + j] = int16_t(compat_wave_table[128 + j] - 16384);
        compat_wave_table[2176 + j] = int16_t(compat_wave_table[256 + j] + 16384);
    }
    for (int row = 7; row >= 0; --row)
        for (int column = 0; column < 16; ++column)
            compat_key_scale_table[row][column] = row == 7
                ? KEY_SCALE_TOP_ROW[column]
                : uint8_t(std::max(0, compat_key_scale_table[row + 1][column] - 8));
    // Tremolo runs down from -13 to 0, holds, falls to -26 and climbs back
    // to -14: 53 entries per period.
    int t = -13;
    int direction = 1;
    for (int i = 0; i < 53; ++i) {
        compat_tremolo_deep[i] = int32_t(std::pow(2.0, t * 4.8 / 26.0 / 6.0) * 65536.0);
        compat_tremolo_shallow[i] = int32_t(std::pow(2.0, (t / 4) * 1.2 / 6.0 / 6.0) * 65536.0);
        if (i == 13)
            direction = 0; // 0 twice
        else if (i == 14)
            direction = -1;
        else if (i == 40)
            direction = 1;
        t += direction;
    }
}

uint32_t COMPATOPL_OperatorChannel(uint32_t op)
{
    return op % 9;
}

uint32_t COMPATOPL_OperatorOffset(uint32_t op)
{
    const uint32_t channel = op % 9;
    return 8 * (channel / 3) + channel % 3 + (op >= 9 ? 3 : 0);
}

void COMPATOPL_ChangeFrequency(CompatOplChip& chip, uint32_t channel, uint32_t op)
{
    CompatOperator& o = chip.operators[op];
    const uint32_t channel_base = (channel / 9) * 0x100 + channel % 9;
    const uint32_t fnumber
        = ((chip.registers[0xB0 + channel_base] & 3u) << 8) | chip.registers[0xA0 + channel_base];
    const uint32_t block = (chip.registers[0xB0 + channel_base] >> 2) & 7u;
    const uint8_t reg20 = OperatorRegister(chip, op, 0x20);
    const uint8_t reg40 = OperatorRegister(chip, op, 0x40);

    o.pitch_high = fnumber >> 7;
    const uint32_t note_select
        = (chip.registers[0x08] & 0x40) ? (fnumber >> 8) & 1u : (fnumber >> 9) & 1u;
    o.key_scale_offset = 2 * block + note_select;
    if (!(reg20 & 0x10))
        o.key_scale_offset >>= 2;
    o.phase_step = uint32_t(double(fnumber << block) * chip.multiplier_factors[reg20 & 0x0F]);
    const double attenuation
        = compat_key_scale_table[block][fnumber >> 6] * KEY_SCALE_FACTORS[reg40 >> 6]
        + double(reg40 & 0x3F);
    o.volume_factor = std::pow(2.0, attenuation * -0.125 - 14.0);
    COMPATOPL_ChangeAttackRate(chip, op);
    COMPATOPL_ChangeDecayRate(chip, op);
    COMPATOPL_ChangeReleaseRate(chip, op);
}

void COMPATOPL_ChangeAttackRate(CompatOplChip& chip, uint32_t op)
{
    CompatOperator& o = chip.operators[op];
    const uint32_t rate = OperatorRegister(chip, op, 0x60) >> 4;
    if (rate == 0) {
        o.a0 = 0.0;
        o.a1 = 1.0;
        o.a2 = 0.0;
        o.a3 = 0.0;
        o.attack_step_mask = 0;
        o.attack_skip_pattern = 0;
        return;
    }
    const uint32_t k = o.key_scale_offset;
    const double f = std::pow(2.0, double(k / 4 + rate) - 1.0) * ATTACK_CONSTANTS[k & 3]
        * chip.reciprocal_rate;
    o.a0 = 0.0377 * f;
    o.a1 = 10.73 * f + 1.0;
    o.a2 = -17.57 * f;
    o.a3 = 7.42 * f;
    const uint32_t rate_index = 4 * rate + k;
    const int32_t steps = int32_t(rate_index >> 2);
    if (steps > 12) {
        o.attack_step_mask = 0;
        o.attack_skip_pattern = 0xFF;
        if (rate_index >= 62) {
            // The chip's fastest rates reach full level at once.
            o.a0 = 2.0;
            o.a1 = o.a2 = o.a3 = 0.0;
        }
        return;
    }
    o.attack_step_mask = StepMask(steps);
    o.attack_skip_pattern = rate_index > 48 ? 0xFF : ATTACK_SKIP_PATTERNS[rate_index & 3];
}

void COMPATOPL_ChangeDecayRate(CompatOplChip& chip, uint32_t op)
{
    CompatOperator& o = chip.operators[op];
    DecayReleaseRate(
        chip, o, OperatorRegister(chip, op, 0x60) & 0x0Fu, o.decay_factor, o.decay_step_mask);
}

void COMPATOPL_ChangeReleaseRate(CompatOplChip& chip, uint32_t op)
{
    CompatOperator& o = chip.operators[op];
    DecayReleaseRate(
        chip, o, OperatorRegister(chip, op, 0x80) & 0x0Fu, o.release_factor, o.release_step_mask);
}

void COMPATOPL_ChangeSustainLevel(CompatOplChip& chip, uint32_t op)
{
    CompatOperator& o = chip.operators[op];
    const uint32_t level = OperatorRegister(chip, op, 0x80) >> 4;
    o.sustain_amplitude = level < 15 ? std::pow(2.0, double(level) * -0.5) : 0.0;
}

void COMPATOPL_ChangeWaveform(CompatOplChip& chip, uint32_t op, uint8_t select)
{
    CompatOperator& o = chip.operators[op];
    const CompatWaveform& w = compat_waveforms[select & 7];
    o.waveform = w.offset;
    o.waveform_mask = w.mask;
    o.waveform_start = w.start;
}

void COMPATOPL_KeyOn(CompatOperator& o, uint32_t kind)
{
    // A note already held by the other kind keeps only that kind.
    if (o.active_kinds != 0)
        return;
    o.state = COMPAT_ATTACK;
    o.active_kinds = kind;
    o.phase = o.waveform_start << 16;
}

void COMPATOPL_KeyOff(CompatOperator& o, uint32_t kind)
{
    if (!(o.active_kinds & kind))
        return;
    o.active_kinds &= ~kind;
    if (o.active_kinds == 0 && o.state != COMPAT_OFF)
        o.state = COMPAT_RELEASE;
}
