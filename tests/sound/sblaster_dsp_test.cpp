// The Sound Blaster's DSP through its ports, as drivers probe and program it:
// the reset handshake, the write-status pattern, the reply queue, version and
// identification replies per model, the rate commands, the interrupt test
// commands, MIDI output and the SB16's ASP registers. Expected values are
// those of Creative's Hardware Programming Guide and the SB16 developer kit.
#include <gtest/gtest.h>

#include "machine/dma.h"
#include "machine/pic_events.h"
#include "sound/sblaster.h"
#include "support/dma_program.h"
#include "support/midi_recorder.h"
#include "support/sblaster_card.h"

namespace {
using Bytes = std::vector<uint8_t>;
} // namespace

TEST(SbDsp, ResetHandshake)
{
    SbCard card;
    // A known byte is read before the reset, so that a repeat of it (A5h) can be told from the
    // ready byte AAh further down.
    SbCard::Dsp({0xE0, 0x5A}); // replies A5h
    EXPECT_EQ(SbCard::In(0x0A), 0xA5);
    SbCard::Out(0x06, 1);
    SbCard::Out(0x06, 0);
    // 0.02 ms before the ready byte: the last byte again, nothing queued.
    EXPECT_EQ(SbCard::In(0x0A), 0xA5);
    // Bit 7 of base+Eh tells whether a reply waits: 7Fh for an empty queue, FFh for a byte to
    // read. Reads of base+Ah show no difference between a new byte and a repeated one, so both
    // ports are checked.
    EXPECT_EQ(SbCard::In(0x0E), 0x7F);
    EXPECT_EQ(SbCard::In(0x0C), 0xFF) << "busy while resetting";
    SbCard::Run(1);
    EXPECT_EQ(SbCard::In(0x0E), 0xFF);
    EXPECT_EQ(SbCard::In(0x0A), 0xAA);
    EXPECT_EQ(SbCard::In(0x0E), 0x7F);
    EXPECT_EQ(SbCard::In(0x0A), 0xAA) << "an empty queue repeats the last byte";
}

// The rate serves as the marker of a reset: 40h 83h sets 1000000 / (256 - 131) = 8000 Hz right
// after the first write, and a reset puts 22050 Hz back. Whichever rate is left at the end tells
// whether a second reset ran.
TEST(SbDsp, ResetRunsOnceWhileHeld)
{
    struct Case {
        Bytes writes; // to base+6, with 40h 83h (8000 Hz) after the first
        uint32_t rate;
        const char* why;
    };
    const Case cases[] = {
        {{1, 1, 0}, 8000, "a second 1 while held does not reset again"},
        {{1, 0, 1, 0}, 22050, "a new 1 after the release resets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SbCard card;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            SbCard::Out(0x06, c.writes[i]);
            if (i == 0)
                SbCard::Dsp({0x40, 0x83});
            SbCard::Run(1);
        }
        EXPECT_EQ(sb_state.dsp_rate, c.rate);
        // In the second case both releases queue a ready byte, yet one is left: the second reset
        // has to empty the queue first.
        EXPECT_EQ(SbCard::Replies(), Bytes {0xAA});
    }
}

TEST(SbDsp, WriteStatusPattern)
{
    SbCard card;
    SbCard::ResetDsp();
    Bytes reads;
    for (int i = 0; i < 16; ++i)
        reads.push_back(SbCard::In(0x0C));
    // The sequence is that of a counter stepped before its bit 3 is looked at: counts 1 to 7 give
    // 7Fh, 8 to 15 give FFh, and 16 gives 7Fh again.
    EXPECT_EQ(reads,
        Bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0x7F}));
}

