// The Sound Blaster's DMA playback on a real 8237 channel over guest RAM, with
// the mixer's ticks pulling the transfer: block-end interrupts on time with
// the speaker on and off, the samples of every format as the mixer gets them
// (ADPCM checked against an encoder of the card's own tables written here),
// the stereo leftover, masking, pausing, auto-init, the 16-bit commands
// through the 8-bit channel, the SB Pro's stereo switch mid-transfer, and the
// faults that a guest can provoke (a buffer-sized step, no channel, a rate of
// 0, restarts while silent, tear-down mid-transfer).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/dma.h"
#include "machine/pic_events.h"
#include "sound/mixer_channel.h"
#include "sound/sblaster.h"
#include "support/dma_program.h"
#include "support/sblaster_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t DATA = 0x10000; // guest address of the sample data

// The left values of the heard frames, on the 16-bit scale.
std::vector<int32_t> Lefts(const std::vector<HeardFrame>& frames)
{
    std::vector<int32_t> values;
    for (const HeardFrame& f : frames)
        values.push_back(f.left);
    return values;
}

// Whether `part` appears in `whole` as one contiguous run.
template <typename T> bool Contains(const std::vector<T>& whole, const std::vector<T>& part)
{
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// Unsigned 8-bit samples as the mixer hears them.
std::vector<int32_t> FromU8(const Bytes& samples)
{
    std::vector<int32_t> values;
    for (uint8_t v : samples)
        values.push_back((int32_t(v) - 128) * 256);
    return values;
}

void Put(const Bytes& bytes, uint32_t at = DATA)
{
    std::copy(bytes.begin(), bytes.end(), SbCard::Ram() + at);
}

Bytes Sine(size_t count, double period, int amplitude = 100)
{
    Bytes bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(uint8_t(128 + std::lround(amplitude * std::sin(6.283185307 * i / period))));
    return bytes;
}

// The card's ADPCM, from its tables: for each sample the code whose decoded
// value comes closest, and the samples that decode from the codes.
struct AdpcmCodec {
    int bits;
    std::vector<int> scale;
    std::vector<int> adjust; // already as signed step changes
};

const AdpcmCodec ADPCM2 {2,
    {0, 1, 0, -1, 1, 3, -1, -3, 2, 6, -2, -6, 4, 12, -4, -12, 8, 24, -8, -24, 6, 48, -16, -48},
    {0, 4, 0, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 0, -4, 0}};
const AdpcmCodec ADPCM3 {3,
    {0, 1, 2, 3, 0, -1, -2, -3, 1, 3, 5, 7, -1, -3, -5, -7, 2, 6, 10, 14, -2, -6, -10, -14, 4, 12,
        20, 28, -4, -12, -20, -28, 5, 15, 25, 35, -5, -15, -25, -35},
    {0, 0, 0, 8, 0, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 8, -8, 0,
        0, 8, -8, 0, 0, 0, -8, 0, 0, 0}};
const AdpcmCodec ADPCM4 {4,
    {0, 1, 2, 3, 4, 5, 6, 7, 0, -1, -2, -3, -4, -5, -6, -7, 1, 3, 5, 7, 9, 11, 13, 15, -1, -3, -5,
        -7, -9, -11, -13, -15, 2, 6, 10, 14, 18, 22, 26, 30, -2, -6, -10, -14, -18, -22, -26, -30,
        4, 12, 20, 28, 36, 44, 52, 60, -4, -12, -20, -28, -36, -44, -52, -60},
    {0, 0, 0, 0, 0, 16, 16, 16, 0, 0, 0, 0, 0, 16, 16, 16, -16, 0, 0, 0, 0, 16, 16, 16, -16, 0, 0,
        0, 0, 16, 16, 16, -16, 0, 0, 0, 0, 16, 16, 16, -16, 0, 0, 0, 0, 16, 16, 16, -16, 0, 0, 0, 0,
        0, 0, 0, -16, 0, 0, 0, 0, 0, 0, 0}};

struct Encoded {
    Bytes bytes;   // the reference byte, then the codes
    Bytes samples; // what they decode to
};

// Codes of one byte: 2-bit four, 3-bit three (the last one's low bit 0), 4-bit two.
// With a reference byte the target's first sample is it; without one the
// codes go on from the reference 0 and step 0 of a card just set up.
Encoded Encode(const AdpcmCodec& codec, const Bytes& target, bool with_reference)
{
    const int per_byte = codec.bits == 2 ? 4 : codec.bits == 3 ? 3 : 2;
    const int last = int(codec.scale.size()) - 1;
    Encoded out;
    int reference = with_reference ? target[0] : 0;
    int step = 0;
    if (with_reference)
        out.bytes.push_back(uint8_t(reference));
    size_t n = with_reference ? 1 : 0;
    while (n + per_byte <= target.size()) {
        uint8_t byte = 0;
        for (int k = 0; k < per_byte; ++k) {
            const bool short_code = codec.bits == 3 && k == 2;
            const int codes = short_code ? 4 : 1 << codec.bits;
            int best = 0, best_error = 1 << 20, best_value = 0;
            for (int c = 0; c < codes; ++c) {
                const int code = short_code ? c << 1 : c;
                const int i = std::min(step + code, last);
                const int value = std::clamp(reference + codec.scale[i], 0, 255);
                if (std::abs(value - target[n]) < best_error) {
                    best_error = std::abs(value - target[n]);
                    best = code;
                    best_value = value;
                }
            }
            const int i = std::min(step + best, last);
            reference = best_value;
            step = (step + codec.adjust[i] + 256) % 256;
            out.samples.push_back(uint8_t(reference));
            const int shift = codec.bits == 2 ? 6 - 2 * k
                : codec.bits == 3             ? (k == 0 ? 5
                                      : k == 1          ? 2
                                                        : 0)
                                              : 4 - 4 * k;
            byte = uint8_t(byte | (short_code ? best >> 1 : best) << shift);
            ++n;
        }
        out.bytes.push_back(byte);
    }
    return out;
}

// Starts `command` for `length` bytes of the data on channel 1.
void Start8(const Bytes& command, uint32_t length, bool autoinit_channel = false)
{
    ProgramDmaChannel(1, DATA, length, {.autoinit = autoinit_channel});
    SbCard::Dsp(command);
}

// A DSP command followed by its block length as the DSP takes it: length - 1,
// low byte first.
Bytes WithLength(uint8_t command, uint32_t length)
{
    return {command, uint8_t((length - 1) & 0xFF), uint8_t((length - 1) >> 8)};
}

} // namespace

