// The fast FM engine through its register writes and rendering: the rate
// tables, the envelope generator's edge cases, waveforms, the LFO, pitch
// against the data sheet's formula, four-operator pairing, OPL3 mode,
// rhythm mode and the render limit.
#include "sound/qvopl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace QVOPL;

// Register offsets of the modulator and carrier of channels 0-8 (YM3812
// application manual, operator map).
constexpr uint8_t MODULATOR_OFFSET[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x10, 0x11, 0x12};

class Engine {
public:
    explicit Engine(uint32_t rate)
        : m_handler(std::make_unique<Handler>())
    {
        m_handler->Setup(rate);
    }
    void Write(uint32_t reg, uint8_t value) { m_handler->StoreRegister(reg, value); }
    FmChip& Chip() { return m_handler->chip; }
    // The channel of number n (0-8) of a bank.
    FmChannel& Channel(uint32_t n, uint32_t bank = 0)
    {
        return Chip().channels[channel_by_register[bank * 16 + n]];
    }
    // Exactly the samples asked for, in a buffer of exactly their size, so
    // that a form writing past it shows under the address sanitizer.
    std::vector<int32_t> Render(uint32_t samples)
    {
        const bool stereo = Chip().opl3_mode != 0;
        std::vector<int32_t> out(stereo ? 2 * samples : samples);
        Chip().RenderBlock(samples, out.data(), stereo);
        return out;
    }
    // A sustained operator at full level with instant attack.
    void Loud(uint32_t offset, uint8_t multiple = 0x01)
    {
        Write(0x20 + offset, uint8_t(0x20 | multiple));
        Write(0x40 + offset, 0x00);
        Write(0x60 + offset, 0xf0);
        Write(0x80 + offset, 0x0f);
    }
    void Mute(uint32_t offset) { Write(0x40 + offset, 0x3f); }
    // Channel n additive with a silent modulator: the carrier sounds alone.
    void PlainTone(uint32_t n, uint32_t fnumber, uint32_t block, uint8_t multiple)
    {
        Mute(MODULATOR_OFFSET[n]);
        Loud(MODULATOR_OFFSET[n] + 3, multiple);
        Write(0xc0 + n, 0x31); // both sides in OPL3 mode
        Write(0xa0 + n, uint8_t(fnumber & 0xff));
        Write(0xb0 + n, uint8_t(0x20 | (block << 2) | (fnumber >> 8)));
    }

private:
    std::unique_ptr<Handler> m_handler;
};

TEST(QvoplTables, RateTablesAtTheOutputRate)
{
    struct Case {
        uint32_t rate;
        uint32_t envelope_step0;
        uint32_t pitch_unit;
    };
    const Case cases[] = {{49716, 2047, 2048}, {44100, 2308, 2309}, {8000, 12727, 12727}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Engine engine(c.rate);
        EXPECT_EQ(engine.Chip().envelope_steps[0], c.envelope_step0);
        EXPECT_EQ(engine.Chip().pitch_multiplier_steps[0], c.pitch_unit) << "multiplier 1/2";
        EXPECT_EQ(engine.Chip().pitch_multiplier_steps[15], 30 * c.pitch_unit) << "multiplier 15";
        for (uint32_t i = 62; i < 76; ++i)
            EXPECT_EQ(engine.Chip().attack_steps[i], 0x8000000u);
    }
}

