// Tandy sound switched on beside an SB16 on a VGA machine: the Tandy module
// takes the secondary DMA controller away (its ports overlap C0h-C7h), so the
// card's 16-bit channel 5 is gone. A 16-bit command (B0h) then plays through
// the card's 8-bit channel, two bytes a sample, as the card does whenever it
// has no 16-bit channel; and the DAC stays off beside the card.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "machine/dma.h"
#include "machine/io_ports.h"
#include "sound/sblaster.h"
#include "sound/tandy_sound.h"
#include "support/dma_program.h"
#include "support/sblaster_card.h"
#include "support/sound_fixture.h"

namespace {

constexpr uint32_t DATA = 0x10000; // guest address of the samples

TEST(TandyBesideSb16, SixteenBitBlockThroughTheEightBitChannel)
{
    SbCard card({}, MACHINE_VGA, 44100);
    auto speaker = SpeakerSection();
    speaker->DefineString("tandy", CHANGE_WHEN_IDLE, "on");
    speaker->DefineInt("tandyrate", CHANGE_WHEN_IDLE, 44100);
    TANDYSOUND_Startup(speaker.get());
    ASSERT_FALSE(DMA_HasSecondController());
    EXPECT_EQ(DMA_ChannelAt(5), nullptr);
    EXPECT_EQ(SbCard::ReadMixer(0x81), 0x22) << "the card still names channels 1 and 5";
    IO_PortWriteByte(0xc6, 0x5a);
    EXPECT_EQ(IO_PortReadByte(0xc6), 0xff) << "no DAC beside the card";

    SbCard::Dsp({0x41, 44100 >> 8, 44100 & 0xff});
    const uint32_t samples = 4410;
    std::vector<int16_t> expected;
    for (uint32_t i = 0; i < samples; ++i) {
        const int16_t v = int16_t(std::lround(12000 * std::sin(i * 0.071)));
        SbCard::Ram()[DATA + 2 * i] = uint8_t(v);
        SbCard::Ram()[DATA + 2 * i + 1] = uint8_t(uint16_t(v) >> 8);
        expected.push_back(v);
    }
    ProgramDmaChannel(1, DATA, 2 * samples);
    // B0h: 16-bit single-cycle output; mode 10h: signed mono.
    SbCard::Dsp({0xb0, 0x10, uint8_t((samples - 1) & 0xff), uint8_t((samples - 1) >> 8)});
    ASSERT_GT(SbCard::RunUntilIrq(7, 200), 0);
    EXPECT_EQ(SbCard::ReadMixer(0x82) & 0x02, 0x02) << "the 16-bit interrupt";
    SbCard::Run(2);
    std::vector<int16_t> lefts;
    for (const HeardFrame& f : card.Heard())
        lefts.push_back(f.left);
    expected.pop_back(); // a held feed writes the last sample with the next one
    EXPECT_NE(
        std::search(lefts.begin(), lefts.end(), expected.begin(), expected.end()), lefts.end())
        << "the block as written";
    speaker->RunShutdowns(true);
}

} // namespace
