// The compatible FM engine through its register writes and its rendering:
// envelopes on the chip's clock steps, key-on kinds, waveform selection,
// feedback, clipping, rhythm mode, OPL3 panning and four-operator pairs.
#include "sound/compat_opl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t RATE = 44100;
// 440 Hz: F-number 580 in block 4 (f = F-number x 49716 / 2^(20 - block)).
constexpr uint32_t FNUMBER_440 = 580;
constexpr uint32_t BLOCK_440 = 4;

using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

void Write(CompatOplChip& chip, const Writes& writes)
{
    for (const auto& [index, value] : writes)
        COMPATOPL_WriteRegister(chip, index, value);
}

std::vector<int16_t> Render(CompatOplChip& chip, uint32_t frames)
{
    std::vector<int16_t> out(chip.opl3 ? 2 * frames : frames);
    COMPATOPL_Render(chip, frames, out.data());
    return out;
}

// The operator register offset of a channel's modulator (0-8, either bank).
uint32_t ModOffset(uint32_t channel)
{
    return (channel / 9) * 0x100 + 8 * (channel % 9 / 3) + channel % 3;
}

// An operator at full level at once (attack rate 15, total level 0),
// holding at sustain level 0, releasing fast; multiple 1.
Writes LoudOperator(uint32_t offset, uint8_t flags = 0x21)
{
    return {{0x20 + offset, flags}, {0x40 + offset, 0x00}, {0x60 + offset, 0xF0},
        {0x80 + offset, 0x0F}};
}

// An operator that never rises (attack rate 0): silent, modulating nothing.
Writes SilentOperator(uint32_t offset)
{
    return {
        {0x20 + offset, 0x01}, {0x40 + offset, 0x00}, {0x60 + offset, 0x00}, {0x80 + offset, 0x0F}};
}

Writes Append(Writes a, const Writes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A sine voice on the carrier, its modulator silent; keyed on by the last
// write when key is set.
Writes SineVoice(uint32_t channel, uint8_t connection = 0x00, bool key = true)
{
    const uint32_t bank = (channel / 9) * 0x100;
    const uint32_t slot = channel % 9;
    Writes w = Append(SilentOperator(ModOffset(channel)), LoudOperator(ModOffset(channel) + 3));
    w.push_back({bank + 0xC0 + slot, connection});
    w.push_back({bank + 0xA0 + slot, uint8_t(FNUMBER_440 & 0xFF)});
    w.push_back(
        {bank + 0xB0 + slot, uint8_t((key ? 0x20 : 0x00) | (BLOCK_440 << 2) | (FNUMBER_440 >> 8))});
    return w;
}

CompatOperator& Modulator(CompatOplChip& chip, uint32_t channel)
{
    return chip.operators[(channel / 9) * 18 + channel % 9];
}

CompatOperator& Carrier(CompatOplChip& chip, uint32_t channel)
{
    return chip.operators[(channel / 9) * 18 + channel % 9 + 9];
}

class CompatOpl : public ::testing::Test {
protected:
    void SetUp() override
    {
        COMPATOPL_Setup(compat_opl2, RATE);
        COMPATOPL_Setup(compat_opl3, RATE);
    }
};

} // namespace

