// The compatible FM engine's two chips: set-up for an output rate and the
// decoding of register writes into operator changes (YM3812 and YMF262 data
// sheets, register maps). The OPL3 decodes both banks alike; its second bank
// addresses channels 9-17, register 104h pairs channels into four-operator
// channels and 105h bit 0 is its OPL3 mode. Rhythm mode (BDh) exists in the
// first bank only, as on the chip.
#include <initializer_list>

#include "sound/compat_opl.h"

CompatOplChip compat_opl2;
CompatOplChip compat_opl3;

namespace {

// The channels that register 104h bits 0-5 pair: (first, second).
constexpr uint32_t FOUR_OP_PAIRS[6][2] = {{0, 3}, {1, 4}, {2, 5}, {9, 12}, {10, 13}, {11, 14}};

// The operator of bank-relative register offset o (0-15h), or -1 for the
// offsets 6, 7, 0Eh, 0Fh, 16h and 17h that address nothing.
int32_t OperatorAt(uint32_t bank, uint32_t offset)
{
    if (offset > 0x15 || (offset & 7) > 5)
        return -1;
    const uint32_t column = offset & 7;
    const uint32_t channel = 3 * (offset >> 3) + (column <= 2 ? column : column - 3);
    return int32_t(bank * 18 + (column <= 2 ? channel : 9 + channel));
}

uint32_t Modulator(uint32_t channel)
{
    return (channel / 9) * 18 + channel % 9;
}

uint32_t Carrier(uint32_t channel)
{
    return Modulator(channel) + 9;
}

uint32_t ChannelOf(uint32_t op)
{
    return (op / 18) * 9 + op % 9;
}

// The channel whose frequency an operator plays: the first channel of its
// pair when it belongs to the second channel of an enabled pair.
uint32_t FrequencyChannel(const CompatOplChip& chip, uint32_t op)
{
    const uint32_t channel = ChannelOf(op);
    if (chip.opl3 && COMPATOPL_Opl3Mode(chip) && chip.operators[op].four_op_second)
        return channel - 3;
    return channel;
}

void ChangeFrequency(CompatOplChip& chip, uint32_t op)
{
    COMPATOPL_ChangeFrequency(chip, FrequencyChannel(chip, op), op);
}

void WriteFlags(CompatOplChip& chip, uint32_t op, uint8_t value)
{
    CompatOperator& o = chip.operators[op];
    o.sustain_hold = value & 0x20;
    o.vibrato = value & 0x40;
    o.tremolo = value & 0x80;
    if (o.state == COMPAT_SUSTAIN && !o.sustain_hold)
        o.state = COMPAT_SUSTAIN_FADE;
    else if (o.state == COMPAT_SUSTAIN_FADE && o.sustain_hold)
        o.state = COMPAT_SUSTAIN;
    ChangeFrequency(chip, op);
}

// The second channel of an enabled pair ignores its frequency and key
// registers; the first channel's apply to both.
bool PairedSecond(const CompatOplChip& chip, uint32_t channel)
{
    return chip.opl3 && COMPATOPL_Opl3Mode(chip)
        && chip.operators[Modulator(channel)].four_op_second;
}

bool PairedFirst(const CompatOplChip& chip, uint32_t channel)
{
    return chip.opl3 && COMPATOPL_Opl3Mode(chip) && chip.operators[Modulator(channel)].four_op;
}

void ChannelFrequency(CompatOplChip& chip, uint32_t channel)
{
    COMPATOPL_ChangeFrequency(chip, channel, Modulator(channel));
    COMPATOPL_ChangeFrequency(chip, channel, Carrier(channel));
    if (PairedFirst(chip, channel)) {
        COMPATOPL_ChangeFrequency(chip, channel, Modulator(channel + 3));
        COMPATOPL_ChangeFrequency(chip, channel, Carrier(channel + 3));
    }
}

void ChannelKey(CompatOplChip& chip, uint32_t channel, bool on)
{
    const uint32_t ops[4]
        = {Modulator(channel), Carrier(channel), Modulator(channel + 3), Carrier(channel + 3)};
    const uint32_t count = PairedFirst(chip, channel) ? 4 : 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (on)
            COMPATOPL_KeyOn(chip.operators[ops[i]], COMPAT_KEY_CHANNEL);
        else
            COMPATOPL_KeyOff(chip.operators[ops[i]], COMPAT_KEY_CHANNEL);
    }
}

void RhythmKey(CompatOplChip& chip, bool on, uint32_t op)
{
    CompatOperator& o = chip.operators[op];
    if (on) {
        COMPATOPL_KeyOn(o, COMPAT_KEY_RHYTHM);
        ChangeFrequency(chip, op);
    } else {
        COMPATOPL_KeyOff(o, COMPAT_KEY_RHYTHM);
    }
}

