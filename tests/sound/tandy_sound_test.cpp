// Tandy sound through its ports, the real DMA controller and interrupt
// controller, and the mixer in no-sound mode (every tick's frames reach the
// test through the capture hand-off): the tone generator's registers, its
// render and sleep, where the module installs itself, and the DAC's rate,
// volume and DMA playback. Frequencies and the 2 dB steps are those of the
// SN76496 data sheet; the DAC's ports those of the Tandy 1000 technical
// reference.
#include "sound/tandy_sound.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/dma_program.h"
#include "support/sound_fixture.h"
#include "support/sound_machine.h"

namespace {

// Filled by Hear for as long as a test runs, so it holds the whole sound since SetUp, or since the
// test last cleared it.
std::vector<int16_t> heard; // left samples of every tick, in order

// Frames are interleaved stereo: count is in frames, and the left sample of frame i sits at index
// 2 * i.
void Hear(uint32_t /*rate*/, uint32_t count, const int16_t* frames)
{
    for (uint32_t i = 0; i < count; ++i)
        heard.push_back(frames[2 * i]);
}

// The rate of 44100 Hz is what the expected step of 12918 and the pitch sums below are worked out
// from. The module hangs its teardown on this section, so the caller must keep it until
// RunShutdowns has been called.
std::unique_ptr<Section_prop> TandySection(const char* tandy)
{
    auto section = SpeakerSection();
    section->DefineString("tandy", CHANGE_WHEN_IDLE, tandy);
    section->DefineInt("tandyrate", CHANGE_WHEN_IDLE, 44100);
    return section;
}

// Each test starts on a Tandy with "auto"; a test that wants another machine calls Build again.
// Members are destroyed in reverse order, so m_sound, declared first, outlives both sections.
class TandySound : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The vector is global and would otherwise still hold the previous test's samples.
        heard.clear();
        MIXER_SetCaptureSink(Hear);
        capture_active_flags.store(CAPTURE_WAVE);
        Build(MACHINE_TANDY, "auto");
    }
    void TearDown() override
    {
        // The module goes before the DMA controllers: its teardown releases the listener and the
        // request on channel 1, which must still exist then.
        Remove();
        m_cpu.RunShutdowns(true);
    }

    // A machine of this kind with its DMA controllers, and the module as
    // "tandy" asks for it.
    void Build(MachineKind kind, const char* tandy)
    {
        // SetUp has already built a machine when a test calls Build, so the old one is taken down
        // first. On the very first call m_speaker is null and Remove does nothing.
        Remove();
        m_cpu.RunShutdowns(true);
        // Neither startup gets the kind as an argument, so the global has to be set before both of
        // them.
        machine_kind = kind;
        DMA_Startup(&m_cpu);
        m_speaker = TandySection(tandy);
        TANDYSOUND_Startup(m_speaker.get());
    }
    // May be called twice: the reset leaves m_speaker null, so TearDown does nothing more after a
    // test that removed the module itself.
    void Remove()
    {
        if (m_speaker)
            m_speaker->RunShutdowns(true);
        m_speaker.reset();
    }

    // A tick yields about 44.1 frames at 44100 Hz, so 1000 ticks are one second of sound in
    // `heard`.
    static void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            PIC_AdvanceTick();
    }
    // The order of the bytes matters: one with bit 7 set latches a register, and one without it
    // goes to the register latched last.
    static void Psg(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes)
            IO_PortWriteByte(0xc0, b);
    }
    // Bit 7 of the request register is IRQ 7. The tests run no guest code that would take the
    // interrupt, so a raised request can still be seen here.
    static bool Irq7Requested() { return (PIC_GetRegisters(false).irr & 0x80) != 0; }

    SoundMachine m_sound {{.memory = true}};
    Section_prop m_cpu {"cpu"};
    std::unique_ptr<Section_prop> m_speaker;
};