TEST_F(CompatOpl, FastestAttacksReachFullLevelAtTheNextClockStep)
{
    // Attack rate 15 with key scaling on (20h bit 4): the rate index is 60 +
    // the key scale offset 2 x block + note select, so every clock step
    // counts; from index 62 the amplitude jumps straight past 1.
    struct Case {
        uint32_t block;
        uint32_t fnumber;
        uint32_t rate_index;
        bool in_one_sample;
    };
    const Case cases[] = {
        {0, 0x100, 60, false},
        {0, 0x200, 61, false},
        {1, 0x100, 62, true},
        {1, 0x200, 63, true},
        {7, 0x3FF, 75, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate index " + std::to_string(c.rate_index));
        COMPATOPL_Setup(compat_opl2, RATE);
        Write(compat_opl2,
            Append(LoudOperator(3, 0x31),
                {{0xA0, uint8_t(c.fnumber & 0xFF)},
                    {0xB0, uint8_t(0x20 | (c.block << 2) | (c.fnumber >> 8))}}));
        CompatOperator& o = Carrier(compat_opl2, 0);
        EXPECT_EQ(o.key_scale_offset + 60, c.rate_index);
        EXPECT_EQ(o.attack_step_mask, 0);
        Render(compat_opl2, 1);
        if (c.in_one_sample) {
            EXPECT_EQ(o.state, COMPAT_DECAY);
            EXPECT_EQ(o.audible_amplitude, 1.0);
            continue;
        }
        EXPECT_EQ(o.state, COMPAT_ATTACK);
        EXPECT_GT(o.amplitude, 0.0);
        EXPECT_EQ(o.audible_amplitude, o.amplitude) << "each step is heard (skip pattern FFh)";
        int samples = 1;
        while (o.state == COMPAT_ATTACK && samples < 100) {
            Render(compat_opl2, 1);
            ++samples;
        }
        EXPECT_EQ(o.state, COMPAT_DECAY);
        EXPECT_GT(samples, 1);
        EXPECT_LT(samples, 30);
        EXPECT_EQ(o.audible_amplitude, 1.0);
    }
}

TEST_F(CompatOpl, SlowAttackIsHeardOnlyOnTheClockStepsItsRateLetsThrough)
{
    // Attack rate 4, no key scaling: steps every 2^(12 - 4) = 256 clocks; the
    // audible amplitude stays put between them while the running one rises.
    Write(compat_opl2,
        Append(LoudOperator(3),
            {{0x63, 0x4F}, {0xA0, FNUMBER_440 & 0xFF},
                {0xB0, uint8_t(0x20 | (BLOCK_440 << 2) | (FNUMBER_440 >> 8))}}));
    CompatOperator& o = Carrier(compat_opl2, 0);
    EXPECT_EQ(o.attack_step_mask, 255);
    std::vector<double> heard;
    for (int i = 0; i < 2000; ++i) {
        Render(compat_opl2, 1);
        if (heard.empty() || heard.back() != o.audible_amplitude)
            heard.push_back(o.audible_amplitude);
    }
    EXPECT_EQ(o.state, COMPAT_ATTACK);
    EXPECT_GT(o.amplitude, o.audible_amplitude);
    // 2000 samples at 44100 Hz are 2254 clocks: eight steps, of which the
    // skip pattern EEh (rate index 4 x 4 + 2, the key scale offset of block
    // 4) lets six be heard.
    EXPECT_EQ(heard.size(), 7u) << "0 and six heard steps";
}

TEST_F(CompatOpl, SustainLevel15DecaysUntilTheAmplitudeIsZero)
{
    // Decay rate 15. Sustain level 15 is amplitude 0, which the decay's
    // multiplication reaches only when its factor is below 0.5 (rate 15 with
    // key scale offset 15: 2^-1.97); at offset 2 (2^-0.21) it ends in the
    // smallest subnormals and never gets there, silent all the same.
    struct Case {
        uint8_t reg80;  // sustain level << 4 | release rate
        uint8_t reg20;  // with bit 4, key scaling by block and note
        uint8_t reg_b0; // key-on, block, F-number bits 8-9
        int samples;
        CompatEnvState state;
        const char* why;
    };
    const Case cases[] = {
        {0xEF, 0x21, 0x32, 3000, COMPAT_SUSTAIN, "level 14: holds at 2^-7"},
        {0xFF, 0x21, 0x32, 3000, COMPAT_DECAY, "level 15: still decaying"},
        {0xFF, 0x21, 0x32, 20000, COMPAT_DECAY, "level 15, factor 2^-0.21: never 0"},
        {0xFF, 0x31, 0x3F, 3000, COMPAT_SUSTAIN, "level 15, factor 2^-1.97: reaches 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        COMPATOPL_Setup(compat_opl2, RATE);
        Write(compat_opl2,
            Append(SineVoice(0, 0x00, false),
                {{0x23, c.reg20}, {0x63, 0xFF}, {0x83, c.reg80}, {0xA0, 0xFF}, {0xB0, c.reg_b0}}));
        const std::vector<int16_t> out = Render(compat_opl2, uint32_t(c.samples));
        const CompatOperator& o = Carrier(compat_opl2, 0);
        EXPECT_EQ(o.state, c.state);
        if (c.state == COMPAT_SUSTAIN) {
            EXPECT_EQ(o.amplitude, o.sustain_amplitude);
        } else {
            EXPECT_GT(o.amplitude, 0.0);
        }
        if (c.reg80 == 0xFF) {
            EXPECT_EQ(out.back(), 0) << "silent by the end";
        }
    }
}

// Decay and release follow the chip's envelope counter, as in the fast
// engine: at rate index i = 4 x rate + key scale offset the attenuation rises
// by (4 + (i AND 3)) x 2^(i / 4 - 15) steps of 96 / 512 dB per sample of
// 49716 Hz. Timed here from full level to 48 dB below it (256 steps), with
// key scale offset 0 (block 0).
TEST_F(CompatOpl, DecayAndReleaseFollowTheEnvelopeCounter)
{
    struct Case {
        uint8_t reg60, reg80;
        bool key_off; // timed in release rather than decay
        uint32_t index;
    };
    const Case cases[] = {{0xF2, 0xF0, false, 8}, {0xF5, 0xF0, false, 20}, {0xF9, 0xF0, false, 36},
        {0xFC, 0xF0, false, 48}, {0xF0, 0x05, true, 20}, {0xF0, 0x0A, true, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "rate index " << c.index << (c.key_off ? " release" : " decay"));
        COMPATOPL_Setup(compat_opl2, RATE);
        Write(compat_opl2,
            Append(SineVoice(0, 0x00, false),
                {{0x63, c.reg60}, {0x83, c.reg80}, {0xA0, 0x00}, {0xB0, 0x20}}));
        const CompatOperator& o = Carrier(compat_opl2, 0);
        uint32_t guard = 0;
        while (o.state == COMPAT_ATTACK && ++guard < 1000)
            Render(compat_opl2, 1);
        if (c.key_off)
            Write(compat_opl2, {{0xB0, 0x00}});
        const double start = o.amplitude;
        ASSERT_GT(start, 0.0);
        uint32_t samples = 0;
        while (o.amplitude > start * std::pow(10.0, -48.0 / 20) && samples < 10000000) {
            Render(compat_opl2, 1);
            ++samples;
        }
        const double per_sample = (4 + (c.index & 3)) * std::ldexp(1.0, int(c.index / 4) - 15);
        const double ms = 256 / per_sample / 49716 * 1000;
        EXPECT_NEAR(samples * 1000.0 / RATE, ms, ms * 0.015 + 0.1);
    }
}

TEST_F(CompatOpl, FeedbackZeroLeavesTheModulatorsPhaseAlone)
{
    // The modulator alone, heard through the AM connection, against the same
    // operator settings as an unmodulated carrier.
    Writes carrier_alone = Append(SineVoice(1), {});
    Write(compat_opl2, carrier_alone);
    const std::vector<int16_t> reference = Render(compat_opl2, 2000);
    struct Case {
        uint8_t connection;
        bool same;
    };
    for (const Case& c : {Case {0x01, true}, Case {0x03, false}, Case {0x0F, false}}) {
        SCOPED_TRACE("C0h = " + std::to_string(c.connection));
        COMPATOPL_Setup(compat_opl2, RATE);
        Write(compat_opl2,
            Append(Append(LoudOperator(1), SilentOperator(4)),
                {{0xC1, c.connection}, {0xA1, FNUMBER_440 & 0xFF},
                    {0xB1, uint8_t(0x20 | (BLOCK_440 << 2) | (FNUMBER_440 >> 8))}}));
        EXPECT_EQ(Render(compat_opl2, 2000) == reference, c.same);
    }
}

TEST_F(CompatOpl, WaveformShapes)
{
    // The carrier at full level gives 16384 x 2^-14 x 65536 / 16 = 4096 at
    // the wave's peak.
    struct Case {
        bool opl3;
        Writes before; // written ahead of the voice
        Writes after;  // written after it, before rendering
        int16_t lowest;
        int16_t highest;
        bool only_peaks; // every sample is 0 or +-4096
        const char* why;
    };
    const Case cases[] = {
        {false, {}, {}, -4096, 4096, false, "sine"},
        {false, {{0xE3, 0x01}}, {}, -4096, 4096, false,
            "OPL2: E0h is only stored while 01h bit 5 is clear"},
        {false, {{0xE3, 0x01}}, {{0x01, 0x20}}, -4096, 4096, false,
            "OPL2: setting 01h bit 5 does not apply the stored value"},
        {false, {{0x01, 0x20}, {0xE3, 0x01}}, {}, 0, 4096, false,
            "OPL2: half-sine once 01h bit 5 is set"},
        {true, {{0x105, 0x01}, {0xE3, 0x06}}, {}, -4096, 4096, true, "OPL3 square"},
        {true, {{0x105, 0x01}, {0xE3, 0x01}}, {}, 0, 4096, false, "OPL3 half-sine"},
        {true, {{0xE3, 0x06}}, {}, 0, 4096, false,
            "OPL3 outside OPL3 mode: 6 & 3 is the repeated positive half"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CompatOplChip& chip = c.opl3 ? compat_opl3 : compat_opl2;
        COMPATOPL_Setup(chip, RATE);
        Write(chip, c.before);
        Write(chip, Append(SineVoice(0, c.opl3 ? 0x30 : 0x00, false), c.after));
        Write(chip, {{0xB0, uint8_t(0x20 | (BLOCK_440 << 2) | (FNUMBER_440 >> 8))}});
        std::vector<int16_t> out = Render(chip, 4410);
        if (c.opl3) {
            std::vector<int16_t> left;
            for (size_t i = 0; i < out.size(); i += 2)
                left.push_back(out[i]);
            out = left;
        }
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), c.lowest);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), c.highest);
        const auto first_sound
            = std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
        ASSERT_NE(first_sound, out.end());
        EXPECT_GT(*first_sound, 0) << "a note starts on the rising or positive part";
        if (c.only_peaks) {
            for (int16_t v : out)
                ASSERT_TRUE(v == 4096 || v == -4096) << v;
        }
    }
}