void WriteRhythm(CompatOplChip& chip, uint8_t value)
{
    const bool rhythm = value & 0x20;
    const bool bass = rhythm && (value & 0x10);
    // Both operators of the bass drum, with one change of frequency after
    // both are keyed.
    RhythmKey(chip, bass, Modulator(6));
    RhythmKey(chip, bass, Carrier(6));
    RhythmKey(chip, rhythm && (value & 0x08), Carrier(7));   // snare drum
    RhythmKey(chip, rhythm && (value & 0x04), Modulator(8)); // tom-tom
    RhythmKey(chip, rhythm && (value & 0x02), Carrier(8));   // cymbal
    RhythmKey(chip, rhythm && (value & 0x01), Modulator(7)); // hi-hat
}

void WriteFourOp(CompatOplChip& chip, uint8_t value)
{
    for (uint32_t pair = 0; pair < 6; ++pair) {
        const bool on = value & (1u << pair);
        const uint32_t first = FOUR_OP_PAIRS[pair][0];
        const uint32_t second = FOUR_OP_PAIRS[pair][1];
        chip.operators[Modulator(first)].four_op = on;
        chip.operators[Carrier(first)].four_op = on;
        chip.operators[Modulator(second)].four_op_second = on;
        chip.operators[Carrier(second)].four_op_second = on;
    }
}

void WriteWaveform(CompatOplChip& chip, uint32_t op, uint32_t bank, uint32_t offset, uint8_t value)
{
    uint8_t select = value & 3;
    if (chip.opl3) {
        if (COMPATOPL_Opl3Mode(chip))
            select = value & 7;
    } else if (!(chip.registers[0x01] & 0x20)) {
        // Waveform select is enabled by register 01h bit 5 on the YM3812.
        return;
    }
    chip.waveform_select[bank * 0x20 + offset] = select;
    COMPATOPL_ChangeWaveform(chip, op, select);
}

} // namespace

bool COMPATOPL_Opl3Mode(const CompatOplChip& chip)
{
    return chip.opl3 && (chip.registers[0x105] & 1);
}

void COMPATOPL_Setup(CompatOplChip& chip, uint32_t rate)
{
    COMPATOPL_BuildTables();
    const bool opl3 = &chip == &compat_opl3;
    chip = CompatOplChip {};
    chip.opl3 = opl3;
    rate = rate ? rate : 1;
    chip.rate = int32_t(rate);
    chip.envelope_clock_step = uint32_t(3258181404.4444447 / rate);
    chip.reciprocal_rate = 1.0 / rate;
    // Register 20h bits 0-3: the frequency multiple (half for 0; 11, 13 and
    // 14 repeat their neighbours, as on the chip).
    constexpr double MULTIPLES[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
    for (int m = 0; m < 16; ++m)
        chip.multiplier_factors[m]
            = MULTIPLES[m] * COMPAT_CHIP_RATE * (1.0 / 1024.0) * 65536.0 * (1.0 / rate);
    chip.vibrato_step = uint32_t(814545351.1111112 / rate);
    chip.tremolo_step = uint32_t(3290012057.6000004 / rate);
    chip.noise_state = 1;
}

void COMPATOPL_WriteRegister(CompatOplChip& chip, uint32_t index, uint8_t value)
{
    index &= chip.opl3 ? 0x1FFu : 0xFFu;
    chip.registers[index] = value;
    const uint32_t bank = index >> 8;
    const uint32_t reg = index & 0xFF;
    const uint32_t channel_slot = reg & 0x0F;

    switch (reg & 0xE0) {
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0: {
        const int32_t op = OperatorAt(bank, reg & 0x1F);
        if (op < 0)
            return;
        const uint32_t o = uint32_t(op);
        switch (reg & 0xE0) {
        case 0x20:
            WriteFlags(chip, o, value);
            break;
        case 0x40:
            ChangeFrequency(chip, o);
            break;
        case 0x60:
            COMPATOPL_ChangeAttackRate(chip, o);
            COMPATOPL_ChangeDecayRate(chip, o);
            break;
        case 0x80:
            COMPATOPL_ChangeReleaseRate(chip, o);
            COMPATOPL_ChangeSustainLevel(chip, o);
            break;
        default:
            WriteWaveform(chip, o, bank, reg & 0x1F, value);
            break;
        }
        return;
    }
    default:
        break;
    }

    if (chip.opl3 && index == 0x104) {
        WriteFourOp(chip, value);
        return;
    }
    if (index == 0xBD) {
        WriteRhythm(chip, value);
        return;
    }
    if (channel_slot > 8)
        return;
    const uint32_t channel = bank * 9 + channel_slot;
    switch (reg & 0xF0) {
    case 0xA0:
        if (!PairedSecond(chip, channel))
            ChannelFrequency(chip, channel);
        break;
    case 0xB0:
        if (PairedSecond(chip, channel))
            break;
        ChannelKey(chip, channel, value & 0x20);
        ChannelFrequency(chip, channel);
        break;
    case 0xC0: {
        const uint32_t feedback = (value >> 1) & 7u;
        chip.operators[Modulator(channel)].feedback_factor
            = feedback ? int32_t(1) << (feedback + 8) : 0;
        if (chip.opl3) {
            for (uint32_t op : {Modulator(channel), Carrier(channel)}) {
                chip.operators[op].pan_left = (value >> 4) & 1;
                chip.operators[op].pan_right = (value >> 5) & 1;
            }
        }
        break;
    }
    default:
        break;
    }
}
