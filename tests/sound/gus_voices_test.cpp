// The GF1 voices as the mixer hears them: each voice is programmed through the
// card's ports as a driver does it, emulated ticks let the mixer take the
// "GUS" channel's frames, and the frames and the voice registers read back
// show what the voice did. The card runs 14 voices at 44100 Hz (register 0Eh
// = CDh), so frequency register 0400h steps one sample per frame.
//
// Expected levels: a sample s (8-bit, so s x 256 on the 16-bit scale) at
// volume factor f comes out as s x 256 x f / 16384. The factors are entries
// of the card's volume curve (4096 steps of 1/1.002709201 down from 8192 at
// 4095) at the pan's attenuation, worked out by hand from that curve: pan 7
// at volume 4095 gives 5969 on the left (entry 3978) and 5593 on the right
// (entry 3954).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gus_card.h"

namespace {

constexpr uint16_t FULL_VOLUME = 0xFFF0; // register 09h: volume 4095
constexpr uint16_t ONE_SAMPLE = 0x0400;  // one sample per frame at 14 voices
constexpr uint8_t PAN_LEFT = 0;          // register 0Ch: all on the left

// Sets up a voice playing 8-bit data forward from `address`, not yet running.
void PrepareVoice(GusCard& card, uint8_t voice, uint32_t start, uint32_t end, uint32_t address,
    uint16_t frequency, uint8_t pan = PAN_LEFT)
{
    card.Voice(voice);
    card.Wave(start, end, address);
    card.Word(0x01, frequency);
    card.Word(0x09, FULL_VOLUME);
    card.Byte(0x0C, pan);
    card.Byte(0x0D, 0x03); // ramp stopped
}

class GusVoices : public ::testing::Test {
protected:
    void SetUp() override
    {
        GusCard::Logged([this] { m_card.Byte(0x0E, 0xCD); }); // 14 voices
    }
    // The voice's current sample address (register 8Ah/8Bh, without fraction).
    uint32_t Address(uint8_t voice)
    {
        m_card.Voice(voice);
        const uint32_t value = uint32_t(m_card.Read(0x8A)) << 16 | m_card.Read(0x8B);
        return value >> 9;
    }
    uint8_t WaveControl(uint8_t voice)
    {
        m_card.Voice(voice);
        return uint8_t(m_card.Read(0x80) >> 8);
    }
    GusCard m_card;
};

TEST_F(GusVoices, StepAndInterpolation)
{
    // Samples 0, 64, 32, -64, 16 from address 1000h on.
    const int8_t samples[] = {0, 64, 32, -64, 16, 0};
    for (uint32_t i = 0; i < sizeof(samples); ++i)
        m_card.Poke(0x1000 + i, uint8_t(samples[i]));
    const auto level = [](int32_t sample16) { return int16_t((sample16 * 8192) >> 14); };
    struct Case {
        uint16_t frequency;
        std::vector<int16_t> first; // the voice's first frames on the left
        const char* why;
    };
    const Case cases[] = {
        {ONE_SAMPLE, {level(0), level(64 * 256), level(32 * 256), level(-64 * 256)},
            "step 512: one sample per frame, no interpolation"},
        {0x03FE,
            {level(0), level((64 * 256 * 511) >> 9), level(64 * 256 + ((-32 * 256 * 510) >> 9))},
            "step 511: between two samples, interpolated"},
        {0x0200,
            {level(0), level(32 * 256), level(64 * 256), level(48 * 256), level(32 * 256),
                level(-16 * 256)},
            "step 256: every second frame is the mean of two samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PrepareVoice(m_card, 0, 0x1000, 0x1005, 0x1000, c.frequency);
        m_card.ClearFrames();
        m_card.Byte(0x00, 0x00); // play
        m_card.Ticks(1);
        m_card.Byte(0x00, 0x03); // stop
        // The mixer holds each channel's sample for a frame, and a tick's
        // frames may begin a little before the voice's first one.
        const std::vector<int16_t>& left = m_card.Left();
        ASSERT_GE(left.size(), c.first.size() + 3);
        bool found = false;
        for (size_t at = 0; at <= 3 && !found; ++at)
            found = std::equal(c.first.begin(), c.first.end(), left.begin() + at);
        EXPECT_TRUE(found) << ::testing::PrintToString(
            std::vector<int16_t>(left.begin(), left.begin() + c.first.size() + 3));
        EXPECT_EQ(m_card.Right().back(), 0) << "pan 0 leaves the right side silent";
    }
}

// The boundary is tested on the address after each step; frames of one tick
// (N) move a voice by N steps.
TEST_F(GusVoices, WaveBoundaries)
{
    struct Case {
        uint8_t wave_control;
        uint8_t ramp_control;
        uint32_t after_crossing; // sample address one frame after the crossing
        int direction;           // samples per frame after it
        uint8_t control_after;   // wave control bits 0-6 after the tick
        bool wave_irq;
        const char* why;
    };
    const Case cases[] = {
        {0x08, 0x03, 0x102, +3, 0x08, false,
            "forward loop: 2 samples past the end gives start + 2"},
        {0x18, 0x03, 0x1FE, -3, 0x58, false,
            "bidirectional: the direction flips and the address reflects by the overshoot"},
        {0x20, 0x03, 0x200, 0, 0x21, true,
            "no loop: stops at the end with bit 0, the IRQ bit set when enabled"},
        {0x00, 0x03, 0x200, 0, 0x01, false, "no loop and no IRQ enable: no IRQ bit"},
        {0x20, 0x07, 0x202, +3, 0x20, true,
            "roll-over: the IRQ bit is set but the address runs on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Step 3 samples from 1FFh: the first step reaches 202h, 2 past the end.
        PrepareVoice(m_card, 0, 0x100, 0x200, 0x1FF, 3 * ONE_SAMPLE);
        m_card.Byte(0x0D, c.ramp_control);
        m_card.Byte(0x00, c.wave_control);
        m_card.Ticks(1); // some 44 frames
        const uint8_t control = WaveControl(0);
        const uint8_t status = m_card.In(0x006);
        const uint32_t address = Address(0);
        m_card.Byte(0x00, 0x03);
        // Every frame after the crossing moves the address by the step.
        const int travelled = (int(address) - int(c.after_crossing)) * (c.direction < 0 ? -1 : 1);
        if (c.direction == 0) {
            EXPECT_EQ(address, c.after_crossing);
        } else {
            EXPECT_GT(travelled, 30 * 3) << std::hex << address;
            EXPECT_EQ(travelled % 3, 0) << std::hex << address;
        }
        EXPECT_EQ(control & 0x7F, c.control_after) << std::hex << int(control);
        EXPECT_EQ((control & 0x80) != 0, c.wave_irq) << "register 80h bit 7";
        EXPECT_EQ((status & 0x20) != 0, c.wave_irq) << "IRQ status bit 5";
        m_card.Read(0x8F); // acknowledge, for the next row
    }
}

TEST(GusVoiceIrq, ReachesTheLineOnlyWithMixControlBit3)
{
    struct Case {
        uint8_t mix_control;
        bool raised;
    };
    for (const Case& c : {Case {0x0B, true}, Case {0x03, false}}) {
        SCOPED_TRACE(c.mix_control);
        GusCard card;
        card.Byte(0x0E, 0xCD);
        card.Out(0x000, c.mix_control);
        PrepareVoice(card, 0, 0x100, 0x200, 0x1F0, ONE_SAMPLE);
        card.Byte(0x00, 0x20); // IRQ at the end
        EXPECT_FALSE(GusCard::Requested(5));
        card.Ticks(1);
        EXPECT_EQ(GusCard::Requested(5), c.raised);
        EXPECT_EQ(card.In(0x006) & 0x20, 0x20);
    }
}

TEST_F(GusVoices, IrqSourceNamesTheVoiceAndAcknowledges)
{
    PrepareVoice(m_card, 3, 0x100, 0x110, 0x100, ONE_SAMPLE);
    m_card.Byte(0x00, 0x20);
    m_card.Ticks(1);
    m_card.Out(0x103, 0x8F);
    EXPECT_EQ(m_card.In(0x105), 0x63) << "voice 3, wave pending (bit 7 low), no ramp (bit 6 high)";
    EXPECT_EQ(m_card.In(0x006) & 0x60, 0) << "nothing left pending";
    m_card.Out(0x103, 0x8F);
    EXPECT_EQ(m_card.In(0x105), 0xE3) << "the wave bit was cleared by the first read";
}

TEST_F(GusVoices, PanFactors)
{
    m_card.Poke(0x2000, 64); // 64 x 256 x f / 16384 = f
    struct Case {
        uint8_t pan;
        int16_t left;
        int16_t right;
    };
    const Case cases[] = {
        {0, 8192, 0},
        {7, 5969, 5593},
        {15, 0, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pan));
        PrepareVoice(m_card, 0, 0x2000, 0x2010, 0x2000, 0, c.pan);
        m_card.ClearFrames();
        m_card.Byte(0x00, 0x00);
        m_card.Ticks(1);
        m_card.Byte(0x00, 0x03);
        ASSERT_FALSE(m_card.Left().empty());
        EXPECT_EQ(m_card.Left().back(), c.left);
        EXPECT_EQ(m_card.Right().back(), c.right);
    }
}

// A 16-bit voice reads words: bits 19-18 of the sample address pick the 256 KB
// bank, the low 17 bits count words in it.
TEST_F(GusVoices, SixteenBitBankTranslation)
{
    // Sample address 40005h reads the word at 4000Ah.
    m_card.Poke(0x4000A, 0x00);
    m_card.Poke(0x4000B, 0x20); // 2000h
    m_card.Poke(0x40005, 0x7F); // what an 8-bit read would take
    PrepareVoice(m_card, 0, 0x40005, 0x40010, 0x40005, 0);
    m_card.ClearFrames();
    m_card.Byte(0x00, 0x04);
    m_card.Ticks(1);
    ASSERT_FALSE(m_card.Left().empty());
    EXPECT_EQ(m_card.Left().back(), 0x2000 * 8192 >> 14);
}

TEST_F(GusVoices, VolumeRamps)
{
    m_card.Poke(0x3000, 64);
    struct Case {
        uint8_t ramp_control;
        uint8_t start;
        uint8_t end;
        uint16_t volume;
        uint32_t volume_after; // register 89h >> 4
        uint8_t control_after;
        bool irq;
        const char* why;
    };
    // Rate 41h: 1/8 of a volume step per frame, so the 16 steps between
    // ramp start 80h and end 81h take 128 frames; 4 ticks are 176 frames.
    const Case cases[] = {
        {0x20, 0x80, 0x81, 0x8000, 0x810, 0x21, true,
            "up to the end: stops there with bit 0 and the ramp IRQ bit"},
        {0x60, 0x80, 0x81, 0x8100, 0x800, 0x61, true, "down to the start"},
        {0x18, 0x80, 0x81, 0x8000, 0, 0x58, false,
            "bidirectional loop: turned at the end, on the way down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PrepareVoice(m_card, 0, 0x3000, 0x3010, 0x3000, 0);
        m_card.Byte(0x07, c.start);
        m_card.Byte(0x08, c.end);
        m_card.Byte(0x06, 0x41);
        m_card.Word(0x09, c.volume);
        m_card.Byte(0x00, 0x01); // wave stopped, ramp running
        m_card.Byte(0x0D, c.ramp_control);
        m_card.Ticks(4);
        const uint8_t control = uint8_t(m_card.Read(0x8D) >> 8);
        const uint32_t volume = m_card.Read(0x89) >> 4;
        const uint8_t status = m_card.In(0x006);
        m_card.Byte(0x0D, 0x03);
        EXPECT_EQ(control & 0x7F, c.control_after);
        EXPECT_EQ((control & 0x80) != 0, c.irq);
        EXPECT_EQ((status & 0x40) != 0, c.irq) << "IRQ status bit 6";
        if (c.volume_after)
            EXPECT_EQ(volume, c.volume_after);
        else
            EXPECT_TRUE(volume > 0x800 && volume < 0x810) << std::hex << volume;
        m_card.Read(0x8F);
    }
}

// Fourteen voices at full volume on the largest sample add up far past the
// 32-bit range before the shift; the sum saturates high, not wraps round.
TEST_F(GusVoices, LoudVoicesSaturateInsteadOfWrapping)
{
    m_card.Poke(0x5000, 0x7F);
    for (uint8_t v = 0; v < 14; ++v) {
        PrepareVoice(m_card, v, 0x5000, 0x5010, 0x5000, 0);
        m_card.Byte(0x00, 0x00);
    }
    m_card.Ticks(1);
    ASSERT_FALSE(m_card.Left().empty());
    EXPECT_EQ(m_card.Left().back(), 32767);
}

TEST_F(GusVoices, StoppedVoiceIsSilent)
{
    m_card.Poke(0x6000, 0x40);
    PrepareVoice(m_card, 0, 0x6000, 0x6010, 0x6000, ONE_SAMPLE);
    m_card.Byte(0x00, 0x01);
    m_card.Byte(0x0D, 0x01); // both stopped: the reset state
    m_card.ClearFrames();
    m_card.Ticks(1);
    ASSERT_FALSE(m_card.Left().empty());
    for (int16_t sample : m_card.Left())
        ASSERT_EQ(sample, 0);
}

} // namespace