TEST_F(CompatOpl, ChannelAndRhythmKeysHoldAnOperatorApart)
{
    // The carrier of channel 7 is the snare drum (BDh bit 3).
    const uint8_t key = uint8_t(0x20 | (BLOCK_440 << 2) | (FNUMBER_440 >> 8));
    const uint8_t unkey = uint8_t((BLOCK_440 << 2) | (FNUMBER_440 >> 8));
    struct Step {
        uint32_t index;
        uint8_t value;
        bool released; // the snare carrier releases with this write
    };
    struct Case {
        std::vector<Step> steps;
        const char* why;
    };
    const Case cases[] = {
        {{{0xB7, key, false}, {0xBD, 0x28, false}, {0xBD, 0x20, false}, {0xB7, unkey, true}},
            "held by B0h: the rhythm key-off does not release it, B0h's does"},
        {{{0xBD, 0x28, false}, {0xB7, key, false}, {0xB7, unkey, false}, {0xBD, 0x20, true}},
            "held by the rhythm register: B0h's key-off does not release it"},
        {{{0xB7, key, false}, {0xB7, unkey, true}}, "B0h alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        COMPATOPL_Setup(compat_opl2, RATE);
        Write(compat_opl2, SineVoice(7, 0x00, false));
        CompatOperator& snare = Carrier(compat_opl2, 7);
        for (const Step& s : c.steps) {
            Write(compat_opl2, {{s.index, s.value}});
            Render(compat_opl2, 10);
            EXPECT_EQ(snare.state == COMPAT_RELEASE, s.released)
                << std::hex << s.index << "=" << int(s.value);
            if (s.released)
                break;
        }
    }
}

TEST_F(CompatOpl, NineLoudChannelsClipPerSample)
{
    Write(compat_opl2, SineVoice(0));
    const std::vector<int16_t> one = Render(compat_opl2, 2000);
    COMPATOPL_Setup(compat_opl2, RATE);
    for (uint32_t channel = 0; channel < 9; ++channel)
        Write(compat_opl2, SineVoice(channel, 0x00, false));
    for (uint32_t channel = 0; channel < 9; ++channel)
        Write(
            compat_opl2, {{0xB0 + channel, uint8_t(0x20 | (BLOCK_440 << 2) | (FNUMBER_440 >> 8))}});
    const std::vector<int16_t> nine = Render(compat_opl2, 2000);
    int clipped = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        const int32_t sum = 9 * one[i];
        ASSERT_EQ(nine[i], std::clamp(sum, -32768, 32767)) << "sample " << i;
        clipped += sum > 32767 || sum < -32768;
    }
    EXPECT_GT(clipped, 100);
    EXPECT_EQ(*std::max_element(nine.begin(), nine.end()), 32767);
    EXPECT_EQ(*std::min_element(nine.begin(), nine.end()), -32768);
}

