// The printer-port DACs through ports 378h-37Ah with emulated time moved
// write by write: the Sound Source found by its strobes and its FIFO status,
// Covox-style streams measured mono and stereo, streams whose gaps give no
// usable rate, what a render feeds when the program falls behind, and the
// switch-off 100 ms after the last write.
#include "sound/disney.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/sound_fixture.h"
#include "support/sound_machine.h"

namespace {

constexpr int32_t CYCLES_PER_TICK = 8000; // 0.125 ms = 1000 cycles

class Disney : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_speaker = SpeakerSection();
        m_speaker->DefineBool("disney", CHANGE_WHEN_IDLE, true);
        DISNEY_Startup(m_speaker.get());
        m_start = double(pic_elapsed_ticks);
        m_channel = MIXER_LookupChannel("DISNEY");
        ASSERT_NE(m_channel, nullptr);
    }
    void TearDown() override { m_speaker.reset(); } // runs the shut-down

    // Moves emulated time to ms after the test's start (never backwards).
    void At(double ms)
    {
        const double target = m_start + ms;
        while (double(pic_elapsed_ticks) + 1.0 <= target)
            PIC_AdvanceTick();
        const double fraction = target - double(pic_elapsed_ticks);
        cpu_tick_cycles_left = CYCLES_PER_TICK - int32_t(std::lround(fraction * CYCLES_PER_TICK));
        cpu_slice_cycles = 0;
    }
    static void Data(uint8_t value) { IO_PortWriteByte(0x378, value); }
    static void Control(uint8_t value) { IO_PortWriteByte(0x37a, value); }
    // A falling edge of the control bits in mask.
    static void Strobe(uint8_t mask)
    {
        Control(mask);
        Control(0);
    }
    // The events due by now, as the main loop runs them between slices.
    static void RunEvents()
    {
        PIC_RunDueEvents();
        cpu_slice_cycles = 0;
    }
    static uint8_t Status() { return IO_PortReadByte(0x379); }
    static uint64_t Detection() { return disney_state.detection; }
    static uint64_t RateStep(uint64_t rate) { return rate * MIXER_FRACTION_ONE / 44100; }
    // The rate from a mean gap, truncated: a hair under a round figure gives
    // one less.
    void ExpectRate(uint64_t rate) const
    {
        EXPECT_GE(m_channel->rate_step, RateStep(rate - 1));
        EXPECT_LE(m_channel->rate_step, RateStep(rate));
    }

    SoundMachine m_sound {{.cycles_per_tick = CYCLES_PER_TICK}};
    std::unique_ptr<Section_prop> m_speaker;
    AudioChannel* m_channel = nullptr;
    double m_start = 0;
};

TEST_F(Disney, SixStrobesMakeASoundSource)
{
    Data(0x80);
    for (int i = 0; i < 5; ++i)
        Strobe(0x08);
    EXPECT_FALSE(m_channel->enabled);
    EXPECT_EQ(Status(), 0x07);
    Strobe(0x08);
    EXPECT_TRUE(m_channel->enabled);
    EXPECT_EQ(Detection(), DISNEY_PLAYING);
    EXPECT_EQ(m_channel->rate_step, RateStep(7000));
    EXPECT_EQ(disney_state.a.count, 1u) << "the sixth strobe's byte is the first";
    Data(0x81);
    EXPECT_EQ(disney_state.a.count, 1u) << "data writes alone queue nothing";
    for (int i = 2; i < 16; ++i) {
        Strobe(0x08);
        ASSERT_EQ(Status(), 0x07) << i << " bytes";
    }
    Strobe(0x08);
    EXPECT_EQ(Status(), 0x43) << "full at 16 bytes";
    Data(0x00);
    EXPECT_EQ(Status(), 0xc3) << "bit 7: data bit 7 clear";
    EXPECT_EQ(disney_state.a.buffer[15], 0x81);
}

