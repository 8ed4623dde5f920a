// The PC speaker on the real timer and mixer (no-sound mode, so that every
// tick's frames reach the test through the capture hand-off): the square
// wave of counter 2, the square waves too fast to play, the pulse-width
// levels of mode 0, what counter reports do while port 61h has the speaker
// off, the render of steps within a tick, the limit on changes and the idle
// fade.
#include "sound/pcspeaker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "bios/keyboard_controller.h"
#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"
#include "machine/timer.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/sound_fixture.h"
#include "support/sound_machine.h"

namespace {

std::vector<int16_t> heard;       // left samples of every tick, in order
std::vector<int16_t> tick_levels; // the last left sample of each tick

void Hear(uint32_t /*rate*/, uint32_t count, const int16_t* frames)
{
    for (uint32_t i = 0; i < count; ++i)
        heard.push_back(frames[2 * i]);
    if (count)
        tick_levels.push_back(frames[2 * (count - 1)]);
}

class PcSpeaker : public ::testing::Test {
protected:
    void SetUp() override
    {
        TIMER_Startup(&m_sound.machine);
        KBC_Startup(&m_sound.machine);
        heard.clear();
        tick_levels.clear();
        MIXER_SetCaptureSink(Hear);
        capture_active_flags.store(CAPTURE_WAVE);
        m_speaker = SpeakerSection();
        PCSPEAKER_Startup(m_speaker.get());
    }
    void TearDown() override { m_speaker.reset(); } // runs the speaker's shut-down

    static void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            PIC_AdvanceTick();
    }
    // Moves emulated time to this fraction of the current tick.
    static void At(float fraction)
    {
        cpu_tick_cycles_left = int32_t(std::lround(1000 * (1.0f - fraction)));
        cpu_slice_cycles = 0;
    }
    // The keyboard controller reports a change of bits 0-1 only.
    static void Port61(uint8_t value) { IO_PortWriteByte(0x61, value); }
    // A fresh report of port 61h = 00h, whatever it was.
    static void SpeakerOff()
    {
        Port61(0x02);
        Port61(0x00);
    }
    // Counter 2, low byte then high byte, in the given mode (8254 data sheet:
    // control word SC=10, RW=11).
    static void Counter2(uint8_t mode, uint32_t count)
    {
        IO_PortWriteByte(0x43, uint8_t(0xb0 | (mode << 1)));
        IO_PortWriteByte(0x42, uint8_t(count & 0xff));
        IO_PortWriteByte(0x42, uint8_t((count >> 8) & 0xff));
    }
    static const int16_t* Render44()
    {
        PCSPEAKER_RenderChannel(44);
        return mixer_temp_buffer.samples16;
    }

    SoundMachine m_sound;
    std::unique_ptr<Section_prop> m_speaker;
};

// Rising zero crossings, placed between samples by linear interpolation.
std::vector<double> RisingCrossings(const std::vector<int16_t>& samples, size_t from)
{
    std::vector<double> crossings;
    for (size_t i = std::max<size_t>(from, 1); i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(
                double(i - 1) + double(-samples[i - 1]) / (samples[i] - samples[i - 1]));
    }
    return crossings;
}

} // namespace

// Port 61h = 03h with counter 2 in mode 3, count 1193: 1193182 / 1193 =
// 1000.15 Hz between +5000 and -5000, each edge a 0.07 ms ramp.
TEST_F(PcSpeaker, SquareWaveOfCounter2)
{
    Port61(0x03);
    Counter2(3, 1193);
    Ticks(1000);
    ASSERT_GE(heard.size(), 44000u);
    const std::vector<double> crossings = RisingCrossings(heard, 441);
    ASSERT_GT(crossings.size(), 900u);
    const double frequency
        = double(crossings.size() - 1) * 44100.0 / (crossings.back() - crossings.front());
    EXPECT_NEAR(frequency, 1000.15, 0.1);

    const std::vector<int16_t> settled(heard.begin() + 441, heard.end());
    EXPECT_EQ(*std::max_element(settled.begin(), settled.end()), 5000);
    EXPECT_EQ(*std::min_element(settled.begin(), settled.end()), -5000);
    double squares = 0;
    for (int16_t s : settled)
        squares += double(s) * s;
    // A trapezoid: 0.86 ms of full level and 0.14 ms of ramps per period.
    const double rms = std::sqrt(squares / double(settled.size()));
    EXPECT_NEAR(rms, 5000 * std::sqrt(0.86 + 0.14 / 3), 5000 * 0.02);
}