TEST_F(CompatOpl, DrumsSoundTwiceAsLoudAsTheSameOperatorsInAChannel)
{
    struct Case {
        Writes voice;       // the drum's operators as a regular channel, keyed
        uint8_t rhythm;     // BDh keying the same operators as a drum
        uint32_t key_index; // B0h register that keys the regular channel
        const char* why;
    };
    const Case cases[] = {
        {SineVoice(6, 0x00, false), 0x30, 0xB6, "bass drum: channel 6, FM"},
        {Append(Append(LoudOperator(0x12), SilentOperator(0x15)),
             {{0xC8, 0x01}, {0xA8, FNUMBER_440 & 0xFF},
                 {0xB8, uint8_t((BLOCK_440 << 2) | (FNUMBER_440 >> 8))}}),
            0x24, 0xB8, "tom-tom: channel 8's modulator, heard alone (AM)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        COMPATOPL_Setup(compat_opl2, RATE);
        Write(compat_opl2, c.voice);
        Write(compat_opl2, {{c.key_index, uint8_t(0x20 | compat_opl2.registers[c.key_index])}});
        const std::vector<int16_t> channel = Render(compat_opl2, 2000);
        COMPATOPL_Setup(compat_opl2, RATE);
        Write(compat_opl2, c.voice);
        Write(compat_opl2, {{0xBD, c.rhythm}});
        const std::vector<int16_t> drum = Render(compat_opl2, 2000);
        ASSERT_NE(*std::max_element(channel.begin(), channel.end()), 0);
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_EQ(drum[i], 2 * channel[i]) << "sample " << i;
    }
}

TEST_F(CompatOpl, RhythmNoiseIsTheSameAfterEverySetUp)
{
    // Hi-hat (channel 7's modulator) and snare (its carrier): their phases
    // come from the noise bit.
    const Writes drums = Append(Append(LoudOperator(0x11), LoudOperator(0x14)),
        {{0xA7, 0x00}, {0xB7, 0x09}, {0xA8, 0x00}, {0xB8, 0x09}, {0xBD, 0x29}});
    Write(compat_opl2, drums);
    const std::vector<int16_t> first = Render(compat_opl2, 4000);
    COMPATOPL_Setup(compat_opl2, RATE);
    Write(compat_opl2, drums);
    EXPECT_EQ(Render(compat_opl2, 4000), first);
    // Without noise the hi-hat's wave entry would repeat with its phase:
    // the rendered noise takes many values.
    std::vector<int16_t> values = first;
    std::sort(values.begin(), values.end());
    EXPECT_GT(std::unique(values.begin(), values.end()) - values.begin(), 4);
}

TEST_F(CompatOpl, Opl3PanningOnlyInOpl3Mode)
{
    struct Case {
        bool opl3_mode;
        uint8_t connection; // C0h: bit 4 left, bit 5 right
        bool left;
        bool right;
        bool equal_sides;
        const char* why;
    };
    const Case cases[] = {
        {false, 0x00, true, true, true, "outside OPL3 mode: mono on both sides"},
        {true, 0x00, false, false, true, "OPL3 mode without pan bits: silent"},
        {true, 0x10, true, false, false, "left only"},
        {true, 0x20, false, true, false, "right only"},
        {true, 0x30, true, true, true, "both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        COMPATOPL_Setup(compat_opl3, RATE);
        if (c.opl3_mode)
            Write(compat_opl3, {{0x105, 0x01}});
        Write(compat_opl3, SineVoice(0, c.connection));
        const std::vector<int16_t> out = Render(compat_opl3, 1000);
        bool left = false;
        bool right = false;
        bool equal = true;
        for (size_t i = 0; i < out.size(); i += 2) {
            left |= out[i] != 0;
            right |= out[i + 1] != 0;
            equal &= out[i] == out[i + 1];
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(equal, c.equal_sides);
    }
}

TEST_F(CompatOpl, SecondBankPlaysOnlyInOpl3Mode)
{
    for (bool mode : {false, true}) {
        SCOPED_TRACE(mode ? "OPL3 mode" : "OPL2 compatible");
        COMPATOPL_Setup(compat_opl3, RATE);
        if (mode)
            Write(compat_opl3, {{0x105, 0x01}});
        Write(compat_opl3, SineVoice(9, 0x30));
        const std::vector<int16_t> out = Render(compat_opl3, 1000);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()) > 0, mode);
    }
}

TEST_F(CompatOpl, FourOperatorPairsKeyAndTuneTogether)
{
    Write(compat_opl3, {{0x105, 0x01}, {0x104, 0x01}});
    Write(compat_opl3, SineVoice(3, 0x30, true));
    EXPECT_EQ(Carrier(compat_opl3, 3).state, COMPAT_OFF) << "B0h of the second channel ignored";
    EXPECT_EQ(Carrier(compat_opl3, 3).phase_step, 0u) << "A0h of the second channel ignored";

    Write(compat_opl3, SineVoice(0, 0x30, true));
    CompatOperator* pair[4] = {&Modulator(compat_opl3, 0), &Carrier(compat_opl3, 0),
        &Modulator(compat_opl3, 3), &Carrier(compat_opl3, 3)};
    for (CompatOperator* o : pair) {
        EXPECT_EQ(o->state, COMPAT_ATTACK) << "channel 0's key-on keys all four";
        EXPECT_EQ(o->phase_step, Carrier(compat_opl3, 0).phase_step)
            << "all four play channel 0's frequency";
    }
    Render(compat_opl3, 100);
    Write(compat_opl3, {{0xB0, uint8_t((BLOCK_440 << 2) | (FNUMBER_440 >> 8))}});
    for (CompatOperator* o : pair)
        EXPECT_EQ(o->state, COMPAT_RELEASE) << "channel 0's key-off releases all four";
}

TEST_F(CompatOpl, FourOperatorForms)
{
    // Every operator either a full-level sine or silent (attack rate 0, so
    // it modulates nothing): what the pair sounds is a count of sines.
    Write(compat_opl3, Append({{0x105, 0x01}}, SineVoice(1, 0x30)));
    std::vector<int16_t> sine = Render(compat_opl3, 1000);
    struct Case {
        uint8_t first_connection;
        uint8_t second_connection;
        bool loud[4];
        int sines;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, {false, false, false, true}, 1, "1-2-3-4: operator 4 heard"},
        {1, 0, {true, false, false, true}, 2, "1 + 2-3-4"},
        {0, 1, {false, true, false, true}, 2, "1-2 + 3-4"},
        {1, 1, {true, false, true, true}, 3, "1 + 2-3 + 4"},
        {0, 0, {true, true, true, false}, 0, "1-2-3-4 ends in a silent operator"},
    };
    const uint32_t offsets[4] = {0x00, 0x03, 0x08, 0x0B}; // channel 0's and channel 3's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        COMPATOPL_Setup(compat_opl3, RATE);
        Write(compat_opl3, {{0x105, 0x01}, {0x104, 0x01}});
        for (int k = 0; k < 4; ++k)
            Write(compat_opl3, c.loud[k] ? LoudOperator(offsets[k]) : SilentOperator(offsets[k]));
        Write(compat_opl3,
            {{0xC0, uint8_t(0x30 | c.first_connection)}, {0xC3, c.second_connection},
                {0xA0, FNUMBER_440 & 0xFF},
                {0xB0, uint8_t(0x20 | (BLOCK_440 << 2) | (FNUMBER_440 >> 8))}});
        const std::vector<int16_t> out = Render(compat_opl3, 1000);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], c.sines * sine[i]) << "sample " << i / 2;
    }
}