TEST_F(Disney, StatusFollowsDataBit7)
{
    struct Case {
        uint8_t data;
        uint8_t status;
    };
    for (const Case& c : {Case {0x80, 0x07}, Case {0x00, 0x87}, Case {0x7f, 0x87}, {0xff, 0x07}}) {
        SCOPED_TRACE(int(c.data));
        Data(c.data);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(IO_PortReadByte(0x378), c.data);
    }
}

// A program writing an 8000 Hz stream to the data port: the sixth write
// starts measuring and is the first byte queued, the 37th finds more than
// 30 bytes, the 38th decides mono at the mean gap's rate.
TEST_F(Disney, DataWritesMeasuredAsMonoStream)
{
    struct Step {
        int write; // 1-based
        uint64_t detection;
        uint64_t queued;
    };
    const Step steps[] = {
        {5, DISNEY_IDLE, 0},
        {6, DISNEY_MEASURING, 1},
        {36, DISNEY_MEASURING, 31},
        {37, DISNEY_DECIDING, 32},
        {38, DISNEY_PLAYING, 33},
    };
    int write = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.write);
        while (write < step.write) {
            At(0.125 * write);
            Data(uint8_t(0x40 + write));
            ++write;
        }
        EXPECT_EQ(Detection(), step.detection);
        EXPECT_EQ(disney_state.a.count, step.queued);
    }
    EXPECT_TRUE(m_channel->enabled);
    EXPECT_FALSE(disney_state.stereo);
    EXPECT_EQ(disney_state.current, &disney_state.a);
    ExpectRate(8000);
    EXPECT_EQ(disney_state.a.buffer[0], 0x40 + 5);
}

// Alternating strobes on control bits 0 and 1, each after its byte: two
// evenly filled FIFOs, one frame per pair, 4000 pairs a second.
TEST_F(Disney, AlternatingChannelStrobesGiveStereo)
{
    for (int i = 0; i < 34; ++i) {
        At(0.125 * (2 * i));
        Data(uint8_t(0x10 + i));
        Strobe(0x01);
        At(0.125 * (2 * i + 1));
        Data(uint8_t(0x90 + i));
        Strobe(0x02);
    }
    EXPECT_EQ(Detection(), DISNEY_PLAYING);
    EXPECT_TRUE(disney_state.stereo);
    ExpectRate(4000);
    // Playback has taken some pairs already; left and right stay paired.
    ASSERT_GT(disney_state.a.count, 0u);
    EXPECT_EQ(disney_state.a.count, disney_state.b.count);
    EXPECT_EQ(disney_state.a.buffer[0] + 0x80, disney_state.b.buffer[0]);
}