TEST_F(TandySound, LatchAndDataBytes)
{
    // The step is the length of one generator clock in samples: 44100 x 65536 / (3579545 / 16) =
    // 12918.46, truncated.
    const int32_t step = tandy_psg.update_step;
    ASSERT_EQ(step, 12918) << "3579545 / 16 Hz in 1/65536 of a 44100 Hz sample";
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t reg;    // register checked
        // Bits 4-6 of a latch byte: 0, 2 and 4 are the tones, 1, 3, 5 and 7 the volumes, 6 the
        // noise.
        int32_t value;  // its value
        int32_t voice;  // voice whose period is checked, -1 none
        int32_t period; // expected period
        const char* why;
    };
    // A tone's period is N x 12918. In the second case 80h 3Fh gives N = 3F0h, 8Fh makes it 3FFh,
    // and the data byte 00h then clears bits 4-9, leaving 00Fh. A5h 01h latches register 2 with 5
    // and adds 01h << 4, so N = 015h. Noise setting 3 takes twice tone 2's period, whichever of
    // the two is written last.
    const Case cases[] = {
        {{0x80, 0x3f}, 0, 0x3f0, 0, 0x3f0 * 12918, "data byte sets bits 4-9"},
        {{0x80, 0x3f, 0x8f, 0x00}, 0, 0x00f, 0, 0x00f * 12918, "latch sets bits 0-3"},
        {{0x80, 0x00}, 0, 0, 0, 1022, "a tone of 0"},
        {{0xa5, 0x01}, 2, 0x015, 1, 0x015 * 12918, "tone 1"},
        {{0xe4}, 6, 4, 3, 12918 * 32, "white noise, clock / 512"},
        {{0xe6}, 6, 6, 3, 12918 * 128, "clock / 2048"},
        {{0xc5, 0x01, 0xe3}, 6, 3, 3, 2 * 0x015 * 12918, "noise follows tone 2"},
        {{0xe3, 0xc2, 0x02}, 6, 3, 3, 2 * 0x022 * 12918, "and its later changes"},
        {{0x80, 0x3f, 0x91, 0x05}, 0, 0x3f0, 0, 0x3f0 * 12918, "data after a volume latch"},
        {{0x80, 0x3f, 0xe4, 0x05}, 0, 0x3f0, 0, 0x3f0 * 12918, "data after a noise latch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case from the same registers; tone 2 or a latch left by the case before
        // could otherwise change the result.
        TANDYSOUND_ResetPsg(44100);
        Psg(c.bytes);
        EXPECT_EQ(tandy_psg.registers[c.reg], c.value);
        EXPECT_EQ(tandy_psg.periods[c.voice], c.period);
    }
    // Bit 2 of the noise byte picks the feedback: it is set in E4h, white noise, and clear in E0h.
    TANDYSOUND_ResetPsg(44100);
    Psg({0xe4});
    EXPECT_EQ(tandy_psg.noise_feedback, 0x14002);
    Psg({0xe0});
    EXPECT_EQ(tandy_psg.noise_feedback, 0x8000);
    EXPECT_EQ(tandy_psg.noise_shift, 0x0f35) << "a noise write does not reset the register";
}

// Attenuation 0 is 10922 (full scale over four voices), each step 2 dB
// down, 15 off; 2 dB is a factor of 10^(2/20) = 1.2589.
TEST_F(TandySound, AttenuationInTwoDecibelSteps)
{
    // 90h | a latches voice 0's volume register with attenuation a.
    std::vector<int32_t> levels;
    for (uint8_t a = 0; a < 16; ++a) {
        Psg({uint8_t(0x90 | a)});
        levels.push_back(tandy_psg.volumes[0]);
    }
    EXPECT_EQ(levels[0], 10922);
    EXPECT_EQ(levels[1], 8877);
    EXPECT_EQ(levels[14], 444);
    EXPECT_EQ(levels[15], 0);
    // Entry 0 is capped at 10922, so that four voices cannot overflow.
    for (int a = 2; a < 15; ++a) {
        // The loop starts at 2 because the capped entry gives 10922 / 8877 = 1.230, outside the
        // tolerance, and ends at 14 because level 15 is 0 and cannot be divided by.
        SCOPED_TRACE(a);
        EXPECT_NEAR(double(levels[a - 1]) / levels[a], 1.2589, 0.005);
    }
    // Attenuations 15, 0 and 7 for voices 1, 2 and 3. Level 7 lies six steps below level 1: 8877 /
    // 1.2589^6 is about 2229.
    Psg({0xbf, 0xd0, 0xf7});
    EXPECT_EQ(tandy_psg.volumes[1], 0);
    EXPECT_EQ(tandy_psg.volumes[2], 10922);
    EXPECT_EQ(tandy_psg.volumes[3], 2229);
}