TEST(SbDsp, VersionAndModelReplies)
{
    struct Case {
        const char* type;
        Bytes version; // E1h
        Bytes probe04; // 04h on the models without ASP
    };
    const Case cases[] = {
        {"sb1", {0x01, 0x05}, {0xFF}},
        {"sb2", {0x02, 0x01}, {0x88}},
        {"sbpro1", {0x03, 0x00}, {0x7B}},
        {"sbpro2", {0x03, 0x02}, {0x7B}},
        {"sb16", {0x04, 0x05}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SbCard card(SbSettings {{"sbtype", c.type}});
        SbCard::ResetDsp();
        // Discards what the reset left in the queue, so that the comparisons below see the replies
        // to the commands alone.
        SbCard::Replies();
        SbCard::Dsp({0xE1});
        EXPECT_EQ(SbCard::Replies(), c.version);
        SbCard::Dsp({0x04});
        // An empty probe04 stands for two things: no reply is expected, and 04h still waits for
        // its parameter. Without F1h here the SB16 would take the following E1h as that parameter
        // and send no version.
        if (c.probe04.empty())
            SbCard::Dsp({0xF1}); // the SB16 takes a parameter: ASP mode on
        EXPECT_EQ(SbCard::Replies(), c.probe04);
        SbCard::Dsp({0xE1});
        EXPECT_EQ(SbCard::Replies(), c.version) << "04h consumed exactly its bytes";
    }
}

TEST(SbDsp, CopyrightTextThenZero)
{
    SbCard card;
    SbCard::Dsp({0xE3});
    Bytes text;
    for (int i = 0; i < 45; ++i)
        text.push_back(SbCard::In(0x0A));
    // 44 characters; with the closing zero they make the 45 bytes read above.
    const std::string expected = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";
    EXPECT_EQ(std::string(text.begin(), text.end() - 1), expected);
    EXPECT_EQ(text.back(), 0x00);
    EXPECT_EQ(SbCard::In(0x0E), 0x7F) << "45 bytes, no more";
    EXPECT_EQ(SbCard::In(0x0A), 0x00) << "a 46th read repeats the zero";
}

TEST(SbDsp, ReplyQueueAppendsUpTo64AndReplaceEmptiesIt)
{
    SbCard card;
    for (int i = 0; i < 70; ++i)
        SbCard::Dsp({0x20}); // appends 7Fh each
    EXPECT_EQ(SbCard::Replies(), Bytes(64, 0x7F));
    for (int i = 0; i < 10; ++i)
        SbCard::Dsp({0x20});
    // E4h stores 3Ch and E8h reads it back. The ten 7Fh still waiting have to vanish, since this
    // reply empties the queue before it goes in.
    SbCard::Dsp({0xE4, 0x3C, 0xE8}); // the test register replaces the queue
    EXPECT_EQ(SbCard::Replies(), Bytes {0x3C});
    // E0h queues the inverse of 0Fh, F0h; if D8h appended its reply, F0h would come out before the
    // 00h.
    SbCard::Dsp({0xE0, 0x0F, 0xD8}); // D8h on an SB16 with the speaker off
    EXPECT_EQ(SbCard::Replies(), Bytes {0x00});
}

// The three commands build on each other: the card keeps a running value, AAh at first, and a row
// that moves on with each E2h. A parameter of 0 applies just the row's last column, so the steps
// are AAh - 106 = 40h, then 40h + 165 = E5h. Adding or reordering an E2h changes the values after
// it.
TEST(SbDsp, IdentificationByteByDma)
{
    SbCard card;
    ProgramDmaChannel(1, 0x8000, 1, {.to_memory = true});
    SbCard::Dsp({0xE2, 0x00});
    EXPECT_EQ(SbCard::Ram()[0x8000], 0x40) << "AAh - 106";
    EXPECT_EQ(DMA_ChannelAt(1)->listener, nullptr);
    EXPECT_FALSE(DMA_ChannelAt(1)->request);
    ProgramDmaChannel(1, 0x8001, 1, {.to_memory = true});
    SbCard::Dsp({0xE2, 0x00});
    EXPECT_EQ(SbCard::Ram()[0x8001], 0xE5) << "40h + 165";
    // A masked channel gets the byte when it is unmasked.
    ProgramDmaChannel(1, 0x8002, 1, {.to_memory = true});
    MaskDmaChannel(1, true);
    SbCard::Dsp({0xE2, 0x01});
    EXPECT_EQ(SbCard::Ram()[0x8002], 0x00);
    EXPECT_TRUE(DMA_ChannelAt(1)->request);
    // No time is run between the unmasking and the check: the waiting byte has to be written
    // within this call. The result is 229 - 1 - 151 = 77, or 4Dh.
    MaskDmaChannel(1, false);
    EXPECT_EQ(SbCard::Ram()[0x8002], uint8_t(0xE5 - 1 - 151))
        << "row 2: bit 0, then the last column";
    SbCard::Run(5);
    EXPECT_FALSE(SbCard::IrqRequested(7)) << "identification raises no interrupt";
}

TEST(SbDsp, RateCommands)
{
    struct Case {
        const char* type;
        Bytes command;
        uint32_t rate;
        const char* why;
    };
    // A time constant c gives 1000000 / (256 - c) in whole Hz: A5h is 165, so 1000000 / 91 =
    // 10989. For 41h and 42h the two bytes are the rate itself: 56h 22h is 22050.
    const Case cases[] = {
        {"sbpro2", {0x40, 0xA5}, 1000000 / 91, "time constant A5h"},
        {"sbpro2", {0x40, 0x00}, 1000000 / 256, "time constant 00h"},
        {"sb16", {0x41, 0x56, 0x22}, 22050, "41h high byte first"},
        {"sb16", {0x42, 0xAC, 0x44}, 44100, "42h the same"},
        {"sbpro2", {0x41, 0x56, 0x22}, 1000000 / 45, "an SB Pro ignores 41h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SbCard card(SbSettings {{"sbtype", c.type}});
        SbCard::Dsp({0x40, 0xD3}); // 22222 Hz first, so that ignoring shows
        SbCard::Dsp(c.command);
        EXPECT_EQ(sb_state.dsp_rate, c.rate);
        // If an ignored 41h left its two bytes unread, they would be taken as commands; if a
        // command took one byte too many, E1h would be swallowed. Either way the two version bytes
        // are what shows it.
        SbCard::Dsp({0xE1});
        EXPECT_EQ(SbCard::Replies().size(), 2u) << "the parameters were consumed";
    }
}

TEST(SbDsp, Sb1IgnoresTheLaterCommands)
{
    struct Case {
        Bytes command;
        // Looks in the card's state for the command's effect; it has to be true on the SB2 and
        // false on the SB1.
        bool (*acted)();
        const char* why;
    };
    const Case cases[] = {
        {{0x1C}, [] { return sb_state.format == SBDMA_PCM8 && sb_state.autoinit; },
            "auto-init 8-bit"},
        {{0x48, 0x10, 0x00}, [] { return sb_state.block_length == 0x11; }, "block length"},
        {{0x90}, [] { return sb_state.format == SBDMA_PCM8 && sb_state.autoinit; },
            "high-speed auto-init"},
        {{0x7D}, [] { return sb_state.format == SBDMA_ADPCM4 && sb_state.reference_pending; },
            "auto-init ADPCM"},
        {{0xD8}, [] { return sb_state.fifo_count == 1; }, "speaker status"},
        {{0xDA}, [] { return !sb_state.autoinit; }, "auto-init off"},
    };
    for (const char* type : {"sb1", "sb2"}) {
        const bool sb1 = std::string(type) == "sb1";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.why);
            SbCard card(SbSettings {{"sbtype", type}});
            ProgramDmaChannel(1, 0x4000, 0x100, {.autoinit = true});
            // Set by hand so that DAh has something to clear. The auto-init cases therefore depend
            // on the format, which is the part that this line doesn't preset.
            sb_state.autoinit = true; // as a running auto-init block has it
            SbCard::Dsp(c.command);
            EXPECT_EQ(c.acted(), !sb1);
            SbCard::Dsp({0xE1});
            // E1h replaces the queue, so the status byte that D8h leaves on the SB2 doesn't show
            // up here.
            EXPECT_EQ(SbCard::Replies(), sb1 ? Bytes({0x01, 0x05}) : Bytes({0x02, 0x01}))
                << "the parameters were consumed";
        }
    }
}