// Gaps outside 0.01-2 ms mark a FIFO failed; two failed FIFOs restart the
// detection, and a rate out of range returns to idle. Writes at one moment
// (a recompiled block runs many at the same emulated time) give no rate at
// all.
TEST_F(Disney, GapsWithoutAUsableRate)
{
    struct Case {
        double gap;     // ms between writes
        bool two_fifos; // alternating bit 0 / bit 1 strobes instead of data writes
        int writes;
        uint64_t detection;
        uint64_t queued_a; // at the end
        const char* why;
    };
    const Case cases[] = {
        {5.0, false, 37, DISNEY_DECIDING, 32, "one FIFO failed, the other empty: goes on"},
        {5.0, false, 38, DISNEY_IDLE, 33, "and decides 200 Hz: out of range"},
        {5.0, true, 2, DISNEY_IDLE, 2, "both failed: measuring starts again"},
        {5.0, true, 3, DISNEY_MEASURING, 1, "at the next write"},
        {0.0, false, 40, DISNEY_MEASURING, 2, "40 writes at one time: sum 0, restarted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DISNEY_Disable();
        const double begin = double(pic_elapsed_ticks) - m_start + 1.0;
        for (int i = 0; i < c.writes; ++i) {
            At(begin + c.gap * i);
            Data(uint8_t(0x20 + i));
            if (c.two_fifos) {
                Strobe(0x01);
                Data(uint8_t(0x60 + i));
                Strobe(0x02);
            }
        }
        EXPECT_EQ(Detection(), c.detection);
        EXPECT_EQ(disney_state.a.count, c.queued_a);
        EXPECT_FALSE(m_channel->enabled);
    }
}

// What one render feeds from a FIFO, with the channel at the mixer's rate so
// that every byte is one frame: short streams are padded with their last
// byte, or with the byte before a final 00h, or with silence (80h).
TEST_F(Disney, RenderPadsUnderruns)
{
    for (int i = 0; i < 6; ++i)
        Strobe(0x08);
    ASSERT_TRUE(m_channel->enabled);
    m_channel->SetRate(44100);
    DISNEY_RenderChannel(1); // a feed from a channel just enabled starts a frame later
    struct Case {
        bool stereo;
        std::vector<uint8_t> a, b;
        std::vector<uint8_t> left, right; // the 6 frames fed
        uint64_t left_in_a;
        const char* why;
    };
    const Case cases[] = {
        {false, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 2, "enough"},
        {false, {0x10, 0x30}, {}, {0x10, 0x30, 0x30, 0x30, 0x30, 0x30}, {}, 0, "last byte"},
        {false, {0x10, 0x20, 0x00}, {}, {0x10, 0x20, 0x20, 0x20, 0x20, 0x20}, {}, 0, "final 00h"},
        {false, {0x00}, {}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {}, 0, "a lone 00h"},
        {false, {}, {}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {}, 0, "empty"},
        {true, {1, 2, 3}, {4, 5}, {1, 2, 2, 2, 2, 2}, {4, 5, 5, 5, 5, 5}, 0, "stereo short"},
        {true, {}, {}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
            0, "stereo empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DisneyState& s = disney_state;
        s.stereo = c.stereo;
        s.current = &s.a;
        s.a.count = c.a.size();
        std::copy(c.a.begin(), c.a.end(), s.a.buffer);
        s.b.count = c.b.size();
        std::copy(c.b.begin(), c.b.end(), s.b.buffer);
        const uint64_t start = m_channel->frames_done;
        for (uint64_t i = 0; i < 8; ++i)
            mixer_state.ring[(mixer_state.read_pos + start + i) & MIXER_RING_MASK] = {0, 0};
        DISNEY_RenderChannel(6);
        // A held feed writes each byte one frame late: frame i holds byte i - 1.
        const std::vector<RingValue> fed = RingValues(start + 1, 5);
        const std::vector<uint8_t>& right = c.stereo ? c.right : c.left;
        for (size_t i = 0; i < fed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fed[i].left, (c.left[i] - 128) * 256);
            EXPECT_EQ(fed[i].right, (right[i] - 128) * 256);
        }
        EXPECT_EQ(s.a.count, c.left_in_a);
        EXPECT_EQ(s.b.count, 0u);
    }
}

TEST_F(Disney, OffAfter100MsWithoutWrites)
{
    for (int i = 0; i < 6; ++i)
        Strobe(0x08);
    ASSERT_TRUE(m_channel->enabled);
    At(100.5);
    RunEvents();
    EXPECT_TRUE(m_channel->enabled);
    At(101.5);
    RunEvents();
    EXPECT_FALSE(m_channel->enabled);
    EXPECT_EQ(Detection(), DISNEY_IDLE);
    EXPECT_EQ(disney_state.strobes, 0u);
    Data(0x80);
    for (int i = 0; i < 6; ++i)
        Strobe(0x08);
    EXPECT_TRUE(m_channel->enabled) << "detected afresh";
}

TEST_F(Disney, TeardownCancelsThePendingSwitchOff)
{
    for (int i = 0; i < 6; ++i)
        Strobe(0x08);
    At(101.5);
    DISNEY_RenderChannel(10);
    ASSERT_EQ(PIC_PendingEventCount(), 1);
    m_speaker.reset();
    EXPECT_EQ(PIC_PendingEventCount(), 0);
    EXPECT_EQ(MIXER_LookupChannel("DISNEY"), nullptr);
    EXPECT_EQ(IO_PortReadByte(0x379), 0xff) << "ports gone";
    EXPECT_EQ(disney_state.channel, nullptr);
}

} // namespace