// Tone N = 254 at attenuation 0: 3579545 / (32 x 254) = 440.40 Hz, between 0
// and 10922: the generator's output never goes below 0.
TEST_F(TandySound, ToneIsAUnipolarSquareWave)
{
    Psg({0x8e, 0x0f, 0x90}); // N = 0FEh
    Ticks(1000);
    ASSERT_GE(heard.size(), 44000u);
    size_t rises = 0;
    size_t first = 0, last = 0;
    double sum = 0;
    // A rise is a crossing of 5461, half the full level, so an in-between sample on an edge still
    // counts as one rise.
    for (size_t i = 1; i < heard.size(); ++i) {
        sum += heard[i];
        if (heard[i - 1] < 5461 && heard[i] >= 5461) {
            if (rises == 0)
                first = i;
            last = i;
            ++rises;
        }
    }
    ASSERT_GT(rises, 400u);
    // Between the first and the last rise lie rises - 1 whole periods; counting from rise to rise
    // keeps the cut-off periods at both ends out of the pitch.
    EXPECT_NEAR(double(rises - 1) * 44100.0 / double(last - first), 440.40, 0.5);
    EXPECT_EQ(*std::min_element(heard.begin() + 10, heard.end()), 0);
    EXPECT_EQ(*std::max_element(heard.begin(), heard.end()), 10922);
    // A mean of half the level shows that the wave is high for half of each period. The loop began
    // at sample 1, hence size - 1.
    EXPECT_NEAR(sum / double(heard.size() - 1), 10922 / 2.0, 100.0);
}

TEST_F(TandySound, NoiseSoundsAndSilenceSleeps)
{
    Psg({0xe4, 0xf0}); // white noise at clock / 512, full volume
    Ticks(100);
    // The bounds are loose because noise has no exact share of high samples: of about 4410, more
    // than 882 and fewer than 3528 must be high.
    size_t highs = 0;
    for (int16_t s : heard)
        highs += s > 0;
    EXPECT_GT(highs, heard.size() / 5) << "noise plays";
    EXPECT_LT(highs, heard.size() * 4 / 5);

    // Attenuation 15 for all four voices, and the noise heard so far is dropped before silence is
    // checked.
    Psg({0x9f, 0xbf, 0xdf, 0xff});
    heard.clear();
    Ticks(100);
    for (int16_t s : heard)
        ASSERT_EQ(s, 0) << "every voice at attenuation 15";
    AudioChannel* channel = MIXER_LookupChannel("TANDY");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->enabled);
    // The 100 silent ticks above count too: 100 + 4900 = 5000 since the last write, and the
    // channel may sleep only after that.
    Ticks(4900);
    EXPECT_TRUE(channel->enabled) << "5000 ticks after the last write";
    Ticks(2);
    EXPECT_FALSE(channel->enabled);
    Psg({0x90});
    EXPECT_TRUE(channel->enabled) << "the next write wakes it";
}

