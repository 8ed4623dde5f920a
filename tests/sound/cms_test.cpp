// The CMS chips through their ports at 220h-223h and the mixer in no-sound
// mode: tone frequency and amplitude, the chip enable and sync bits, the
// envelope shapes clocked by channel flips or by address writes, the noise
// generators, the Game Blaster detection ports, renders longer than the chip
// buffers and the switch-off after ten seconds. Figures from the Philips
// SAA1099 data sheet: a channel's square wave has 15625 x 2^octave /
// (511 - N) Hz, so its level flips 31250 x 2^octave / (511 - N) times a
// second.
#include "sound/cms.h"

#include <memory>
#include <string>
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

std::unique_ptr<Section_prop> SblasterSection(const char* type)
{
    auto section = std::make_unique<Section_prop>("sblaster");
    section->DefineString("sbtype", CHANGE_WHEN_IDLE, type);
    section->DefineHex("sbbase", CHANGE_WHEN_IDLE, 0x220);
    section->DefineInt("oplrate", CHANGE_WHEN_IDLE, 44100);
    return section;
}

class Cms : public ::testing::Test {
protected:
    void SetUp() override { Build("gb"); }
    void TearDown() override { CMS_Teardown(m_sblaster.get()); }
    void Build(const char* type)
    {
        if (m_sblaster)
            CMS_Teardown(m_sblaster.get());
        m_sblaster = SblasterSection(type);
        CMS_Startup(m_sblaster.get());
        m_channel = MIXER_LookupChannel("CMS");
        ASSERT_NE(m_channel, nullptr);
    }

    // Register reg of chip (0 or 1) = value, as a driver writes it.
    static void Write(int chip, uint8_t reg, uint8_t value)
    {
        IO_PortWriteByte(0x221 + 2 * chip, reg);
        IO_PortWriteByte(0x220 + 2 * chip, value);
    }
    // Channel 0 of chip 0 sounding: frequency, octave, amplitude FFh, tone on.
    static void Tone0(uint8_t frequency, uint8_t octave)
    {
        Write(0, 0x08, frequency);
        Write(0, 0x10, octave);
        Write(0, 0x00, 0xff);
        Write(0, 0x14, 0x01);
        Write(0, 0x1c, 0x01);
    }
    // frames of the left side of chip 0, rendered directly.
    static std::vector<int16_t> Render(uint64_t frames, int side = 0)
    {
        std::vector<int16_t> left(frames), right(frames);
        CMS_RenderChip(cms_chips[0], frames, left.data(), right.data());
        return side == 0 ? left : right;
    }
    static size_t Changes(const std::vector<int16_t>& samples)
    {
        size_t changes = 0;
        for (size_t i = 1; i < samples.size(); ++i)
            changes += samples[i] != samples[i - 1];
        return changes;
    }

    SoundMachine m_sound;
    std::unique_ptr<Section_prop> m_sblaster;
    AudioChannel* m_channel = nullptr;
};

// N = 255 at octave 3: 31250 x 8 / 256 = 976.5625 flips a second, a square
// wave of 488.28 Hz; amplitude F x envelope 16 / 16 over six channels.
TEST_F(Cms, ToneFrequencyAndLevel)
{
    Tone0(255, 3);
    const std::vector<int16_t> second = Render(44100);
    EXPECT_DOUBLE_EQ(cms_chips[0].channels[0].step, 976.5625);
    // Envelope generator 0 is off: its first clock (channel 1's first flip,
    // in the first frame) gives every channel of its half the full envelope.
    EXPECT_EQ(cms_chips[0].channels[0].env_left, 16);
    EXPECT_EQ(*std::max_element(second.begin(), second.end()), 30719 / 6);
    EXPECT_EQ(*std::min_element(second.begin() + 1, second.end()), 0);
    const size_t flips = Changes(second);
    EXPECT_GE(flips, 976u);
    EXPECT_LE(flips, 977u);

    struct Case {
        uint8_t frequency, octave;
        double step;
    };
    for (const Case& c :
        {Case {0, 0, 31250.0 / 511}, Case {255, 7, 15625.0}, {128, 5, 1e6 / 383}}) {
        SCOPED_TRACE(int(c.frequency));
        Write(0, 0x08, c.frequency);
        Write(0, 0x10, c.octave);
        Render(800); // the new step is taken at the next flip, at most 722 frames on
        EXPECT_DOUBLE_EQ(cms_chips[0].channels[0].step, c.step);
    }
}

