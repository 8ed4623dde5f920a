// The Gravis UltraSound's ports, register file, timers, IRQ/DMA selection and
// DMA through the real 8237 channels, and the module's set-up and tear-down,
// all as a driver reaches them: port writes and reads, with emulated time run
// slice by slice. Register numbers, bits and timer units follow the
// UltraSound Software Development Kit (timer 1 counts 80 us, timer 2 320 us).
#include "sound/gus.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/pic_events.h"
#include "shell/autoexec.h"
#include "sound/tandy_sound.h"
#include "support/dma_program.h"
#include "support/gus_card.h"

namespace {

std::string Image()
{
    return AUTOEXEC_Image();
}

TEST(Gus, ActiveVoicesAndBaseFrequency)
{
    GusCard card;
    struct Case {
        uint8_t byte;
        const char* log;
    };
    // 1000000 / (voices x 1.619695497), rounded. The SDK's table truncates
    // the 32-voice rate of 19293.75 Hz to 19293; rounding gives 19294.
    const Case cases[] = {
        {0xCD, "GUS set to 14 channels, freq 44100\n"},
        {0xDF, "GUS set to 32 channels, freq 19294\n"},
        {0x00, "GUS set to 14 channels, freq 44100\n"}, // fewer than 14: 14
        {0x13, "GUS set to 20 channels, freq 30870\n"},
        {0x3F, "GUS set to 32 channels, freq 19294\n"}, // 64 asked: 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(GusCard::Logged([&] { card.Byte(0x0E, c.byte); }), c.log);
    }
    // The register select latch keeps 0Eh (the byte is not copied into it).
    EXPECT_EQ(card.In(0x103), 0x0E);
}

// The step follows the base frequency: at 32 voices, 0400h moves less than
// a sample per frame, so a voice that starts at 0 stays short of 44 samples.
TEST(Gus, StepFollowsTheVoiceCount)
{
    GusCard card;
    struct Case {
        uint8_t voices;
        uint32_t samples; // after one tick of 44 frames
    };
    for (const Case& c : {Case {0xCD, 44}, Case {0xDF, 19}}) {
        SCOPED_TRACE(int(c.voices));
        GusCard::Logged([&] { card.Byte(0x0E, c.voices); });
        card.Voice(0);
        card.Wave(0, 0x1000, 0);
        card.Word(0x01, 0x0400);
        card.Byte(0x00, 0x00);
        card.Ticks(1);
        card.Byte(0x00, 0x03);
        const uint32_t address = (uint32_t(card.Read(0x8A)) << 16 | card.Read(0x8B)) >> 9;
        EXPECT_NEAR(double(address), double(c.samples), 1.0);
    }
}

TEST(Gus, DataLatch)
{
    GusCard card;
    // The AdLib latch (2x8h, read at 2xAh) shows whether register 4Ch reset.
    struct Case {
        const char* why;
        void (*write)(const GusCard&);
        bool resets;
    };
    const Case cases[] = {
        {"1 through 3x5h with the low byte 0 does not reset",
            [](const GusCard& c) { c.Byte(0x4C, 0x01); }, false},
        {"the word 0001h through 3x4h resets", [](const GusCard& c) { c.Word(0x4C, 0x0001); },
            true},
        {"a byte 01h to 3x4h, then 00h to 3x5h, resets",
            [](const GusCard& c) {
                c.Out(0x103, 0x4C);
                c.Out(0x104, 0x01);
                c.Out(0x105, 0x00);
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        card.Out(0x008, 0x12);
        c.write(card);
        EXPECT_EQ(card.In(0x00A), c.resets ? 0x55 : 0x12);
    }

    // A byte written to 3x4h clears the high byte; an unknown register reads
    // back the latch.
    std::string log = GusCard::Logged([&] {
        card.Word(0x9F, 0xABCD);
        card.Out(0x104, 0x12);
        EXPECT_EQ(IO_PortReadWord(card.Port(0x104)), 0x0012);
    });
    EXPECT_NE(log.find("Unimplemented global register 9f -- abcd\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Read Register num 0x9f\n"), std::string::npos) << log;

    // 3x3h clears the latch; 42h takes the whole word, 3x5h completes it.
    card.Word(0x42, 0x1234);
    EXPECT_EQ(card.Read(0x42), 0x1234);
    card.Out(0x104, 0x56);
    card.Out(0x105, 0x78);
    EXPECT_EQ(card.Read(0x42), 0x7856);
}

// A driver that polls a register or port the card does not have cannot fill
// the log: ten lines of a kind, then one saying it goes quiet.
TEST(Gus, UnknownAccessesLogTenTimes)
{
    GusCard card;
    struct Case {
        void (*access)(const GusCard&);
        std::string line;
    };
    const Case cases[] = {
        {[](const GusCard& c) { c.Read(0x81); }, "Read Register num 0x81\n"},
        {[](const GusCard& c) { c.Word(0x50, 0x1234); },
            "Unimplemented global register 50 -- 1234\n"},
        {[](const GusCard& c) { c.In(0x000); }, "Read GUS at port 0x240\n"},
        {[](const GusCard& c) { c.Out(0x006, 0x12); }, "Write GUS at port 0x246 with 12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string expected;
        for (int i = 0; i < 10; ++i)
            expected += c.line;
        expected += "GUS: further messages of this kind are not shown\n";
        EXPECT_EQ(GusCard::Logged([&] {
            for (int i = 0; i < 30; ++i)
                c.access(card);
        }),
            expected);
    }
}

TEST(Gus, TimerPeriods)
{
    struct Case {
        uint8_t reg;
        uint8_t value;
        uint8_t enable; // register 45h
        uint8_t start;  // timer command
        uint8_t status_bit;
        double period_ms;
    };
    const Case cases[] = {
        {0x46, 0x00, 0x04, 0x01, 0x04, 20.48},
        {0x46, 0xFF, 0x04, 0x01, 0x04, 0.08},
        {0x47, 0xFF, 0x08, 0x02, 0x08, 0.32},
        {0x47, 0x00, 0x08, 0x02, 0x08, 81.92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.reg) << " " << int(c.value));
        GusCard card;
        card.Byte(c.reg, c.value);
        card.Byte(0x45, c.enable);
        card.Out(0x009, c.start);
        const double start = PIC_Now();
        const auto raised = [&] { return (card.In(0x006) & c.status_bit) != 0; };
        const double first = card.TimeWhen(raised, 100.0);
        ASSERT_GE(first, 0.0);
        EXPECT_NEAR(first - start, c.period_ms, 0.002);
        // Acknowledged by turning the enable off and on again, it comes back
        // one period later.
        card.Byte(0x45, 0);
        card.Byte(0x45, c.enable);
        const double second = card.TimeWhen(raised, 100.0);
        EXPECT_NEAR(second - first, c.period_ms, 0.002);
    }
}

TEST(Gus, TimerStatusAndReachedBits)
{
    GusCard card;
    card.Byte(0x46, 0x00); // 20.48 ms
    card.Byte(0x45, 0x04);
    card.Out(0x009, 0x01);
    const auto status = [&] { return card.In(0x008); };
    card.Ticks(20);
    EXPECT_EQ(status(), 0x00) << "nothing before one period";
    EXPECT_FALSE(GusCard::Requested(5));
    card.Ticks(1);
    EXPECT_EQ(status(), 0xC4) << "reached (bits 7, 6) and the IRQ (bit 2)";
    EXPECT_EQ(card.In(0x006) & 0x04, 0x04);
    EXPECT_TRUE(GusCard::Requested(5)) << "mix control bit 3 is set after the reset";

    card.Out(0x009, 0x80);
    EXPECT_EQ(status(), 0x04) << "80h clears the reached bits only";
    EXPECT_EQ(card.In(0x006) & 0x04, 0x04);
    card.Ticks(21);
    EXPECT_EQ(status(), 0xC4) << "the next period";

    // Masked (command bit 6): the IRQ still comes, the reached bit does not.
    card.Out(0x009, 0x80);
    card.Byte(0x45, 0x00);
    card.Byte(0x45, 0x04);
    card.Out(0x009, 0x41);
    card.Ticks(21);
    EXPECT_EQ(status(), 0x04);
}

TEST(Gus, TimerRestartsKeepOneChain)
{
    GusCard card;
    card.Byte(0x46, 0x00); // 20.48 ms
    card.Byte(0x45, 0x04);
    const double start = PIC_Now();
    card.Out(0x009, 0x01);
    for (int i = 0; i < 1000; ++i) {
        card.Out(0x009, 0x00);
        card.Out(0x009, 0x01);
    }
    EXPECT_EQ(PIC_PendingEventCount(), 1);
    const auto raised = [&] { return (card.In(0x006) & 0x04) != 0; };
    const double first = card.TimeWhen(raised, 100.0);
    EXPECT_NEAR(first - start, 20.48, 0.002) << "the period of the first start";
    EXPECT_EQ(PIC_PendingEventCount(), 1);
}

TEST(Gus, StoppedTimerRaisesNothing)
{
    GusCard card;
    card.Byte(0x47, 0xFF); // 0.32 ms
    card.Byte(0x45, 0x08);
    card.Out(0x009, 0x02);
    card.Ticks(2);
    card.Out(0x009, 0x00); // stopped; the one tick queued still comes
    card.Ticks(1);
    card.Byte(0x45, 0x00);
    card.Byte(0x45, 0x08);
    card.Out(0x009, 0x80);
    card.Ticks(10);
    EXPECT_EQ(card.In(0x006) & 0x08, 0);
    EXPECT_EQ(card.In(0x008), 0);
    EXPECT_EQ(PIC_PendingEventCount(), 0);
}

TEST(Gus, IrqAndDmaSelect)
{
    GusCard card;
    std::string log = GusCard::Logged([&] {
        card.Out(0x000, 0x48); // IRQ select armed, mix control bit 3 kept
        card.Out(0x00B, 0x05); // IRQ 11
        card.Out(0x00B, 0x02); // not armed again: ignored
    });
    EXPECT_EQ(log, "Assigned GUS to IRQ 11\n");
    // Timer 2 shows which line the card raises now.
    card.Byte(0x47, 0xFF);
    card.Byte(0x45, 0x08);
    card.Out(0x009, 0x02);
    card.Ticks(1);
    EXPECT_TRUE(GusCard::Requested(11));
    EXPECT_FALSE(GusCard::Requested(5));
    EXPECT_FALSE(GusCard::Requested(3));

    struct Case {
        uint8_t mix;
        uint8_t value;
        const char* log;
    };
    const Case cases[] = {
        {0x08, 0x03, "Assigned GUS to DMA 5\n"},
        {0x08, 0x00, "Assigned GUS to DMA 5\n"}, // 0 keeps the channel
        {0x08, 0x06, "Assigned GUS to DMA 5\n"}, // no channel: kept
        {0x08, 0x01, "Assigned GUS to DMA 1\n"},
        {0x48, 0x00, "Assigned GUS to IRQ 11\n"},
        {0x48, 0x01, "Assigned GUS to IRQ 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(GusCard::Logged([&] {
            card.Out(0x000, c.mix);
            card.Out(0x00B, c.value);
        }),
            c.log);
    }
}

// Upload from guest memory at 20000h into sample memory at 1230h x 16.
TEST(Gus, DmaUploadAndSignFlip)
{
    const uint8_t data[] = {0x00, 0x7F, 0x80, 0xFF, 0x01, 0x81};
    struct Case {
        uint8_t control;
        uint8_t flip_even;
        uint8_t flip_odd;
        const char* why;
    };
    const Case cases[] = {
        {0x01, 0x00, 0x00, "plain"},
        {0x81, 0x80, 0x80, "invert: every byte's top bit"},
        {0xC1, 0x00, 0x80, "invert 16-bit data: the high (odd) bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GusCard card;
        std::memcpy(MEM_HostBase() + 0x20000, data, sizeof(data));
        card.Word(0x42, 0x1230);
        ProgramDmaChannel(3, 0x20000, sizeof(data), {.unmask = false});
        card.Byte(0x41, c.control);
        EXPECT_TRUE(DMA_ChannelAt(3)->request) << "waits for the channel";
        MaskDmaChannel(3, false);
        for (uint32_t i = 0; i < sizeof(data); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(card.Peek(0x12300 + i), data[i] ^ (i & 1 ? c.flip_odd : c.flip_even));
        }
        EXPECT_EQ(card.Peek(0x12300 + sizeof(data)), 0);
        EXPECT_EQ(DMA_ChannelAt(3)->listener, nullptr);
        EXPECT_FALSE(DMA_ChannelAt(3)->request);
        EXPECT_EQ(card.In(0x006) & 0x80, 0) << "bit 5 of the control was clear";
    }
}

TEST(Gus, DmaDownloadAndTerminalCountFlag)
{
    GusCard card;
    for (uint32_t i = 0; i < 4; ++i)
        card.Poke(0x4000 + i, uint8_t(0xA0 + i));
    card.Out(0x000, 0x03); // no interrupts to the PIC
    card.Word(0x42, 0x0400);
    // Unmasked first: the transfer starts with register 41h.
    ProgramDmaChannel(1, 0x30000, 4, {.to_memory = true});
    GusCard::Logged([&] {
        card.Out(0x000, 0x08);
        card.Out(0x00B, 0x01); // DMA 1
    });
    card.Out(0x000, 0x03);
    card.Byte(0x41, 0x23); // enable, to the guest, IRQ at the end
    EXPECT_EQ(std::vector<uint8_t>(MEM_HostBase() + 0x30000, MEM_HostBase() + 0x30005),
        (std::vector<uint8_t> {0xA0, 0xA1, 0xA2, 0xA3, 0x00}));
    EXPECT_EQ(card.In(0x006) & 0x80, 0x80);
    EXPECT_FALSE(GusCard::Requested(5)) << "mix control bit 3 clear";
    // 41h shows the terminal count in bit 6 once; 49h would not clear it.
    EXPECT_EQ(card.Read(0x49) >> 8, 0x63);
    EXPECT_EQ(card.Read(0x41) >> 8, 0x63);
    EXPECT_EQ(card.Read(0x41) >> 8, 0x23);
    EXPECT_EQ(card.In(0x006) & 0x80, 0);
}

// A transfer at DMA address FFFFh (FFFF0h) runs past the end of sample memory:
// the 16 bytes up to 1 MB arrive, the rest is taken from the channel and
// dropped, and the channel still reaches its terminal count.
TEST(Gus, DmaPastTheEndOfSampleMemory)
{
    struct Case {
        uint32_t channel;
        uint32_t bytes;
    };
    for (const Case& c : {Case {3, 65536}, Case {5, 131072}}) {
        SCOPED_TRACE(c.channel);
        GusCardOptions options;
        options.dma = int(c.channel);
        GusCard card(options);
        for (uint32_t i = 0; i < c.bytes; ++i)
            MEM_HostBase()[0x40000 + i] = uint8_t(i + 1);
        card.Word(0x42, 0xFFFF);
        ProgramDmaChannel(c.channel, 0x40000, c.bytes >> (c.channel >= 4 ? 1 : 0));
        card.Byte(0x41, 0xA1 | (c.channel >= 4 ? 0x04 : 0)); // invert, IRQ at the end
        EXPECT_EQ(card.Peek(0xFFFF0), 0x81);
        EXPECT_EQ(card.Peek(0xFFFFF), 0x90);
        EXPECT_EQ(card.Peek(0x00000), 0x00) << "no wrap to the start";
        Dma8237Channel* channel = DMA_ChannelAt(c.channel);
        EXPECT_TRUE(channel->terminal_count);
        EXPECT_EQ(channel->current_count, 0xFFFF);
        EXPECT_TRUE(channel->masked);
        EXPECT_EQ(card.In(0x006) & 0x80, 0x80);
    }
}

TEST(Gus, DmaChannelThatDoesNotExist)
{
    GusCardOptions options;
    options.dma = 5;
    GusCard card(options);
    DMA_RemoveSecondController();
    card.Word(0x42, 0x0100);
    const std::string log = GusCard::Logged([&] {
        card.Byte(0x41, 0x21);
        card.Byte(0x41, 0x21);
        card.Byte(0x49, 0x01);
    });
    EXPECT_EQ(log, "GUS: DMA channel 5 does not exist, transfer ignored\n");
    EXPECT_EQ(card.In(0x006) & 0x80, 0);
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(DMA_ChannelAt(n)->listener, nullptr);
}

// Tandy sound on a VGA machine ("tandy"="on") takes the secondary DMA
// controller away after the card was set up with DMA 5: starting a transfer
// then finds no channel, does nothing and says so once.
TEST(Gus, DmaChannelTakenAwayByTandySound)
{
    GusCardOptions options;
    options.dma = 5;
    GusCard card(options);
    Section_prop speaker("speaker");
    speaker.DefineString("tandy", CHANGE_WHEN_IDLE, "on");
    speaker.DefineInt("tandyrate", CHANGE_WHEN_IDLE, 44100);
    GusCard::Logged([&] { TANDYSOUND_Startup(&speaker); });
    ASSERT_FALSE(DMA_HasSecondController());
    card.Word(0x42, 0x0100);
    const std::string log = GusCard::Logged([&] {
        card.Byte(0x41, 0x21);
        card.Byte(0x41, 0x00);
        card.Byte(0x49, 0x01);
    });
    EXPECT_EQ(log, "GUS: DMA channel 5 does not exist, transfer ignored\n");
    EXPECT_EQ(card.In(0x006) & 0x80, 0);
    speaker.RunShutdowns(true);
}

TEST(Gus, SampleMemoryPort)
{
    GusCard card;
    card.Poke(0xFFFFF, 0x5A);
    EXPECT_EQ(card.Peek(0xFFFFF), 0x5A);
    EXPECT_EQ(card.Peek(0x0FFFFF + 1), 0x00) << "100000h and above read 0";
    card.Poke(0x100000, 0x77);
    EXPECT_EQ(card.Peek(0x00000), 0x00) << "and ignore writes";
    card.Poke(0x10, 0x44);
    card.Out(0x107, 0x55);
    EXPECT_EQ(card.Peek(0x10), 0x55) << "the address does not advance";
    EXPECT_EQ(card.Peek(0x11), 0x00);
}

TEST(Gus, AutoexecLinesAndPorts)
{
    struct Case {
        GusCardOptions options;
        std::string ultrasnd;
        std::string ultradir;
        const char* why;
    };
    const GusCardOptions defaults;
    GusCardOptions other;
    other.base = 0x2A0;
    other.irq = 11;
    other.dma = 1;
    other.ultradir = "D:\\GUS\r\nECHO x";
    const Case cases[] = {
        {defaults, "SET ULTRASND=240,3,3,5,5\r\n", "SET ULTRADIR=C:\\ULTRASND\r\n", "the defaults"},
        {other, "SET ULTRASND=2a0,1,1,11,11\r\n", "SET ULTRADIR=D:\\GUSECHO x\r\n",
            "lower-case base; line breaks dropped from the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        {
            GusCard card(c.options);
            EXPECT_NE(Image().find(c.ultrasnd + c.ultradir), std::string::npos) << Image();
            EXPECT_EQ(card.In(0x00A), 0x55) << "reset at set-up";
            EXPECT_EQ(card.In(0x006), 0x00);
        }
        EXPECT_EQ(Image().find("ULTRA"), std::string::npos) << "removed at tear-down";
        EXPECT_EQ(IO_PortReadByte(c.options.base + 0x00A), 0xFF) << "ports gone";
    }
}

TEST(Gus, NothingWithoutTheSettingOrOnOlderMachines)
{
    {
        GusCardOptions off;
        off.gus = false;
        GusCard card(off);
        EXPECT_EQ(card.In(0x00A), 0xFF);
        EXPECT_EQ(Image().find("ULTRA"), std::string::npos);
    }
    for (MachineKind kind : {MACHINE_CGA, MACHINE_TANDY, MACHINE_HERCULES}) {
        SCOPED_TRACE(kind);
        // The card reads machine_kind when its section starts.
        GusCard card;
        Section_prop& section = card.Section();
        section.RunShutdowns(true);
        machine_kind = kind;
        GUS_Startup(&section);
        EXPECT_EQ(card.In(0x00A), 0xFF);
        EXPECT_EQ(Image().find("ULTRA"), std::string::npos);
        machine_kind = MACHINE_VGA;
    }
}

// The shut-down runs while the machine goes on (CONFIG changing a "gus"
// setting): nothing of the old card may fire, transfer or stay attached.
TEST(Gus, TeardownLeavesNothingBehind)
{
    GusCard card;
    card.Byte(0x46, 0x00);
    card.Byte(0x45, 0x04);
    card.Out(0x009, 0x01);
    card.Word(0x42, 0x0100);
    ProgramDmaChannel(3, 0x20000, 16, {.unmask = false});
    card.Byte(0x41, 0x01); // waits on the masked channel
    ASSERT_EQ(DMA_ChannelAt(3)->listener != nullptr, true);
    card.Ticks(21);
    // Two voices with a wave interrupt pending (bits 7 and 5 written): the
    // reset at tear-down clears them one after the other.
    GusCard::Logged([&] { card.Byte(0x0E, 0xCD); });
    for (uint8_t voice : {1, 2}) {
        card.Voice(voice);
        card.Byte(0x00, 0xA1);
    }
    ASSERT_EQ(card.In(0x006) & 0x20, 0x20);
    ASSERT_TRUE(GusCard::Requested(5));
    card.Section().RunShutdowns(true);
    EXPECT_EQ(PIC_PendingEventCount(), 0);
    EXPECT_EQ(DMA_ChannelAt(3)->listener, nullptr);
    EXPECT_FALSE(DMA_ChannelAt(3)->request);
    EXPECT_FALSE(GusCard::Requested(5));
    EXPECT_EQ(IO_PortReadByte(0x246), 0xFF);
    MaskDmaChannel(3, false);
    card.Ticks(30);
    // Set up again, as CONFIG does after the shut-down.
    GusCard::Logged([&] { GUS_Startup(&card.Section()); });
    EXPECT_EQ(card.In(0x00A), 0x55);
    const std::string image = Image();
    const size_t first = image.find("SET ULTRASND=240,3,3,5,5\r\n");
    EXPECT_NE(first, std::string::npos) << image;
    EXPECT_EQ(image.find("SET ULTRASND", first + 1), std::string::npos) << image;
}

} // namespace