TEST(QvoplTables, GainAndWaveformValues)
{
    Engine engine(49716);
    struct Case {
        int32_t value;
        int32_t expected;
        const char* why;
    };
    const Case cases[] = {
        {gain_by_level[0], 65359, "2^(255/256 - 1) x 65536"},
        {gain_by_level[383], 16, "the quietest step"},
        {wave_memory[512], 12, "sin(0.5 x 2 pi / 1024) x 4084"},
        {wave_memory[512 + 255], 4083, "the peak of the sine"},
        {wave_memory[512 + 256], 4083, "the peak twice"},
        {wave_memory[255], -4083, "the negative half"},
        {wave_memory[1024], -12, "the zero level of the half waveforms"},
        {wave_memory[1792], 4074, "2^(255/256 - 1) x 4085: the saw's top"},
        {wave_memory[2047], 16, "the saw's bottom"},
        {ksl_by_pitch[127], 224, "block 7, F-number 3C0h-3FFh: the largest KSL base"},
        {ksl_by_pitch[16 + 8], 0, "block 1, F-number 200h: 8 - 8"},
        {ksl_by_pitch[4 * 16 + 0], 0, "block 4, lowest F-numbers: 32 - 64 clipped"},
        {ksl_by_pitch[4 * 16 + 15], 128, "block 4, highest: 32 x 4"},
        {tremolo_shape[25], 25, "the tremolo's top"},
        {tremolo_shape[26], 25, "held for two steps"},
        {tremolo_shape[51], 0, "back to 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.value, c.expected);
    }
}

// Total level and key scale level add up in 0.75 dB (4-step) units.
TEST(QvoplOperator, TotalLevel)
{
    struct Case {
        uint32_t fnumber;
        uint32_t block;
        uint8_t reg40;
        int32_t total;
    };
    const Case cases[] = {
        {0x244, 4, 0x3f, 252},      // 63 x 4
        {0x3ff, 7, 0xff, 476},      // KSL 224 whole + 252: silent whatever the envelope
        {0x3ff, 7, 0x40, 112},      // 1/2 of the base
        {0x3ff, 7, 0x80, 56},       // 1/4 of the base
        {0x3ff, 7, 0x00, 0},        // no KSL
        {0x200, 5, 0xc5, 128 + 20}, // (8 x 5 - 8) x 4, whole, + 5 x 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << std::hex << c.fnumber << " block " << c.block << " 40h " << int(c.reg40));
        Engine engine(49716);
        engine.Write(0x43, c.reg40);
        engine.Write(0xa0, uint8_t(c.fnumber));
        engine.Write(0xb0, uint8_t((c.block << 2) | (c.fnumber >> 8)));
        EXPECT_EQ(engine.Channel(0).op[1].total_level, c.total);
    }

    // At 476 the carrier is silent even at volume 0.
    Engine engine(49716);
    engine.PlainTone(0, 0x3ff, 7, 1);
    engine.Write(0x43, 0xff);
    for (int32_t v : engine.Render(1000))
        ASSERT_EQ(v, 0);
    EXPECT_EQ(engine.Channel(0).op[1].volume, 0);
}

// Attack times of the data sheet (0 to 100 %, key scale rate 0): each rate
// halves the time, from 2826.24 ms at rate 1.
TEST(QvoplOperator, AttackTimesMatchTheDataSheet)
{
    struct Case {
        uint8_t rate;
        double ms;
    };
    const Case cases[] = {{1, 2826.24}, {4, 353.28}, {8, 22.08}, {10, 5.52}, {12, 1.38}};
    for (uint32_t output_rate : {49716u, 44100u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << output_rate << " Hz, attack rate " << int(c.rate));
            Engine engine(output_rate);
            engine.Write(0x63, uint8_t(c.rate << 4));
            engine.Write(0xb0, 0x20);
            FmOperator& op = engine.Channel(0).op[1];
            ASSERT_EQ(op.envelope_phase, ENV_ATTACKING);
            uint32_t samples = 0;
            while (op.volume > 0 && samples < 1000000) {
                op.envelope(op);
                ++samples;
            }
            EXPECT_EQ(op.volume, 0);
            EXPECT_NEAR(samples * 1000.0 / output_rate, c.ms, c.ms * 0.01 + 0.05);
        }
    }
}

// Decay and release follow the chip's envelope counter, the reference both
// engines keep: at rate index i = 4 x rate + key scale offset (below 60) the
// attenuation rises by (4 + (i AND 3)) x 2^(i / 4 - 15) steps of 96 / 512 dB
// per sample of 49716 Hz, so that four rate steps double the speed. The
// data sheet's decay-time table reads about 6 % faster. Timed here over 256
// steps (48 dB), at the chip's rate and at 44100 Hz.
TEST(QvoplOperator, DecayAndReleaseFollowTheEnvelopeCounter)
{
    struct Case {
        uint8_t reg60, reg80;
        bool key_off; // timed in release rather than decay
        uint32_t index;
    };
    const Case cases[] = {{0xf2, 0xf0, false, 8}, {0xf5, 0xf0, false, 20}, {0xf9, 0xf0, false, 36},
        {0xfc, 0xf0, false, 48}, {0xf0, 0x05, true, 20}, {0xf0, 0x0a, true, 40}};
    for (uint32_t output_rate : {49716u, 44100u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << output_rate << " Hz, rate index " << c.index
                                            << (c.key_off ? " release" : " decay"));
            Engine engine(output_rate);
            engine.Write(0x63, c.reg60);
            engine.Write(0x83, c.reg80);
            engine.Write(0xb0, 0x20);
            FmOperator& op = engine.Channel(0).op[1];
            uint32_t guard = 0;
            while (op.volume > 0 && ++guard < 1000)
                op.envelope(op); // the instant attack
            if (c.key_off)
                engine.Write(0xb0, 0x00);
            uint32_t samples = 0;
            while (op.volume < 256 && samples < 10000000) {
                op.envelope(op);
                ++samples;
            }
            const double per_sample = (4 + (c.index & 3)) * std::ldexp(1.0, int(c.index / 4) - 15);
            const double ms = 256 / per_sample / 49716 * 1000;
            EXPECT_NEAR(samples * 1000.0 / output_rate, ms, ms * 0.01 + 0.05);
        }
    }
}