TEST(SbDsp, InterruptTests)
{
    SbCard card(SbSettings {{"sbtype", "sb16"}});
    SbCard::Dsp({0xF2});
    EXPECT_FALSE(SbCard::IrqRequested(7)) << "0.01 ms later, not at once";
    // RunUntilIrq counts in whole milliseconds, so an interrupt due after 0.01 ms is reported as
    // 1.
    EXPECT_EQ(SbCard::RunUntilIrq(7, 2), 1);
    EXPECT_EQ(SbCard::ReadMixer(0x82), 0x21);
    SbCard::In(0x0E); // acknowledge
    EXPECT_FALSE(SbCard::IrqRequested(7));
    // Each of two F2h, acknowledged in between, interrupts.
    SbCard::Dsp({0xF2});
    EXPECT_EQ(SbCard::RunUntilIrq(7, 2), 1);
    SbCard::In(0x0E);
    SbCard::Dsp({0xF2});
    EXPECT_EQ(SbCard::RunUntilIrq(7, 2), 1);
    SbCard::In(0x0E);
    // The SB16's 16-bit test: base+Fh acknowledges it without lowering the line.
    SbCard::Dsp({0xF3});
    // Unlike F2h, F3h has raised the line by the time the command returns, with no time run.
    EXPECT_TRUE(SbCard::IrqRequested(7));
    // In register 82h bit 0 marks a pending 8-bit interrupt and bit 1 a 16-bit one, while 20h
    // stays set: 21h after F2h, 22h here, 20h once acknowledged.
    EXPECT_EQ(SbCard::ReadMixer(0x82), 0x22);
    EXPECT_EQ(SbCard::In(0x0F), 0xFF);
    EXPECT_EQ(SbCard::ReadMixer(0x82), 0x20);
    // 80h: silence of 1 + 2204 samples at 22050 Hz, then the interrupt.
    SbCard::ResetDsp();
    SbCard::Dsp({0x80, 0x9C, 0x08});
    EXPECT_NEAR(SbCard::RunUntilIrq(7, 200), 100, 1);
}

