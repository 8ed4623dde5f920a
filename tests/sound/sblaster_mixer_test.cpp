// The Sound Blaster's set-up and its mixer chip: the model a setting gives on
// each machine, the BLASTER line, the ports each model has, the resources the
// BIOS is told, the mixer registers as the SB Pro's CT1345 and the SB16's
// CT1745 store and read them (Creative's Hardware Programming Guide), the
// volume law on the host mixer's channels, and the live interrupt and DMA
// selection.
#include <cmath>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "shell/autoexec.h"
#include "sound/gus.h"
#include "sound/mixer_channel.h"
#include "sound/sblaster.h"
#include "support/dma_program.h"
#include "support/sblaster_card.h"

// Builds a card from settings and a machine kind, then checks the model chosen, the BLASTER line
// and the presence of the "SB" mixer channel. An unknown sbtype gives the SB16, while the CGA and
// Tandy rows come down to an SB Pro 2, even where SB16 was asked for by name.
TEST(SbSetup, ModelAndBlasterLine)
{
    struct Case {
        SbSettings settings;
        MachineKind kind;
        SbType type;
        const char* line; // in AUTOEXEC.BAT; empty: none
    };
    // The letters of the line follow the settings: sb1 with sbbase 240, irq 5 and dma 0 gives A240
    // I5 D0 T1, and what is left out shows as A220, I7 and D1. H, the 16-bit DMA channel, is
    // expected in the SB16 rows alone.
    const Case cases[] = {
        {{}, MACHINE_VGA, SBTYPE_SB16, "SET BLASTER=A220 I7 D1 H5 T6\r\n"},
        {{}, MACHINE_CGA, SBTYPE_SBPRO2, "SET BLASTER=A220 I7 D1 T4\r\n"},
        {{{"sbtype", "SB16"}}, MACHINE_TANDY, SBTYPE_SBPRO2, "SET BLASTER=A220 I7 D1 T4\r\n"},
        {{{"sbtype", "whatever"}}, MACHINE_EGA, SBTYPE_SB16, "SET BLASTER=A220 I7 D1 H5 T6\r\n"},
        {{{"sbtype", "sb1"}, {"sbbase", "240"}, {"irq", "5"}, {"dma", "0"}}, MACHINE_VGA,
            SBTYPE_SB1, "SET BLASTER=A240 I5 D0 T1\r\n"},
        {{{"sbtype", "sbpro1"}, {"irq", "10"}, {"dma", "3"}}, MACHINE_VGA, SBTYPE_SBPRO1,
            "SET BLASTER=A220 I10 D3 T2\r\n"},
        {{{"sbtype", "sb2"}}, MACHINE_VGA, SBTYPE_SB2, "SET BLASTER=A220 I7 D1 T3\r\n"},
        {{{"sbtype", "gb"}}, MACHINE_VGA, SBTYPE_GB, ""},
        {{{"sbtype", "none"}}, MACHINE_VGA, SBTYPE_NONE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SbCard card(c.settings, c.kind);
        EXPECT_EQ(sb_state.type, c.type);
        EXPECT_EQ(std::string(AUTOEXEC_Image()), c.line);
        // An empty line also means that no "SB" channel is expected: the gb and none rows have
        // neither.
        EXPECT_EQ(MIXER_LookupChannel("SB") != nullptr, *c.line != '\0');
        // Stopping by hand lets the two checks below look at the state after tear-down while the
        // card object is still in scope.
        card.Stop();
        EXPECT_EQ(std::string(AUTOEXEC_Image()), "") << "the line goes with the card";
        EXPECT_EQ(MIXER_LookupChannel("SB"), nullptr);
    }
}

// Tells a decoded port from an undecoded one by what it reads: a port that no device answers gives
// FFh, so the expected values of present ports are ones that differ from FFh.
TEST(SbSetup, PortsPerModel)
{
    struct Case {
        const char* type;
        bool mixer; // base+4, base+5
        bool dsp;
    };
    const Case cases[] = {
        {"sb1", false, true},
        {"sb2", false, true},
        {"sbpro1", true, true},
        {"sbpro2", true, true},
        {"sb16", true, true},
        {"gb", false, false},
        {"none", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // With oplmode "none" no FM chip can answer at the base+0, 3, 8 and 9 offsets that the
        // last loop expects to be empty.
        SbCard card(SbSettings {{"sbtype", c.type}, {"oplmode", "none"}});
        IO_PortWriteByte(0x224, 0x0E);
        EXPECT_EQ(IO_PortReadByte(0x224), c.mixer ? 0x0E : 0xFF);
        EXPECT_EQ(IO_PortReadByte(0x22A), c.dsp ? 0xAA : 0xFF) << "no reset: the power-on byte";
        // E1h asks the DSP for its version, major number first. The AAh check has to come before
        // it, because the answer replaces what the data port reads.
        IO_PortWriteByte(0x22C, 0xE1);
        if (c.dsp)
            EXPECT_LE(IO_PortReadByte(0x22A), 0x04) << "the version's major number";
        else
            EXPECT_EQ(IO_PortReadByte(0x22A), 0xFF);
        for (uint32_t offset : {0x0u, 0x3u, 0x8u, 0x9u})
            EXPECT_EQ(IO_PortReadByte(0x220 + offset), 0xFF) << "not the card's DSP: " << offset;
    }
}

// The gb row counts as a present card although it has no DSP, so the function reports its base,
// IRQ and DMA like an SB16's.
TEST(SbSetup, ResourcesForTheBios)
{
    struct Case {
        const char* type;
        bool present;
        uint16_t base;
    };
    const Case cases[] = {{"sb16", true, 0x220}, {"gb", true, 0x220}, {"none", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SbCard card(SbSettings {{"sbtype", c.type}, {"irq", "5"}, {"dma", "3"}});
        // Starting from 1 shows that the function writes its outputs even when it returns false:
        // the none row expects zeros, in spite of irq 5 and dma 3 in its settings.
        uint16_t base = 1;
        uint8_t irq = 1, dma = 1;
        EXPECT_EQ(SBLASTER_GetResources(base, irq, dma), c.present);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(irq, c.present ? 5 : 0);
        EXPECT_EQ(dma, c.present ? 3 : 0);
    }
}

TEST(SbSetup, FmPartPerModelAndOplMode)
{
    struct Case {
        const char* type;
        const char* oplmode;
        bool fm;  // the OPL chip's channel
        bool cms; // the CMS chips' channel
    };
    // With "auto" the model decides, and otherwise the mode does: an SB16 set to cms loses FM and
    // gains CMS. An unknown mode on the sb2 gives both channels, as "auto" does on the sb1.
    const Case cases[] = {
        {"sb16", "auto", true, false},
        {"sbpro1", "auto", true, false},
        {"sb1", "auto", true, true}, // OPL2: the CMS comes with it
        {"gb", "auto", false, true},
        {"none", "auto", false, false},
        {"sb16", "cms", false, true},
        {"sb16", "opl2", true, true},
        {"sb16", "none", false, false},
        {"sb2", "whatever", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.oplmode);
        SbCard card(SbSettings {{"sbtype", c.type}, {"oplmode", c.oplmode}});
        EXPECT_EQ(MIXER_LookupChannel("FM") != nullptr, c.fm);
        EXPECT_EQ(MIXER_LookupChannel("CMS") != nullptr, c.cms);
        card.Stop();
        EXPECT_EQ(MIXER_LookupChannel("FM"), nullptr) << "the card's tear-down takes it";
        EXPECT_EQ(MIXER_LookupChannel("CMS"), nullptr);
    }
}

TEST(SbSetup, AdlibLatchWithoutAnOplChip)
{
    struct Case {
        const char* oplmode;
        bool latch;
    };
    const Case cases[] = {{"none", true}, {"cms", true}, {"opl3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oplmode);
        SbCard card(SbSettings {{"oplmode", c.oplmode}});
        // The latch is a global that outlives the card. Without this, the BDh left by the cms row
        // would fail the opl3 row, which expects 0.
        GUS_ADLIB_COMMAND = 0;
        IO_PortWriteByte(0x388, 0xBD);
        EXPECT_EQ(GUS_ADLIB_COMMAND, c.latch ? 0xBD : 0x00);
        card.Stop();
        // The value differs from the first one, so a latch still at BDh shows that this second
        // write reached no handler.
        IO_PortWriteByte(0x388, 0x01);
        EXPECT_EQ(GUS_ADLIB_COMMAND, c.latch ? 0xBD : 0x00) << "the handler goes with the card";
    }
}

TEST(SbMixer, RegistersReadBack)
{
    struct Case {
        const char* type;
        uint8_t reg;
        uint8_t value;
        uint8_t read;
        const char* why;
    };
    // Where read differs from value, the chip drops or forces bits: 09h in the mono master keeps
    // bits 1-3 and reads 08h, and 22h in register 0Eh reads 33h because bits 0 and 4 come back
    // set. A register the model lacks reads 0Ah.
    const Case cases[] = {
        {"sbpro2", 0x04, 0xF5, 0xF5, "DAC 31 and 11 on the Pro"},
        {"sb16", 0x04, 0xF5, 0xF5, "the same on the SB16"},
        {"sbpro2", 0x22, 0x37, 0x37, "master pair"},
        {"sbpro2", 0x02, 0x09, 0x08, "mono master: the right level, bits 1-3"},
        {"sb16", 0x26, 0x8C, 0x8C, "FM pair"},
        {"sb16", 0x30, 0xA8, 0xA8, "master left, 5 bits"},
        {"sb16", 0x35, 0x0F, 0x08, "FM right keeps bits 3-7"},
        {"sbpro2", 0x30, 0xA8, 0x0A, "no SB16 registers on the Pro"},
        {"sbpro2", 0x0E, 0x22, 0x33, "stereo and filter"},
        {"sb16", 0x0E, 0x00, 0x11, "mono"},
        {"sbpro2", 0x0C, 0x5A, 0x5A, "input setting kept"},
        {"sb16", 0x0C, 0x5A, 0x0A, "not an SB16 register"},
        {"sb16", 0x44, 0x77, 0x77, "SB16 tone register kept"},
        {"sbpro2", 0x44, 0x77, 0x0A, "not a Pro register"},
        {"sbpro2", 0x0A, 0x07, 0x06, "microphone on the Pro"},
        {"sb16", 0x0A, 0x07, 0x07, "microphone on the SB16"},
        {"sb16", 0x90, 0x12, 0x0A, "no such register"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SbCard card(SbSettings {{"sbtype", c.type}});
        SbCard::Mixer(c.reg, c.value);
        EXPECT_EQ(SbCard::ReadMixer(c.reg), c.read);
        // In the first two rows register 04h held F5h until here, so the FFh read next can only
        // come from the reset.
        SbCard::Mixer(0x00, 0x00);
        EXPECT_EQ(SbCard::ReadMixer(0x04), 0xFF) << "a mixer reset sets every volume to 31";
    }
}

TEST(SbMixer, VolumeLawOnTheMixerChannels)
{
    struct Case {
        SbSettings settings;
        uint8_t dac_left, dac_right, master; // SB16 registers 32h, 33h, 30h/31h
        float left, right;
    };
    // The level sits in bits 3-7, hence the shifts: 21 << 3 is A8h. With the DAC at 31, a master
    // of 15 gives a gain of 15/31. A DAC level of 0 is very quiet, not silent. With sbmixer off
    // the gains stay at 1.0.
    const Case cases[] = {
        {{}, 21 << 3, 0, 31 << 3, 0.2239f, 0.00966f},
        {{}, 31 << 3, 31 << 3, 15 << 3, 15.0f / 31.0f, 15.0f / 31.0f},
        {{{"sbmixer", "false"}}, 21 << 3, 0, 31 << 3, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SbCard card(c.settings);
        AudioChannel* sb = MIXER_LookupChannel("SB");
        ASSERT_NE(sb, nullptr);
        SbCard::Mixer(0x30, c.master);
        SbCard::Mixer(0x31, c.master);
        SbCard::Mixer(0x32, c.dac_left);
        SbCard::Mixer(0x33, c.dac_right);
        EXPECT_NEAR(sb->volume_left, c.left, 0.00005f);
        EXPECT_NEAR(sb->volume_right, c.right, 0.00005f);
        EXPECT_EQ(SbCard::ReadMixer(0x32), c.dac_left) << "held whether or not applied";
    }
}

TEST(SbMixer, InterruptSelection)
{
    struct Case {
        const char* irq;
        uint8_t reads;
    };
    // Register 80h has one bit per selectable line: 01h, 02h, 04h and 08h for IRQ 9, 5, 7 and 10.
    // Another configured IRQ reads as 0.
    const Case cases[] = {{"7", 0x04}, {"5", 0x02}, {"10", 0x08}, {"9", 0x01}, {"3", 0x00},
        {"11", 0x00}, {"12", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        SbCard card(SbSettings {{"irq", c.irq}});
        EXPECT_EQ(SbCard::ReadMixer(0x80), c.reads);
    }
    SbCard card;
    // Bit 0 selects IRQ 2, although a card configured with IRQ 9 reads back as the same bit. 0Ch
    // then sets the bits of both 7 and 10, and 7 is taken.
    SbCard::Mixer(0x80, 0x01);
    EXPECT_EQ(sb_state.irq, 2);
    SbCard::Mixer(0x80, 0x0C);
    EXPECT_EQ(sb_state.irq, 7) << "the lowest bit set wins";
    EXPECT_EQ(std::string(AUTOEXEC_Image()), "SET BLASTER=A220 I7 D1 H5 T6\r\n");
}

TEST(SbMixer, DmaSelectionIsLive)
{
    SbCard card;
    // Register 81h has a bit for each channel number: 22h is bits 1 and 5, the default 8-bit
    // channel 1 and 16-bit channel 5.
    EXPECT_EQ(SbCard::ReadMixer(0x81), 0x22);
    SbCard::Mixer(0x81, 0x41); // 8-bit channel 0, 16-bit channel 6
    EXPECT_EQ(SbCard::ReadMixer(0x81), 0x41);
    EXPECT_EQ(std::string(AUTOEXEC_Image()), "SET BLASTER=A220 I7 D1 H5 T6\r\n")
        << "the line keeps what the section said";
    // An 8-bit block now runs on channel 0.
    for (int i = 0; i < 16; ++i)
        SbCard::Ram()[0x3000 + i] = uint8_t(0x80 + i);
    // The controller is programmed before the DSP command, so the channel is ready when the card
    // starts asking for bytes.
    ProgramDmaChannel(0, 0x3000, 16);
    // 14h starts an 8-bit single-cycle block. Its length follows low byte first as the count less
    // one, so 0Fh, 00h means 16 bytes, matching the DMA program.
    SbCard::Dsp({0x14, 0x0F, 0x00});
    EXPECT_EQ(DMA_ChannelAt(0)->listener, SBLASTER_DmaListener);
    EXPECT_GE(SbCard::RunUntilIrq(7, 5), 1);
    // The controller also counts from length less one: 15 falls to 0 and wraps to FFFFh after the
    // sixteenth byte.
    EXPECT_EQ(DMA_ChannelAt(0)->current_count, 0xFFFF) << "all 16 bytes moved";
}