TEST(QvoplOperator, EnvelopeEdges)
{
    struct Case {
        uint8_t reg20;
        uint8_t reg60;
        uint8_t reg80;
        uint8_t block_bits; // B0h without the key bit
        uint32_t samples;
        int32_t min_volume;
        int32_t max_volume;
        FmEnvPhase phase;
        const char* why;
    };
    const Case cases[] = {
        {0x20, 0x00, 0x00, 0x00, 20000, 511, 511, ENV_ATTACKING, "attack rate 0 never moves"},
        {0x30, 0xf0, 0x00, 0x10, 1, 0, 0, ENV_DECAYING,
            "rate index 68 (15 x 4 + key code 8): full volume in one sample"},
        {0x20, 0xf0, 0x00, 0x00, 1, 1, 510, ENV_ATTACKING, "rate index 60 takes several samples"},
        {0x20, 0xff, 0xf0, 0x00, 5000, 496, 510, ENV_HOLDING,
            "sustain level 15: holds between 496 and 510"},
        {0x20, 0xf8, 0x70, 0x00, 50000, 112, 112, ENV_HOLDING, "sustain level 7 (112)"},
        {0x20, 0xf0, 0x30, 0x00, 50000, 0, 0, ENV_DECAYING, "decay rate 0 stays at 0"},
        {0x00, 0xff, 0xff, 0x00, 5000, 511, 511, ENV_IDLE,
            "no sustain, release rate 15: down to silence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Engine engine(49716);
        engine.Write(0x23, c.reg20);
        engine.Write(0x63, c.reg60);
        engine.Write(0x83, c.reg80);
        engine.Write(0xb0, uint8_t(0x20 | c.block_bits));
        FmOperator& op = engine.Channel(0).op[1];
        for (uint32_t i = 0; i < c.samples; ++i)
            op.envelope(op);
        EXPECT_GE(op.volume, c.min_volume);
        EXPECT_LE(op.volume, c.max_volume);
        EXPECT_EQ(op.envelope_phase, c.phase);
    }
}

// The envelope as rendering runs it, block by block: a note whose attack
// ends in one sample, with decay rate 0 at sustain level 0 and no sustain,
// holds for one sample and then releases at once (release rate 15: just
// under four steps a sample at 49716 Hz), within the first block.
TEST(QvoplChip, EnvelopeInRenderedBlocks)
{
    struct Case {
        uint8_t reg20;
        uint8_t reg80;
        uint32_t samples;
        FmEnvPhase phase;
        int32_t volume;
    };
    const Case cases[] = {
        {0x11, 0x0f, 256, ENV_IDLE, 511},    // released within the block
        {0x11, 0x0f, 100, ENV_HOLDING, 391}, // 98 samples of release at just under 4 steps
        {0x31, 0x0f, 256, ENV_HOLDING, 0},   // sustained
        {0x11, 0x00, 256, ENV_HOLDING, 0},   // release rate 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "20h " << int(c.reg20) << " 80h "
                                        << int(c.reg80) << std::dec << ", " << c.samples);
        Engine engine(49716);
        engine.Write(0x23, c.reg20);
        engine.Write(0x63, 0xf0);
        engine.Write(0x83, c.reg80);
        engine.Write(0xc0, 0x01);
        engine.Write(0xb0, 0x30); // key on, block 4: rate index 60 + 8
        engine.Render(c.samples);
        const FmOperator& op = engine.Channel(0).op[1];
        EXPECT_EQ(op.envelope_phase, c.phase);
        EXPECT_EQ(op.volume, c.volume);
    }
}