TEST(SbDsp, IrqEventsOfALoopStayFew)
{
    SbCard card;
    // A card may hold events of its own, so the limit applies to the increase over this count.
    const int before = PIC_PendingEventCount();
    for (int i = 0; i < 1000; ++i)
        SbCard::Dsp({0xF2});
    for (int i = 0; i < 1000; ++i)
        SbCard::Dsp({0x80, 0xFF, 0x00});
    EXPECT_LE(PIC_PendingEventCount() - before, 8);
    EXPECT_EQ(SbCard::RunUntilIrq(7, 2), 1);
    SbCard::In(0x0E);
    // Long enough for the 80h blocks: 256 samples at 22050 Hz take about 11.6 ms. Their interrupt
    // is then acknowledged separately from that of F2h.
    SbCard::Run(20);
    // Once they have run, a new one is taken again.
    SbCard::In(0x0E);
    SbCard::Dsp({0xF2});
    EXPECT_EQ(SbCard::RunUntilIrq(7, 2), 1);
}

TEST(SbDsp, NoInterruptLine)
{
    SbCard card;
    SbCard::Mixer(0x80, 0x00);
    EXPECT_EQ(sb_state.irq, SB_NO_LINE);
    SbCard::Dsp({0xF2});
    SbCard::Run(2);
    for (uint32_t irq = 0; irq < 16; ++irq)
        EXPECT_FALSE(SbCard::IrqRequested(irq)) << irq;
    EXPECT_EQ(SbCard::ReadMixer(0x82), 0x21) << "the card still shows it pending";
    SbCard::Mixer(0x80, 0x02); // IRQ 5 from now on
    // Clears the interrupt still pending in the card from the F2h that had no line.
    SbCard::In(0x0E);
    SbCard::Dsp({0xF2});
    EXPECT_EQ(SbCard::RunUntilIrq(5, 2), 1);
}

TEST(SbDsp, MidiOutputThroughCommand38h)
{
    MidiRecorder recorder;
    auto midi = MidiSection("default", "", "none");
    testing::internal::CaptureStdout();
    MIDI_Startup(midi.get());
    testing::internal::GetCapturedStdout();
    {
        // The inner scope destroys the card before the MIDI section goes; the recorder, declared
        // first, outlives both.
        SbCard card;
        // Each 38h carries one MIDI byte, so these six bytes send a three-byte message.
        SbCard::Dsp({0x38, 0x90, 0x38, 0x3C, 0x38, 0x7F});
        EXPECT_EQ(recorder.Bytes(), Bytes({0x90, 0x3C, 0x7F}));
    }
    midi.reset();
}

TEST(SbDsp, AspRegistersOfTheSb16)
{
    SbCard card;
    SbCard::Dsp({0x0F, 0x05, 0x0F, 0x09});
    EXPECT_EQ(SbCard::Replies(), Bytes({0x01, 0xF8})) << "the two set at power-on";
    SbCard::Dsp({0x0E, 0x83, 0x5A, 0x0F, 0x83});
    EXPECT_EQ(SbCard::Replies(), Bytes {0x5A}) << "no inversion outside ASP mode";
    // 04h F1h turns ASP mode on. The stored 5Ah is inverted before each reply, so the first read
    // gives A5h and the second 5Ah again.
    SbCard::Dsp({0x04, 0xF1, 0x0F, 0x83, 0x0F, 0x83});
    EXPECT_EQ(SbCard::Replies(), Bytes({0xA5, 0x5A})) << "83h inverted on every read";
    // Five replies from one string of commands: 08h 03h gives 18h, then F9h answers for 0Eh, 0Fh,
    // 37h and 00h in turn.
    SbCard::Dsp({0x08, 0x03, 0xF9, 0x0E, 0xF9, 0x0F, 0xF9, 0x37, 0xF9, 0x00});
    EXPECT_EQ(SbCard::Replies(), Bytes({0x18, 0xFF, 0x07, 0x38, 0x00}));
}

TEST(SbDsp, DirectDacCollectsWhileRoomForBoth)
{
    SbCard card(SbSettings {{"sbtype", "sbpro2"}});
    // 300 samples exceed the 256 that fit, as each takes a place for left and right. The values
    // repeat every 64, so byte 256 is 80h + 63 and byte 300 is 80h + 43: a late sample overwriting
    // the last pair would show.
    for (int i = 0; i < 300; ++i)
        SbCard::Dsp({0x10, uint8_t(0x80 + (i & 0x3F))});
    EXPECT_EQ(sb_state.dsp_mode, DSP_MODE_DAC);
    EXPECT_EQ(sb_state.dac_count, SB_DAC_BUFFER_SAMPLES);
    EXPECT_EQ(sb_state.dac_samples[SB_DAC_BUFFER_SAMPLES - 1], int16_t(63 * 256))
        << "the 256th byte (BFh) fills the last pair; later ones are dropped";
}