TEST_F(TandySound, WhereTheModuleInstallsItself)
{
    struct Case {
        MachineKind kind;
        const char* tandy;
        bool installed;
        bool mirrors; // 1E0h and 1E4h
        const char* why;
    };
    const Case cases[] = {
        {MACHINE_VGA, "auto", false, false, "auto on VGA: nothing"},
        {MACHINE_VGA, "on", true, true, "on on VGA: with the mirrors"},
        {MACHINE_EGA, "true", true, true, "true on EGA"},
        {MACHINE_CGA, "off", false, false, "off"},
        {MACHINE_TANDY, "auto", true, false, "auto on the Tandy"},
        {MACHINE_PCJR, "on", true, false, "the PCjr"},
        {MACHINE_TANDY, "off", false, false, "off on the Tandy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Of the kinds listed, only EGA and VGA come with a second DMA controller; installing the
        // module has to take it away.
        const bool had_second = c.kind == MACHINE_EGA || c.kind == MACHINE_VGA;
        Build(c.kind, c.tandy);
        EXPECT_EQ(MIXER_LookupChannel("TANDY") != nullptr, c.installed);
        EXPECT_EQ(MIXER_LookupChannel("TANDYDAC") != nullptr, c.installed);
        // Guest memory is not rebuilt between cases, so the "off" rows that follow an installed
        // one also show that the byte goes back to 0.
        EXPECT_EQ(MEM_ReadByte(0x4d4), c.installed ? 0xff : 0x00);
        // The start values differ from the installed answer of C4h, 7 and 1, and the two 1s also
        // show that base and irq are cleared when there is no DAC.
        uint16_t base = 1;
        uint8_t irq = 1, dma = 0;
        EXPECT_EQ(TANDYSOUND_GetDacResources(base, irq, dma), c.installed);
        EXPECT_EQ(base, c.installed ? 0xc4 : 0);
        EXPECT_EQ(irq, c.installed ? 7 : 0);
        EXPECT_EQ(dma, c.installed ? 1 : 0);
        EXPECT_EQ(DMA_HasSecondController(), had_second && !c.installed);
        if (!c.installed)
            continue;
        IO_PortWriteByte(0xc6, 0x5a);
        EXPECT_EQ(IO_PortReadByte(0xc6), 0x5a) << "the DAC answers at C4h-C7h";
        // Brings the volume back to 0, so a write to 1E0h that reaches nothing can be told from
        // one that sets 10922.
        TANDYSOUND_ResetPsg(44100);
        IO_PortWriteByte(0x1e0, 0x90);
        EXPECT_EQ(tandy_psg.volumes[0], c.mirrors ? 10922 : 0) << "1E0h";
        IO_PortWriteByte(0x1e6, 0x33);
        EXPECT_EQ(IO_PortReadByte(0xc6), c.mirrors ? 0x33 : 0x5a) << "1E6h";
    }
}

TEST_F(TandySound, DacRegistersRateAndVolume)
{
    AudioChannel* channel = MIXER_LookupChannel("TANDYDAC");
    ASSERT_NE(channel, nullptr);
    IO_PortWriteByte(0xc4, 0x03);
    IO_PortWriteByte(0xc6, 223);
    IO_PortWriteByte(0xc7, 0xe0); // volume 7, divider bits 8-11 0
    // 3579545 / 223 = 16051.77, truncated.
    EXPECT_EQ(channel->rate_step, 16051u * MIXER_FRACTION_ONE / 44100);
    EXPECT_TRUE(channel->interpolate);
    EXPECT_FLOAT_EQ(channel->volume_left, 1.0f);
    EXPECT_FLOAT_EQ(channel->volume_right, 1.0f);
    EXPECT_EQ(IO_PortReadByte(0xc6), 223);
    EXPECT_EQ(IO_PortReadByte(0xc7), 0xe0);
    // Only C7h is written: bits 5-7 are the volume (3) and bits 0-3 the top of the divider (1),
    // while C6h still holds 223 = DFh. The rate is cut to whole hertz first: 3579545 / 479 gives
    // 7472.
    IO_PortWriteByte(0xc7, 0x61); // volume 3, divider 1DFh
    EXPECT_EQ(channel->rate_step, uint64_t(3579545 / 0x1df) * MIXER_FRACTION_ONE / 44100);
    EXPECT_FLOAT_EQ(channel->volume_left, 3.0f / 7.0f);
    EXPECT_EQ(IO_PortReadByte(0xc7), 0x61);
    // C7h goes first: with DFh still in C6h the divider is not 0, so volume 0 takes effect. The
    // second write makes the divider 0, and from then on volume 7 is ignored as well.
    IO_PortWriteByte(0xc7, 0x00);
    IO_PortWriteByte(0xc6, 0x00);
    EXPECT_FLOAT_EQ(channel->volume_left, 0.0f) << "volume 0 before the divider went 0";
    const uint64_t step = channel->rate_step;
    IO_PortWriteByte(0xc7, 0xe0);
    EXPECT_EQ(channel->rate_step, step) << "divider 0 changes nothing";
    EXPECT_FLOAT_EQ(channel->volume_left, 0.0f);

    IO_PortWriteByte(0xc4, 0xff);
    EXPECT_EQ(IO_PortReadByte(0xc4), 0x77) << "bits 3 and 7 read 0";
    testing::internal::CaptureStdout();
    EXPECT_EQ(IO_PortReadByte(0xc5), 0xff);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tandy DAC: Read from unknown C5\n");
}

// DAC rate at the mixer's, 44 frames per render: a 100-byte block is read as
// 44, 44 and 12 bytes, the last byte then holds, and IRQ 7 comes with the
// terminal count.
TEST_F(TandySound, DmaBlockPlaysAndEndsWithIrq7)
{
    uint8_t* ram = MEM_HostBase();
    for (int i = 0; i < 100; ++i)
        ram[0x2000 + i] = 0x90;
    // The last byte differs from the rest so that the held sample can be recognised, and 11h after
    // it would show up if the DAC read too far.
    ram[0x2000 + 99] = 0xf0;
    ram[0x2000 + 100] = 0x11; // past the block
    ProgramDmaChannel(1, 0x2000, 100);
    AudioChannel* channel = MIXER_LookupChannel("TANDYDAC");
    ASSERT_NE(channel, nullptr);
    IO_PortWriteByte(0xc6, 81); // 3579545 / 81 = 44191 Hz
    IO_PortWriteByte(0xc7, 0xe0);
    // Written last, since this starts playback: the DMA channel, the divider and the volume are
    // all in place by then.
    IO_PortWriteByte(0xc4, 0x0f); // play, DMA on
    EXPECT_TRUE(channel->enabled);
    Dma8237Channel* dma = DMA_ChannelAt(1);
    EXPECT_EQ(dma->listener, TANDYSOUND_DacTerminalCount);
    EXPECT_TRUE(dma->request);

    const uint64_t start = channel->frames_done;
    const uint32_t left_after[] = {100 - 44, 100 - 88};
    for (uint32_t left : left_after) {
        TANDYSOUND_RenderDac(44);
        // The 8237 counts bytes less one: with 56 bytes left the count is 55.
        EXPECT_EQ(uint32_t(dma->current_count + 1), left);
        EXPECT_FALSE(Irq7Requested());
    }
    TANDYSOUND_RenderDac(44);
    EXPECT_TRUE(dma->terminal_count);
    EXPECT_TRUE(Irq7Requested());
    EXPECT_TRUE(tandy_dac.transfer_ended);
    EXPECT_EQ(tandy_dac.last_sample, 0xf0);
    // Nothing is left to fetch, so this render consists of the held byte alone.
    TANDYSOUND_RenderDac(44);
    const uint64_t fed = channel->frames_done - start;
    // Four renders of 44 are 176 frames, of which the last 32 + 44 = 76 are held, so a tail of 60
    // lies well inside them.
    ASSERT_GE(fed, 170u);
    // (F0h - 80h) x 256 at volume 1: the held byte 99, for the 32 missing
    // frames of the third render and the whole fourth.
    const std::vector<RingValue> tail = RingValues(start + fed - 60, 60);
    for (const RingValue& v : tail)
        ASSERT_EQ(v.left, 0x70 * 256);
    // Skips the first 10 frames, where the interpolation may still be rising from silence, and
    // ends well before byte 99.
    const std::vector<RingValue> head = RingValues(start + 10, 60);
    for (const RingValue& v : head)
        ASSERT_EQ(v.left, 0x10 * 256);
}

TEST_F(TandySound, TeardownLetsGoOfDmaAndIrq)
{
    // A block of 4 bytes ends within one render of 44, which leaves IRQ 7 pending for the teardown
    // to withdraw.
    ProgramDmaChannel(1, 0x2000, 4);
    IO_PortWriteByte(0xc6, 81);
    IO_PortWriteByte(0xc4, 0x0f);
    TANDYSOUND_RenderDac(44);
    ASSERT_TRUE(Irq7Requested());
    Remove();
    // The DMA controller belongs to m_cpu and outlives the module, so a listener left behind would
    // be called for a module that is gone.
    Dma8237Channel* dma = DMA_ChannelAt(1);
    EXPECT_EQ(dma->listener, nullptr);
    EXPECT_FALSE(dma->request);
    EXPECT_FALSE(Irq7Requested());
    EXPECT_EQ(MIXER_LookupChannel("TANDY"), nullptr);
    EXPECT_EQ(IO_PortReadByte(0xc6), 0xff) << "ports gone";
}

} // namespace