// A keyed channel that cannot become audible is skipped, its feedback
// history cleared; one that is audible is computed.
TEST(QvoplChip, SilentChannelsSkipped)
{
    Engine engine(49716);
    engine.Write(0xc0, 0x0e); // feedback 7
    engine.Write(0xb0, 0x20); // attack rate 0 on both operators
    FmChannel& ch = engine.Channel(0);
    ch.history[0] = ch.history[1] = 77;
    for (int32_t v : engine.Render(300))
        ASSERT_EQ(v, 0);
    EXPECT_EQ(ch.history[0], 0);
    EXPECT_EQ(ch.history[1], 0);
    EXPECT_EQ(ch.op[1].phase, ch.op[1].wave_start) << "nothing of a skipped channel moves";

    engine.Loud(0x03);
    engine.Write(0xa0, 0x44);
    engine.Write(0xb0, 0x32);
    const std::vector<int32_t> out = engine.Render(300);
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);
}

// Zero crossings of a plain tone against f = F-number x 49716 x MULT /
// 2^(20 - block) (YM3812 application manual, frequency setting).
TEST(QvoplChip, PitchMatchesTheDataSheet)
{
    struct Case {
        uint32_t fnumber;
        uint32_t block;
        uint8_t multiple; // register value; 0 is x 1/2
        double frequency;
    };
    const Case cases[] = {
        {0x244, 4, 1, 439.99},
        {0x244, 4, 2, 879.98},
        {0x16b, 5, 1, 550.75},
        {0x2ae, 2, 0, 65.05},
        {0x100, 6, 12, 9321.75},
        {0x081, 3, 15, 733.95},
    };
    for (uint32_t rate : {49716u, 44100u}) {
        for (const Case& c : cases) {
            const double expected = c.fnumber * 49716.0 * (pitch_multiplier_x2[c.multiple] / 2.0)
                / std::pow(2.0, 20 - c.block);
            SCOPED_TRACE(testing::Message() << rate << " Hz: " << expected << " Hz");
            ASSERT_NEAR(expected, c.frequency, c.frequency * 0.0002);
            Engine engine(rate);
            engine.PlainTone(0, c.fnumber, c.block, c.multiple);
            const std::vector<int32_t> out = engine.Render(rate);
            uint32_t first = 0;
            uint32_t last = 0;
            uint32_t crossings = 0;
            for (uint32_t i = 1000; i < out.size(); ++i) {
                if (out[i - 1] < 0 && out[i] >= 0) {
                    if (!crossings)
                        first = i;
                    last = i;
                    ++crossings;
                }
            }
            ASSERT_GT(crossings, 10u);
            const double measured = (crossings - 1) * double(rate) / (last - first);
            EXPECT_NEAR(measured, expected, expected * 0.001);
        }
    }
}

TEST(QvoplChip, Waveforms)
{
    struct Case {
        bool opl3;
        bool select_enable; // register 01h bit 5
        uint8_t waveform;
        uint8_t effective;
    };
    const Case cases[] = {
        {true, false, 6, 6},
        {true, false, 4, 4},
        {false, true, 4, 0},
        {false, true, 3, 3},
        {false, false, 3, 0},
        {true, false, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveform " << int(c.waveform) << (c.opl3 ? " OPL3" : "")
                                        << (c.select_enable ? " 01h bit 5" : ""));
        Engine engine(49716);
        if (c.opl3)
            engine.Write(0x105, 0x01);
        if (c.select_enable)
            engine.Write(0x01, 0x20);
        engine.Write(0xe3, c.waveform);
        engine.PlainTone(0, 0x244, 4, 1);
        const FmOperator& op = engine.Channel(0).op[1];
        const WaveformLayout& layout = waveform_layout[c.effective];
        EXPECT_EQ(op.wave_base, layout.base);
        EXPECT_EQ(op.wave_mask, layout.mask);
        if (c.effective == 6) {
            // Only the two square levels, once the attack is over.
            std::set<int32_t> levels;
            const std::vector<int32_t> out = engine.Render(2000);
            for (size_t i = 100; i < out.size(); i += 2)
                levels.insert(out[i]);
            const int32_t peak = wave_memory[768];
            EXPECT_EQ(levels,
                (std::set<int32_t> {
                    (-peak * gain_by_level[0]) >> 16, (peak * gain_by_level[0]) >> 16}));
        }
    }
}