// At 44100 Hz half the sample rate is a count of 55: 54 is silenced, 55 plays.
TEST_F(PcSpeaker, SquareWavesAboveHalfTheRateAreSilenced)
{
    struct Case {
        uint32_t count;
        bool plays;
    };
    for (const Case c : {Case {54, false}, Case {55, true}, Case {0x10000, true}}) {
        SCOPED_TRACE(c.count);
        Port61(0x03);
        Counter2(3, c.count & 0xffff);
        Ticks(20);
        heard.clear();
        Ticks(100);
        const auto [low, high] = std::minmax_element(heard.begin(), heard.end());
        if (c.plays)
            EXPECT_GT(*high - *low, 200);
        else
            EXPECT_EQ(*high, *low);
        EXPECT_EQ(speaker_state.timer_mode, c.plays ? 3u : 0u);
        Port61(0x00);
    }
}

// Mode 0 as a DAC: the count sets the level, (count - 40) x 125, up to 80; a
// count written as 0 is 65536.
TEST_F(PcSpeaker, PulseWidthLevels)
{
    struct Case {
        uint32_t count;
        int16_t level;
    };
    const Case cases[]
        = {{1, -4875}, {40, 0}, {60, 2500}, {20, -2500}, {80, 5000}, {200, 5000}, {0, 5000}};
    Port61(0x03);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Counter2(0, c.count);
        Ticks(3);
        EXPECT_EQ(tick_levels.back(), c.level);
        EXPECT_EQ(speaker_state.timer_mode, 0u);
    }
}

// A level left where nothing drives the cone (port 61h at 00h) after `ms` of
// settling toward the rest level 0: a time constant of 20 ms.
double Settled(double level, double ms)
{
    return level * std::exp(-ms / 20.0);
}

// Port 61h bits 0-1: both clear silence the speaker (the low level, which
// then settles), bit 0 alone (the gate) leaves it low, bit 1 alone drives it
// high, both let it follow the counter.
TEST_F(PcSpeaker, PortBitsSelectTheSource)
{
    struct Case {
        uint8_t port;
        SpeakerMode mode;
        double level; // after the three ticks
    };
    const Case cases[]
        = {{0x02, SPEAKER_DATA_HIGH, 5000}, {0x00, SPEAKER_SILENT, Settled(-5000, 2)},
            {0x01, SPEAKER_GATE_ONLY, -5000}, {0x03, SPEAKER_FOLLOWS_TIMER, 2500}};
    Counter2(0, 1); // the counter's level: -4875 while it is not heard
    Port61(0x03);
    Counter2(0, 60); // +2500 from now on
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.port));
        Port61(c.port);
        Ticks(3);
        EXPECT_EQ(speaker_state.mode, c.mode);
        EXPECT_NEAR(tick_levels.back(), c.level, 50);
    }
}