TEST(SbDma, SingleCycleBlockInterruptsOnTime)
{
    struct Case {
        const char* type;
        bool speaker;
        bool heard;
        const char* why;
    };
    const Case cases[] = {
        {"sb16", false, true, "the SB16 plays whatever the speaker says"},
        {"sbpro2", true, true, "the mixer drives the transfer"},
        {"sbpro2", false, false, "the silent path keeps the time"},
        {"sb1", false, false, "the silent path on the first card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SbCard card(SbSettings {{"sbtype", c.type}});
        Put(Sine(2222, 22.222));
        SbCard::Dsp({0x40, 0xD3}); // 22222 Hz
        if (c.speaker)
            SbCard::Dsp({0xD1});
        const Bytes command = WithLength(0x14, 2222);
        Start8(command, 2222);
        EXPECT_NEAR(SbCard::RunUntilIrq(7, 200), 100, 1);
        EXPECT_EQ(sb_state.dsp_mode, DSP_MODE_NONE);
        EXPECT_EQ(sb_state.format, SBDMA_NONE);
        EXPECT_EQ(DMA_ChannelAt(1)->current_count, 0xFFFF) << "every byte moved";
        const std::vector<HeardFrame> heard = card.Heard();
        const bool loud = std::any_of(heard.begin(), heard.end(),
            [](const HeardFrame& f) { return std::abs(f.left) > 20000; });
        EXPECT_EQ(loud, c.heard);
        SbCard::In(0x0E);
        EXPECT_EQ(SbCard::RunUntilIrq(7, 200), -1) << "one interrupt per block";
    }
}

TEST(SbDma, SamplesReachTheMixerUnchanged)
{
    struct Case {
        const AdpcmCodec* codec; // null: 8-bit PCM
        uint8_t command;
        bool reference; // the command takes the first byte as the reference
        const char* why;
    };
    const Case cases[] = {
        {nullptr, 0x14, false, "8-bit PCM"},
        {&ADPCM2, 0x17, true, "2-bit ADPCM"},
        {&ADPCM3, 0x77, true, "3-bit ADPCM"},
        {&ADPCM4, 0x75, true, "4-bit ADPCM"},
        {&ADPCM4, 0x74, false, "4-bit ADPCM from the reference of a card just set up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SbCard card;
        SbCard::Dsp({0x41, 0xAC, 0x44}); // 44100 Hz, the mixer's rate
        const Bytes target = Sine(1201, 44.1);
        Bytes data = target;
        Bytes expected = target;
        if (c.codec) {
            const Encoded encoded = Encode(*c.codec, target, c.reference);
            data = encoded.bytes;
            expected = encoded.samples;
        }
        Put(data);
        const Bytes command = WithLength(c.command, uint32_t(data.size()));
        Start8(command, uint32_t(data.size()));
        ASSERT_GT(SbCard::RunUntilIrq(7, 100), 0);
        SbCard::Run(2);
        // The last sample waits for one that never comes: the block ends.
        expected.pop_back();
        EXPECT_TRUE(Contains(Lefts(card.Heard()), FromU8(expected)));
    }
}

TEST(SbDma, TwoBitCodesFromTheReference)
{
    SbCard card;
    SbCard::Dsp({0x41, 0xAC, 0x44});
    Put({0x80, 0x55, 0x55}); // reference 80h, then eight codes of 1
    Start8({0x17, 0x02, 0x00}, 3);
    ASSERT_GT(SbCard::RunUntilIrq(7, 10), 0);
    SbCard::Run(2);
    const Bytes expected = {0x81, 0x84, 0x8A, 0x96, 0xAE, 0xDE, 0xFF}; // then FFh held
    EXPECT_TRUE(Contains(Lefts(card.Heard()), FromU8(expected)));
    EXPECT_EQ(sb_state.adpcm_reference, 0xFF);
    EXPECT_EQ(sb_state.adpcm_step, 20);
}

TEST(SbDma, OddStereoBlockKeepsItsLastByte)
{
    SbCard card;
    SbCard::Dsp({0x41, 0xAC, 0x44});
    // Two auto-init blocks of three bytes: the second frame is the first
    // block's last byte and the second block's first.
    Put({0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0});
    Start8({0xC6, 0x20, 0x02, 0x00}, 6); // 8-bit auto-init, stereo unsigned
    SbCard::Run(5);
    const std::vector<HeardFrame> expected = {{16 * 256, 32 * 256}, {48 * 256, 64 * 256}};
    EXPECT_TRUE(Contains(card.Heard(), expected));
}

TEST(SbDma, MaskingStopsTheTransferAfterAtMost3ms)
{
    SbCard card;
    SbCard::Dsp({0x41, 0x56, 0x22}); // 22050 Hz
    Put(Sine(22050, 50));
    const Bytes command = WithLength(0x14, 22050);
    Start8(command, 22050);
    Dma8237Channel* channel = DMA_ChannelAt(1);
    SbCard::Run(50);
    const uint32_t moved = 22049 - channel->current_count;
    EXPECT_NEAR(moved, 1102, 50);
    MaskDmaChannel(1, true);
    const uint32_t at_mask = 22049 - channel->current_count;
    EXPECT_LE(at_mask - moved, 67u) << "3 ms of data at the mask";
    SbCard::Run(50);
    EXPECT_EQ(22049 - channel->current_count, at_mask) << "nothing while masked";
    EXPECT_FALSE(SbCard::IrqRequested(7));
    MaskDmaChannel(1, false);
    EXPECT_NEAR(SbCard::RunUntilIrq(7, 2000), (22050 - at_mask) * 1000 / 22050, 3);
}

TEST(SbDma, PauseAndContinue)
{
    SbCard card;
    SbCard::Dsp({0x41, 0x56, 0x22});
    const Bytes command = WithLength(0x14, 4410);
    Start8(command, 4410);
    SbCard::Run(50);
    SbCard::Dsp({0xD0});
    EXPECT_EQ(sb_state.dsp_mode, DSP_MODE_DMA_PAUSE);
    const uint64_t remaining = sb_state.remaining;
    SbCard::Run(100);
    EXPECT_EQ(sb_state.remaining, remaining) << "paused";
    SbCard::Dsp({0xD4});
    EXPECT_EQ(sb_state.dsp_mode, DSP_MODE_DMA);
    EXPECT_NEAR(SbCard::RunUntilIrq(7, 500), 150, 2);
}

TEST(SbDma, AutoInitUntilSwitchedOff)
{
    for (uint8_t off : {uint8_t(0xDA), uint8_t(0xD9)}) {
        SCOPED_TRACE(off);
        SbCard card;
        SbCard::Dsp({0x41, 0x56, 0x22});
        ProgramDmaChannel(1, DATA, 2205, {.autoinit = true});
        SbCard::Dsp({0x48, 0x9C, 0x08, 0x1C}); // 2205-byte blocks: 100 ms
        int irqs = 0;
        for (int ms = 0; ms < 1000; ++ms) {
            SbCard::Run(1);
            if (SbCard::IrqRequested(7)) {
                ++irqs;
                SbCard::In(0x0E);
            }
        }
        EXPECT_NEAR(irqs, 10, 1);
        SbCard::Run(50); // into a block
        SbCard::In(0x0E);
        SbCard::Dsp({off});
        irqs = 0;
        for (int ms = 0; ms < 500; ++ms) {
            SbCard::Run(1);
            if (SbCard::IrqRequested(7)) {
                ++irqs;
                SbCard::In(0x0E);
            }
        }
        EXPECT_EQ(irqs, 1) << "the running block was the last";
        EXPECT_EQ(sb_state.dsp_mode, DSP_MODE_NONE);
    }
}

TEST(SbDma, SixteenBitCommands)
{
    struct Case {
        uint8_t dma_select; // mixer register 81h
        int mixer_rate;
        bool mask_midway;
        uint32_t channel; // the one that moves the data
        const char* why;
    };
    const Case cases[] = {
        {0x22, 44100, false, 5, "on the 16-bit channel"},
        {0x02, 44100, false, 1, "through the 8-bit channel: twice the bytes"},
        {0x02, 22222, true, 1, "an odd 3 ms step, rounded to whole samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SbCard card({}, MACHINE_VGA, c.mixer_rate);
        SbCard::Mixer(0x81, c.dma_select);
        const uint32_t rate = uint32_t(c.mixer_rate);
        SbCard::Dsp({0x41, uint8_t(rate >> 8), uint8_t(rate)});
        const uint32_t samples = rate / 10;
        std::vector<int32_t> expected;
        for (uint32_t i = 0; i < samples; ++i) {
            const int16_t v = int16_t(std::lround(12000 * std::sin(i * 0.071)) + (i & 1) * 0x100);
            SbCard::Ram()[DATA + 2 * i] = uint8_t(v);
            SbCard::Ram()[DATA + 2 * i + 1] = uint8_t(uint16_t(v) >> 8);
            expected.push_back(v);
        }
        ProgramDmaChannel(c.channel, DATA, c.channel >= 4 ? samples : 2 * samples);
        // B0h: 16-bit single-cycle; mode 10h: signed mono.
        SbCard::Dsp({0xB0, 0x10, uint8_t((samples - 1) & 0xFF), uint8_t((samples - 1) >> 8)});
        if (c.mask_midway) {
            SbCard::Run(30);
            MaskDmaChannel(c.channel, true);
            SbCard::Run(5);
            MaskDmaChannel(c.channel, false);
        }
        ASSERT_GT(SbCard::RunUntilIrq(7, 200), 0);
        EXPECT_EQ(SbCard::ReadMixer(0x82), 0x22) << "the 16-bit interrupt";
        EXPECT_EQ(sb_state.format, SBDMA_NONE);
        SbCard::Run(2);
        expected.pop_back();
        const std::vector<int32_t> heard = Lefts(card.Heard());
        if (!c.mask_midway) {
            EXPECT_TRUE(Contains(heard, expected));
            continue;
        }
        // The silence while masked splits the block in two runs; the sample
        // waiting at the split is lost, as at every stop of a channel.
        size_t matched = 0;
        int skipped = 0;
        for (int32_t v : heard) {
            if (matched < expected.size() && v == expected[matched]) {
                ++matched;
            } else if (matched + 1 < expected.size() && v == expected[matched + 1] && matched) {
                matched += 2;
                ++skipped;
            }
        }
        EXPECT_EQ(matched, expected.size()) << "every sample in order, none swapped";
        EXPECT_LE(skipped, 1);
    }
}

TEST(SbDma, StereoSwitchMidTransferTakesTwoBytesPerFrame)
{
    SbCard card(SbSettings {{"sbtype", "sbpro2"}});
    SbCard::Dsp({0xD1, 0x40, 0xD3}); // speaker on, 22222 Hz
    const Bytes command = WithLength(0x14, 20000);
    Start8(command, 20000);
    Dma8237Channel* channel = DMA_ChannelAt(1);
    SbCard::Run(100);
    const uint32_t mono = 19999 - channel->current_count;
    SbCard::Mixer(0x0E, 0x02);
    EXPECT_EQ(sb_state.multiplier, 32768u);
    EXPECT_EQ(sb_state.channel->rate_step, 11111u * 16384 / 44100) << "half the frames";
    SbCard::Run(100);
    const uint32_t stereo = 19999 - channel->current_count - mono;
    // The time constant counts both sides: the bytes keep their rate.
    EXPECT_NEAR(mono, 2222, 50);
    EXPECT_NEAR(stereo, 2222, 50);
}

TEST(SbDma, SilentRestartsGiveOneInterruptPerBlock)
{
    SbCard card(SbSettings {{"sbtype", "sbpro2"}});
    SbCard::Dsp({0x40, 0xD3});
    const Bytes command = WithLength(0x14, 2222);
    for (int start = 0; start < 3; ++start) {
        Start8(command, 2222);
        SbCard::Run(10);
    }
    int irqs = 0;
    int first = -1;
    for (int ms = 1; ms <= 300; ++ms) {
        SbCard::Run(1);
        if (SbCard::IrqRequested(7)) {
            if (first < 0)
                first = ms;
            ++irqs;
            SbCard::In(0x0E);
        }
    }
    EXPECT_EQ(irqs, 1);
    EXPECT_NEAR(first, 90, 2) << "100 ms after the last start";
}

TEST(SbDma, SpeakerOffMidBlockKeepsTheInterruptOnTime)
{
    SbCard card(SbSettings {{"sbtype", "sbpro2"}});
    SbCard::Dsp({0xD1, 0x40, 0xD3});
    const Bytes command = WithLength(0x14, 2222);
    Start8(command, 2222);
    SbCard::Run(30);
    SbCard::Dsp({0xD3});
    EXPECT_NEAR(SbCard::RunUntilIrq(7, 200), 70, 2);
}

TEST(SbDma, StepsLargerThanTheBufferAtTheHighestRates)
{
    struct Case {
        uint8_t stereo;        // mixer register 0Eh
        uint8_t time_constant; // 40h
        int ms;                // for 65536 bytes
        const char* why;
    };
    const Case cases[] = {
        {0x02, 0xFE, 131, "time constant 254 in stereo: 500 kB/s"},
        {0x00, 0xFF, 66, "time constant 255: 3000 bytes in 3 ms"},
    };
    for (const Case& c : cases) {
        for (bool speaker : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (speaker ? ", mixer-driven" : ", silent path"));
            SbCard card(SbSettings {{"sbtype", "sbpro2"}});
            if (speaker)
                SbCard::Dsp({0xD1});
            SbCard::Mixer(0x0E, c.stereo);
            SbCard::Dsp({0x40, c.time_constant});
            Put(Sine(65536, 40));
            Start8({0x14, 0xFF, 0xFF}, 65536);
            EXPECT_NEAR(SbCard::RunUntilIrq(7, 300), c.ms, 2);
            EXPECT_EQ(DMA_ChannelAt(1)->current_count, 0xFFFF);
            EXPECT_EQ(sb_state.remaining, 0u);
        }
    }
}

TEST(SbDma, CommandsWithoutAChannel)
{
    SbCard card;
    SbCard::Mixer(0x81, 0x00); // no 8-bit, no 16-bit channel
    testing::internal::CaptureStdout();
    SbCard::Dsp({0x14, 0x10, 0x00, 0x24, 0x10, 0x00, 0xE2, 0x00, 0xB0, 0x10, 0x10, 0x00, 0x1C});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    SbCard::Run(50);
    EXPECT_FALSE(SbCard::IrqRequested(7));
    EXPECT_EQ(sb_state.dsp_mode, DSP_MODE_NONE);
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ(DMA_ChannelAt(n)->listener, nullptr) << n;
    SbCard::Dsp({0xE1});
    EXPECT_EQ(SbCard::Replies(), Bytes({0x04, 0x05})) << "every parameter consumed";
}

TEST(SbDma, RateOfZeroEndsNothing)
{
    SbCard card;
    SbCard::Dsp({0x41, 0x00, 0x00}); // 0 Hz
    Start8({0x14, 0xFF, 0x00}, 256);
    SbCard::Dsp({0x80, 0x10, 0x00});
    SbCard::Run(1000); // returns: no event chain at zero delay
    EXPECT_LE(PIC_PendingEventCount(), 4);
}

TEST(SbDma, RebuildsDuringATransferLeaveNothingBehind)
{
    SbCard card(SbSettings {{"sbtype", "sbpro2"}});
    const int events = PIC_PendingEventCount();
    for (int i = 0; i < 50; ++i) {
        SbCard::Dsp({0x40, 0xD3});
        if (i & 1)
            SbCard::Dsp({0xD1}); // mixer-driven on odd rounds, the silent path on even
        const Bytes command = WithLength(0x14, 2222);
        Start8(command, 2222);
        SbCard::Dsp({0xF2, 0x80, 0x00, 0x01});
        SbCard::Run(3);
        card.Rebuild();
    }
    card.Stop();
    EXPECT_EQ(PIC_PendingEventCount(), events);
    EXPECT_EQ(DMA_ChannelAt(1)->listener, nullptr);
    EXPECT_FALSE(DMA_ChannelAt(1)->request);
    EXPECT_FALSE(SbCard::IrqRequested(7));
    SbCard::Run(200);
    EXPECT_FALSE(SbCard::IrqRequested(7));
}