// At 49716 Hz the LFO steps every 256 samples; tremolo repeats after 52
// steps, vibrato after 32.
TEST(QvoplChip, LfoSteps)
{
    Engine engine(49716);
    FmChip& chip = engine.Chip();
    EXPECT_EQ(chip.lfo_increment, 4096u);
    engine.Render(255);
    EXPECT_EQ(chip.tremolo_index, 0);
    engine.Render(1);
    EXPECT_EQ(chip.tremolo_index, 1);
    EXPECT_EQ(chip.vibrato_index, 1);
    engine.Render(256 * 31);
    EXPECT_EQ(chip.vibrato_index, 0);
    EXPECT_EQ(chip.tremolo_index, 32);
    engine.Render(256 * 20);
    EXPECT_EQ(chip.tremolo_index, 0);

    // Tremolo on a sustained carrier: the level follows the LFO by blocks.
    engine.PlainTone(0, 0x244, 4, 1);
    engine.Write(0x23, 0xa1);
    std::set<int32_t> levels;
    for (int32_t step = 0; step < 52; ++step) {
        engine.Render(256);
        levels.insert(engine.Channel(0).op[1].current_level);
    }
    EXPECT_EQ(levels.size(), 7u) << "tremolo 0-25 in steps of 4 (1 dB depth)";
    EXPECT_EQ(*levels.rbegin(), 6);
}

TEST(QvoplChip, FourOperatorPairingFollowsC0)
{
    Engine engine(49716);
    engine.Write(0x105, 0x01);
    engine.Write(0x104, 0x01);
    EXPECT_EQ(engine.Channel(0).form, SYNTH_OPL3_FM);
    EXPECT_EQ(engine.Channel(3).form, SYNTH_OPL3_FM);
    // Channel 3's frequency now comes from channel 0.
    engine.Write(0xa3, 0x55);
    engine.Write(0xb3, 0x2d);
    EXPECT_EQ(engine.Channel(3).channel_data & 0xffff, 0u);
    EXPECT_EQ(engine.Channel(3).op[0].key_on_set, 0);
    engine.Write(0xa0, 0x44);
    engine.Write(0xb0, 0x32);
    EXPECT_EQ(engine.Channel(3).channel_data, engine.Channel(0).channel_data);
    EXPECT_EQ(engine.Channel(3).op[1].key_on_set, 1) << "the pair keys on together";

    struct Case {
        uint8_t first_c0;
        uint8_t second_c0;
        FmSynthForm form;
    };
    const Case cases[] = {{0x30, 0x30, SYNTH_OPL3_FM_FM}, {0x31, 0x30, SYNTH_OPL3_AM_FM},
        {0x30, 0x31, SYNTH_OPL3_FM_AM}, {0x31, 0x31, SYNTH_OPL3_AM_AM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "C0h " << int(c.first_c0) << "/" << int(c.second_c0));
        engine.Write(0xc3, c.second_c0);
        engine.Write(0xc0, c.first_c0);
        EXPECT_EQ(engine.Channel(0).form, c.form);
        engine.Render(100);
    }
    // Broken up again, the pair's channels take their forms at their next
    // C0h write: the first its own, the second keeps an OPL3 form it got
    // while paired, even when its C0h was last written in OPL2 mode.
    engine.Write(0x104, 0x00);
    engine.Write(0xc0, 0x30);
    EXPECT_EQ(engine.Channel(0).form, SYNTH_OPL3_FM);
    EXPECT_EQ(engine.Channel(3).form, SYNTH_OPL3_AM);

    // The second bank's pairs: 104h bit 3 pairs its channels 0 and 3.
    engine.Write(0x104, 0x09);
    engine.Write(0x1c3, 0x01);
    EXPECT_EQ(engine.Channel(0, 1).form, SYNTH_OPL3_FM_AM);
}

// A pair's second channel whose C0h was written in OPL2 mode renders in
// stereo once OPL3 mode pairs it and the pairing ends.
TEST(QvoplChip, SecondChannelOfABrokenPairPlaysStereo)
{
    Engine engine(49716);
    engine.PlainTone(3, 0x244, 4, 1); // C0h 31h in OPL2 mode: mono form
    engine.Write(0x104, 0x01);
    engine.Write(0x105, 0x01);
    engine.Write(0x104, 0x00);
    engine.Write(0xc0, 0x30);
    EXPECT_EQ(engine.Channel(3).form, SYNTH_OPL3_AM);
    const std::vector<int32_t> out = engine.Render(2000);
    int32_t left = 0;
    int32_t right = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        left = std::max(left, out[i]);
        right = std::max(right, out[i + 1]);
    }
    EXPECT_GT(left, 4000);
    EXPECT_EQ(right, left) << "both sides, as C0h bits 4 and 5 say";
}