// With port 61h at 00h counter reports of modes 0 and 1 change nothing, not
// even the timer mode (the low level goes on settling); modes 2 and 4 still
// queue their level, which settles from the tick after.
TEST_F(PcSpeaker, CounterReportsWhileTheSpeakerIsOff)
{
    struct Case {
        uint32_t mode;
        uint64_t timer_mode_after;
        double level;
    };
    const Case cases[] = {{0, 3, Settled(-5000, 3)}, {1, 3, Settled(-5000, 3)},
        {4, 4, Settled(5000, 1)}, {2, 2, Settled(-5000, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        speaker_state.timer_mode = 3;
        SpeakerOff();
        Ticks(2);
        PCSPEAKER_OnTimerCounter(60, c.mode);
        Ticks(2);
        EXPECT_EQ(speaker_state.timer_mode, c.timer_mode_after);
        EXPECT_NEAR(tick_levels.back(), c.level, 50);
    }
}

// A step from -5000 to +5000 at 0.5 of a tick, in 44 frames of 0.0227295 ms:
// it begins inside frame 21 (0.47732-0.50005) and reaches +5000 0.07 ms
// later, inside frame 25 (0.56824-0.59097).
TEST_F(PcSpeaker, StepWithinATick)
{
    SpeakerOff();
    Render44(); // settles at -5000
    At(0.5f);
    Port61(0x02);
    const int16_t* samples = Render44();
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(samples[i], -5000) << i;
    EXPECT_GT(samples[21], -5000);
    for (int i = 22; i <= 24; ++i) {
        EXPECT_GT(samples[i], samples[i - 1]) << i;
        EXPECT_LT(samples[i], 5000) << i;
    }
    EXPECT_LT(samples[25], 5000);
    EXPECT_GT(samples[25], samples[24]);
    for (int i = 26; i < 44; ++i)
        EXPECT_EQ(samples[i], 5000) << i;
}

// Port 61h bits 1-0 alternating between 00b and 10b: steps that start at the
// positions of the writes.
TEST_F(PcSpeaker, PortWritesStepWhereTheyHappen)
{
    SpeakerOff();
    Render44();
    At(0.25f);
    Port61(0x02);
    At(0.75f);
    Port61(0x00);
    const int16_t* samples = Render44();
    // 0.25 lies in frame 10 (0.22730-0.25003), 0.75 in frame 32 (0.72734-0.75007);
    // each ramp ends 0.07 ms later, in frames 14 and 36.
    EXPECT_EQ(samples[9], -5000);
    EXPECT_GT(samples[10], -5000);
    EXPECT_LT(samples[14], 5000);
    for (int i = 15; i <= 31; ++i)
        EXPECT_EQ(samples[i], 5000) << i;
    EXPECT_LT(samples[32], 5000);
    EXPECT_GT(samples[36], -5000);
    for (int i = 37; i < 44; ++i)
        EXPECT_EQ(samples[i], -5000) << i;
}

TEST_F(PcSpeaker, AtMost1024ChangesATick)
{
    SpeakerOff();
    Render44();
    for (int i = 0; i < 1500; ++i) {
        At(float(i) / 1500.0f);
        Port61(i % 2 ? 0x00 : 0x02);
    }
    EXPECT_EQ(speaker_state.change_count, SPEAKER_MAX_CHANGES);
    Render44();
    EXPECT_EQ(speaker_state.change_count, 0u);
}

// With port 61h at 00h the level the speaker was left at settles to the
// rest level 0 it starts from, within some 200 ms, and after 1 s without a
// report the channel sleeps until the next one. Driven high, the level holds
// for 10 s and then moves toward 0 by 1 per tick.
TEST_F(PcSpeaker, IdleFade)
{
    AudioChannel* channel = MIXER_LookupChannel("SPKR");
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(channel->enabled); // idle until the first report

    SpeakerOff();
    EXPECT_TRUE(channel->enabled);
    Ticks(2); // the tick of the change, then one of settling
    EXPECT_NEAR(tick_levels.back(), Settled(-5000, 1), 50);
    Ticks(20);
    EXPECT_NEAR(tick_levels.back(), Settled(-5000, 21), 50);
    Ticks(300);
    EXPECT_EQ(tick_levels.back(), 0) << "at rest, as before the first report";
    Ticks(600);
    EXPECT_TRUE(channel->enabled);
    Ticks(100);
    EXPECT_FALSE(channel->enabled);
    EXPECT_EQ(speaker_state.last_activity, 0u);

    Port61(0x02);
    EXPECT_TRUE(channel->enabled);
    Ticks(1100);
    EXPECT_EQ(tick_levels.back(), 5000);
    Ticks(9000);
    EXPECT_NEAR(tick_levels.back(), 4900, 3);
}

// "pcspeaker" false: no channel; reports only move the model.
TEST_F(PcSpeaker, SwitchedOff)
{
    m_speaker = SpeakerSection(false);
    PCSPEAKER_Startup(m_speaker.get());
    EXPECT_EQ(MIXER_LookupChannel("SPKR"), nullptr);
    Port61(0x03);
    Counter2(3, 1193);
    Ticks(10);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](int16_t s) { return s == 0; }));
}