TEST_F(Cms, ChipEnableAndSync)
{
    Tone0(255, 3);
    Write(0, 0x09, 255);
    Write(0, 0x11, 0x00); // channel 1: same N, octave 0
    Render(1000);
    Write(0, 0x1c, 0x00);
    for (int16_t s : Render(100))
        ASSERT_EQ(s, 0) << "bit 0 clear silences the chip at once";
    Write(0, 0x1c, 0x03);
    for (const CmsChannel& c : cms_chips[0].channels) {
        EXPECT_EQ(c.counter, 0.0);
        EXPECT_EQ(c.level, 0);
    }
    Render(1);
    EXPECT_EQ(cms_chips[0].channels[0].level, 1) << "all channels flip in phase";
    EXPECT_EQ(cms_chips[0].channels[1].level, 1);
}

// Envelope values step by step as address writes of 18h clock generator 0
// (external clock): the shape, the 3-bit resolution and the reversed right
// side.
TEST_F(Cms, EnvelopeShapes)
{
    struct Case {
        uint8_t control;
        std::vector<int32_t> left, right; // after clocks 1, 2, ...
        const char* why;
    };
    const Case cases[] = {
        {0xa4, {14, 13, 12}, {14, 13, 12}, "mode 2, single decay"},
        {0xac, {1, 2, 3}, {1, 2, 3}, "mode 6, single attack"},
        {0xad, {1, 2, 3}, {14, 13, 12}, "mode 6 with the right side reversed"},
        {0xbd, {0, 2, 2, 4}, {14, 12, 12, 10}, "3-bit resolution"},
        {0xa2, {15, 15}, {15, 15}, "mode 1, maximum"},
        {0xa0, {0, 0}, {0, 0}, "mode 0, zero"},
        {0x20, {16, 16}, {16, 16}, "bit 7 clear: no envelope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Write(0, 0x18, c.control);
        for (size_t i = 0; i < c.left.size(); ++i) {
            IO_PortWriteByte(0x221, 0x18);
            for (int ch = 0; ch < 3; ++ch) {
                SCOPED_TRACE(ch);
                EXPECT_EQ(cms_chips[0].channels[ch].env_left, c.left[i]);
                EXPECT_EQ(cms_chips[0].channels[ch].env_right, c.right[i]);
            }
            EXPECT_EQ(cms_chips[0].channels[3].env_left, 0) << "the other half";
        }
    }
}

// Internally clocked, generator 0 steps at every flip of channel 1 (N = 0,
// octave 0: 61.15 flips a second, the first in the first frame).
TEST_F(Cms, DecayClockedByChannel1)
{
    Tone0(255, 3);
    Write(0, 0x18, 0x84); // enabled, mode 2, internal clock
    EXPECT_EQ(cms_chips[0].channels[0].env_left, 0) << "no change before the first clock";
    Render(1);
    EXPECT_EQ(cms_chips[0].channels[0].env_left, 14);
    const uint64_t per_flip = 44100 * 511 / 31250 + 1;
    Render(13 * per_flip);
    EXPECT_EQ(cms_chips[0].channels[0].env_left, 1);
    Render(per_flip);
    EXPECT_EQ(cms_chips[0].channels[0].env_left, 0) << "the fifteenth clock";
    for (int16_t s : Render(40 * per_flip))
        ASSERT_EQ(s, 0) << "and it stays 0";
}

// Noise mixed into channel 0 subtracts half the channel's level while bit 0
// is set; with parameter 3 the generator shifts with channel 0's flips.
TEST_F(Cms, NoiseGenerators)
{
    Tone0(255, 3);
    Write(0, 0x14, 0x00);
    Write(0, 0x15, 0x01);
    Write(0, 0x16, 0x00); // 62500 shifts a second
    const std::vector<int16_t> fast = Render(44100);
    size_t low = 0;
    for (int16_t s : fast) {
        ASSERT_TRUE(s == 0 || s == -(30719 * 16 / 32) / 6) << s;
        low += s != 0;
    }
    EXPECT_NEAR(double(low) / 44100, 0.5, 0.05);
    Write(0, 0x16, 0x03);
    const size_t slow = Changes(Render(44100));
    EXPECT_LE(slow, 977u) << "no more changes than channel 0's flips";
    EXPECT_GE(slow, 300u);
}

TEST_F(Cms, GameBlasterDetectionPorts)
{
    IO_PortWriteByte(0x226, 0x55);
    EXPECT_EQ(IO_PortReadByte(0x22a), 0x55);
    EXPECT_EQ(IO_PortReadByte(0x22b), 0x55);
    IO_PortWriteByte(0x227, 0xaa);
    IO_PortWriteByte(0x224, 0x11);
    EXPECT_EQ(IO_PortReadByte(0x22a), 0xaa) << "base+4 writes are ignored";
    EXPECT_EQ(IO_PortReadByte(0x224), 0x7f);
    EXPECT_EQ(IO_PortReadByte(0x220), 0xff);
    EXPECT_EQ(IO_PortReadByte(0x22f), 0xff);

    Build("sb1");
    EXPECT_EQ(IO_PortReadByte(0x224), 0xff) << "only for the Game Blaster";
    EXPECT_EQ(IO_PortReadByte(0x22a), 0xff);
    Write(0, 0x08, 0x12);
    EXPECT_EQ(cms_chips[0].channels[0].frequency, 0x12) << "the chips are there";
}

// More than the chip buffers' 128 frames in one call gives the same sound
// as short calls.
TEST_F(Cms, LongRendersInPieces)
{
    std::vector<std::vector<RingValue>> runs;
    for (uint64_t piece : {300u, 100u}) {
        SCOPED_TRACE(piece);
        Build("gb");
        Tone0(200, 4);
        Write(1, 0x0a, 100);
        Write(1, 0x02, 0x9f);
        Write(1, 0x14, 0x04);
        Write(1, 0x1c, 0x01);
        const uint64_t start = m_channel->frames_done;
        for (uint64_t i = 0; i < 300; ++i)
            mixer_state.ring[(mixer_state.read_pos + start + i) & MIXER_RING_MASK] = {0, 0};
        mixer_state.ring[(mixer_state.read_pos + start + 300) & MIXER_RING_MASK] = {0, 0};
        for (uint64_t done = 0; done < 300; done += piece)
            CMS_RenderChannel(piece);
        // A channel just enabled writes one frame of its last sample first.
        EXPECT_EQ(m_channel->frames_done - start, 301u);
        runs.push_back(RingValues(start, 301));
    }
    EXPECT_TRUE(runs[0] == runs[1]);
    size_t sounding = 0;
    for (const RingValue& v : runs[0])
        sounding += v.left != 0 && v.right != 0;
    EXPECT_GT(sounding, 100u);
}

TEST_F(Cms, ChannelSleepsTenSecondsAfterTheLastWrite)
{
    EXPECT_FALSE(m_channel->enabled) << "until the first write";
    Tone0(255, 3);
    EXPECT_TRUE(m_channel->enabled);
    for (int i = 0; i < 10000; ++i)
        PIC_AdvanceTick();
    EXPECT_TRUE(m_channel->enabled);
    PIC_AdvanceTick();
    PIC_AdvanceTick();
    EXPECT_FALSE(m_channel->enabled);
    EXPECT_DOUBLE_EQ(cms_chips[0].channels[0].step, 976.5625) << "the chips keep their state";
    Write(0, 0x14, 0x01);
    EXPECT_TRUE(m_channel->enabled);
}

} // namespace