TEST(QvoplChip, LeavingOpl3Mode)
{
    Engine engine(49716);
    engine.Write(0x105, 0x01);
    engine.Write(0x104, 0x01);
    engine.PlainTone(1, 0x244, 4, 1);
    engine.PlainTone(0, 0x200, 4, 1);
    engine.Write(0xc0, 0x31);
    engine.Write(0xc1, 0x10);
    engine.Write(0xc2, 0x21);
    EXPECT_EQ(engine.Channel(0).form, SYNTH_OPL3_AM_FM);
    EXPECT_EQ(engine.Channel(1).form, SYNTH_OPL3_FM);
    EXPECT_EQ(engine.Channel(2).form, SYNTH_OPL3_AM);
    EXPECT_EQ(engine.Channel(1).right_mask, 0);
    engine.Write(0x105, 0x00);
    EXPECT_EQ(engine.Channel(0).form, SYNTH_OPL2_AM);
    EXPECT_EQ(engine.Channel(1).form, SYNTH_OPL2_FM);
    EXPECT_EQ(engine.Channel(2).form, SYNTH_OPL2_AM);
    // Mono from the first bank only; the panning bits do not apply.
    const std::vector<int32_t> out = engine.Render(600);
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);
}

TEST(QvoplChip, RhythmModeSwitching)
{
    struct Case {
        uint8_t bd;
        FmSynthForm form;
        uint8_t keys[6]; // key-on sets of channels 6, 7, 8: modulator, carrier
    };
    const Case steps[] = {
        {0x20, SYNTH_OPL2_DRUMS, {0, 0, 0, 0, 0, 0}},
        {0x30, SYNTH_OPL2_DRUMS, {2, 2, 0, 0, 0, 0}}, // bass drum
        {0x2f, SYNTH_OPL2_DRUMS, {0, 0, 2, 2, 2, 2}}, // hi-hat, snare, tom-tom, cymbal
        {0x00, SYNTH_OPL2_FM, {0, 0, 0, 0, 0, 0}},
    };
    Engine engine(49716);
    for (uint32_t n = 6; n < 9; ++n) {
        engine.Loud(MODULATOR_OFFSET[n]);
        engine.Loud(MODULATOR_OFFSET[n] + 3);
        engine.Write(0xa0 + n, 0x44);
        engine.Write(0xb0 + n, 0x12);
    }
    for (const Case& c : steps) {
        SCOPED_TRACE(testing::Message() << "BDh " << std::hex << int(c.bd));
        engine.Write(0xbd, c.bd);
        EXPECT_EQ(engine.Channel(6).form, c.form);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(engine.Channel(6 + i / 2).op[i % 2].key_on_set, c.keys[i]) << i;
        const std::vector<int32_t> out = engine.Render(2000);
        const bool sounds = *std::max_element(out.begin() + 1000, out.end()) > 0;
        EXPECT_EQ(sounds, c.bd == 0x30 || c.bd == 0x2f);
    }
    // A register key-on and a drum key-on share an operator: the second
    // keeps the running envelope.
    engine.Write(0xb6, 0x32);
    engine.Render(10);
    const int32_t volume = engine.Channel(6).op[1].volume;
    engine.Write(0xbd, 0x30);
    EXPECT_EQ(engine.Channel(6).op[1].key_on_set, 3);
    EXPECT_NE(engine.Channel(6).op[1].envelope_phase, ENV_ATTACKING);
    EXPECT_EQ(engine.Channel(6).op[1].volume, volume);
}

// A change of OPL3 mode while the drums play takes the drum form of the new
// mode, so the mono block holds mono samples and the stereo block pairs.
TEST(QvoplChip, Opl3ModeChangeDuringRhythm)
{
    struct Case {
        bool opl3_first;
        FmSynthForm drums_after;
    };
    const Case cases[] = {{false, SYNTH_OPL3_DRUMS}, {true, SYNTH_OPL2_DRUMS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opl3_first ? "leaving OPL3 mode" : "entering OPL3 mode");
        Engine engine(49716);
        if (c.opl3_first)
            engine.Write(0x105, 0x01);
        for (uint32_t n = 6; n < 9; ++n) {
            engine.Loud(MODULATOR_OFFSET[n]);
            engine.Loud(MODULATOR_OFFSET[n] + 3);
            engine.Write(0xa0 + n, 0x44);
            engine.Write(0xb0 + n, 0x12);
            engine.Write(0xc0 + n, 0x30);
        }
        engine.Write(0xbd, 0x3f);
        engine.Render(512);
        engine.Write(0x105, c.opl3_first ? 0x00 : 0x01);
        EXPECT_EQ(engine.Channel(6).form, c.drums_after);
        const std::vector<int32_t> out = engine.Render(512);
        EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);
        // Leaving rhythm mode gives all three channels the forms of the
        // present mode.
        engine.Write(0xbd, 0x00);
        const FmSynthForm plain = c.opl3_first ? SYNTH_OPL2_FM : SYNTH_OPL3_FM;
        for (uint32_t n = 6; n < 9; ++n)
            EXPECT_EQ(engine.Channel(n).form, plain) << "channel " << n;
        engine.Render(512);
    }
}

TEST(QvoplChip, IgnoredRegistersChangeNothing)
{
    for (uint32_t reg : {0x101u, 0x1bdu, 0x108u, 0x010u, 0x0d5u, 0x1a9u, 0x039u}) {
        SCOPED_TRACE(testing::Message() << std::hex << reg);
        Engine engine(49716);
        engine.Write(0x105, 0x01);
        std::vector<uint8_t> before(sizeof(FmChip));
        std::memcpy(before.data(), &engine.Chip(), sizeof(FmChip));
        engine.Write(reg, 0xff);
        EXPECT_EQ(std::memcmp(before.data(), &engine.Chip(), sizeof(FmChip)), 0);
    }
}

// The rhythm noise: a 23-bit shift register that XORs 800302h into itself
// when bit 0 is set and shifts right, stepped up to about 1000 times a
// sample; the engine jumps many steps at once.
TEST(QvoplTables, NoiseJumps)
{
    Engine engine(49716);
    for (uint32_t steps : {0u, 1u, 2u, 7u, 255u, 1023u, 1030u, 2048u, 5000u}) {
        for (uint32_t start : {1u, 0x5a5a5u, 0x7fffffu}) {
            SCOPED_TRACE(testing::Message() << steps << " steps from " << std::hex << start);
            uint32_t v = start;
            for (uint32_t i = 0; i < steps; ++i) {
                if (v & 1)
                    v ^= 0x800302;
                v >>= 1;
            }
            EXPECT_EQ(StepNoise(start, steps), v);
        }
    }
}

// The vector path (sustained two-operator channels, eight to a register)
// against the per-channel loops it stands in for, on the same register
// streams: every sample equal. Each stream keys all channels with random
// sounds, sustained more often than not, then goes on with random register
// writes between renders of random length, so that channels join and leave
// the vector path, change feedback, waveform, connection and output sides,
// and the number of lanes in use varies; in OPL3 mode four-operator pairs
// are formed and broken up. Decays and releases run through blocks of the
// vector path while they do not end in them.
TEST(QvoplChip, VectorPathMatchesThePerChannelLoops)
{
    if (!WideSupported())
        GTEST_SKIP() << "the host CPU has no AVX2";
    struct Case {
        uint32_t seed;
        uint32_t rate;
        bool opl3;
        bool all_pairs; // register 104h 3Fh at first, else random
    };
    const Case cases[] = {
        {1, 49716, true, false},
        {2, 44100, true, false},
        {3, 49716, false, false},
        {4, 22050, false, false},
        {5, 49716, true, false},
        {6, 49716, true, true},
        {7, 44100, true, true},
    };
    constexpr uint32_t ROUNDS = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.rate << " Hz");
        Engine wide(c.rate);
        Engine plain(c.rate);
        ASSERT_TRUE(wide.Chip().wide);
        plain.Chip().wide = false;
        std::mt19937 random(c.seed);
        const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
        const auto write = [&](uint32_t reg, uint8_t value) {
            wide.Write(reg, value);
            plain.Write(reg, value);
        };
        const auto compare = [&](uint32_t samples, uint32_t round) {
            const std::vector<int32_t> a = wide.Render(samples);
            const std::vector<int32_t> b = plain.Render(samples);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(a[i], b[i]) << "round " << round << ", value " << i << " of " << a.size();
        };
        const uint32_t banks = c.opl3 ? 2 : 1;
        if (c.opl3) {
            write(0x105, 0x01);
            write(0x104, uint8_t(c.all_pairs ? 0x3f : below(64))); // four-operator pairs
        }
        write(0x01, 0x20);
        // A sound on every channel: sustained (20h bit 5) seven times in eight.
        const auto random_operator = [&](uint32_t reg) {
            write(0x20 + reg, uint8_t(below(256) | (below(8) ? 0x20 : 0)));
            write(0x40 + reg, uint8_t(below(4) ? below(24) : below(256)));
            write(0x60 + reg, uint8_t(0x8a | below(8) << 4 | below(6))); // fast attack and decay
            write(0x80 + reg, uint8_t(below(256)));
            write(0xe0 + reg, uint8_t(below(8)));
        };
        for (uint32_t bank = 0; bank < banks; ++bank) {
            for (uint32_t n = 0; n < 9; ++n) {
                const uint32_t b = 0x100 * bank;
                random_operator(b + MODULATOR_OFFSET[n]);
                random_operator(b + MODULATOR_OFFSET[n] + 3);
                write(b + 0xc0 + n, uint8_t(below(64)));
                write(b + 0xa0 + n, uint8_t(below(256)));
                write(b + 0xb0 + n, uint8_t(0x20 | below(32)));
            }
        }
        ASSERT_NO_FATAL_FAILURE(compare(2000, 0));
        uint32_t holding = 0;
        for (uint32_t i = 0; i < 9 * banks; ++i) {
            const FmChannel& ch = wide.Chip().channels[i];
            holding += ch.op[0].envelope_phase == ENV_HOLDING && (ch.op[0].reg20 & 0x20)
                && ch.op[1].envelope_phase == ENV_HOLDING && (ch.op[1].reg20 & 0x20);
        }
        EXPECT_GE(holding, 9 * banks / 3) << "channels sustained after the attacks";

        for (uint32_t round = 1; round <= ROUNDS; ++round) {
            for (uint32_t writes = 1 + below(6); writes; --writes) {
                const uint32_t b = 0x100 * below(banks);
                const uint32_t n = below(9);
                const uint32_t op = MODULATOR_OFFSET[n] + 3 * below(2);
                switch (below(16)) {
                case 0:
                    write(b + 0x20 + op, uint8_t(below(256) | 0x20));
                    break;
                case 1:
                    write(b + 0x40 + op, uint8_t(below(64)));
                    break;
                case 2:
                    write(b + 0x60 + op, uint8_t(below(256)));
                    break;
                case 3:
                    write(b + 0x80 + op, uint8_t(below(256)));
                    break;
                case 4:
                case 5:
                    write(b + 0xe0 + op, uint8_t(below(8)));
                    break;
                case 6:
                case 7:
                    write(b + 0xc0 + n, uint8_t(below(64)));
                    break;
                case 8:
                    write(b + 0xa0 + n, uint8_t(below(256)));
                    break;
                case 9:
                case 10:
                    write(b + 0xb0 + n, uint8_t(below(4) ? 0x20 | below(32) : below(32)));
                    break;
                case 11:
                    write(0xbd, uint8_t(below(256)));
                    break;
                case 12:
                    write(0x104, uint8_t(below(64)));
                    break;
                case 13:
                    write(0x08, uint8_t(below(2) << 6));
                    break;
                default:
                    write(0xbd, uint8_t(below(256) & 0xc0)); // rhythm off, LFO depths
                    break;
                }
            }
            if (below(4)) {
                ASSERT_NO_FATAL_FAILURE(compare(1 + below(1200), round));
            } else {
                // Short blocks: envelope phases ending on a block's last sample.
                for (uint32_t pieces = 0; pieces < 40; ++pieces)
                    ASSERT_NO_FATAL_FAILURE(compare(2 + below(8), round));
            }
        }
    }
}

TEST(QvoplHandler, SelectRegister)
{
    Handler handler;
    handler.Setup(49716);
    struct Case {
        uint32_t port;
        uint8_t value;
        bool opl3;
        uint32_t index;
    };
    const Case cases[] = {
        {0x388, 0x20, false, 0x020},
        {0x38a, 0x20, false, 0x020},
        {0x38a, 0x05, false, 0x105},
        {0x38a, 0x20, true, 0x120},
        {0x222, 0xb0, true, 0x1b0},
        {0x228, 0xb0, true, 0x0b0},
        {0x389, 0x20, true, 0x000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.port << " " << int(c.value));
        handler.StoreRegister(0x105, c.opl3 ? 1 : 0);
        EXPECT_EQ(handler.SelectRegister(c.port, c.value), c.index);
    }
}

} // namespace
