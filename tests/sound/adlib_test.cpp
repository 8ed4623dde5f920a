// The FM chip module through its ports on emulated time: the port layouts
// and what reads return, the two timers as the AdLib detection sees them,
// the two-OPL2 rewriting, the Adlib Gold control registers, the "FM"
// channel's idle switch-off, the rate floor and a tone reaching the mixer.
#include "sound/adlib.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "sound/qvopl.h"
#include "support/sound_machine.h"

namespace {

constexpr uint32_t SB_BASE = 0x220;
constexpr int32_t CYCLES_PER_TICK = 100000;

std::vector<int16_t> heard_left;
std::vector<int16_t> heard_right;

void Hear(uint32_t /*rate*/, uint32_t count, const int16_t* frames)
{
    for (uint32_t i = 0; i < count; ++i) {
        heard_left.push_back(frames[2 * i]);
        heard_right.push_back(frames[2 * i + 1]);
    }
}

std::unique_ptr<Section_prop> SbSection(
    int32_t rate = 44100, const char* emulation = "default", bool sbmixer = true)
{
    auto section = std::make_unique<Section_prop>("sblaster");
    section->DefineHex("sbbase", CHANGE_WHEN_IDLE, SB_BASE);
    section->DefineBool("sbmixer", CHANGE_WHEN_IDLE, sbmixer);
    section->DefineString("oplemu", CHANGE_WHEN_IDLE, emulation);
    section->DefineInt("oplrate", CHANGE_WHEN_IDLE, rate);
    return section;
}

class AdlibModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        heard_left.clear();
        heard_right.clear();
    }
    void TearDown() override { ADLIB_Teardown(nullptr); }

    void Start(FmChipMode mode, int32_t rate = 44100, bool sbmixer = true)
    {
        m_section = SbSection(rate, "default", sbmixer);
        ADLIB_Startup(m_section.get(), mode);
        ASSERT_NE(adlib_module, nullptr);
    }
    // Register write through an address port and the data port after it.
    static void Write(uint8_t reg, uint8_t value, uint32_t address_port = 0x388)
    {
        IO_PortWriteByte(address_port, reg);
        IO_PortWriteByte(address_port + 1, value);
    }
    static uint8_t Read(uint32_t port = 0x388) { return IO_PortReadByte(port); }
    // Emulated time moves on by ms, across ticks as the main loop moves it.
    static void Wait(double ms)
    {
        const double target = PIC_Now() + ms;
        while (double(pic_elapsed_ticks + 1) <= target)
            PIC_AdvanceTick();
        const double fraction = target - double(pic_elapsed_ticks);
        cpu_tick_cycles_left = CYCLES_PER_TICK - int32_t(std::lround(fraction * CYCLES_PER_TICK));
        cpu_slice_cycles = 0;
    }
    static void Ticks(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            PIC_AdvanceTick();
    }
    static QVOPL::FmChip& Chip()
    {
        return static_cast<QVOPL::Handler*>(adlib_module->engine)->chip;
    }

    SoundMachine m_sound {{.cycles_per_tick = CYCLES_PER_TICK}};
    std::unique_ptr<Section_prop> m_section;
};

TEST_F(AdlibModule, PortsReadByLayout)
{
    struct Case {
        FmChipMode mode;
        uint32_t port;
        uint8_t value;
        const char* why;
    };
    const Case cases[] = {
        {FMCHIP_OPL2, 0x388, 0x06, "OPL2 status without a timer expired: bits 1 and 2 set"},
        {FMCHIP_OPL2, 0x389, 0xff, "data port"},
        {FMCHIP_OPL2, 0x38a, 0xff, "the OPL2 has no second bank"},
        {FMCHIP_OPL2, 0x38b, 0xff, "the OPL2 has no second bank"},
        {FMCHIP_OPL2, SB_BASE + 8, 0x06, "the card's own status port"},
        {FMCHIP_OPL2, SB_BASE, 0xff,
            "the base ports are not the OPL2's (its status would read 06h)"},
        {FMCHIP_OPL3, 0x388, 0x00, "OPL3 status: bits 1 and 2 clear"},
        {FMCHIP_OPL3, 0x38a, 0xff, "bank 1 address port"},
        {FMCHIP_OPL3, SB_BASE, 0x00, "bank 0 on the base ports"},
        {FMCHIP_OPL3, SB_BASE + 2, 0xff, "bank 1 on the base ports"},
        {FMCHIP_DUAL_OPL2, 0x38a, 0x06, "the second chip's status"},
        {FMCHIP_DUAL_OPL2, SB_BASE + 2, 0x06, "the second chip's status on the base ports"},
        {FMCHIP_DUAL_OPL2, SB_BASE + 3, 0xff, "data port"},
        {FMCHIP_OPL3_GOLD, 0x38a, 0xff, "Gold control off: bank 1 as on the OPL3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.mode);
        EXPECT_EQ(Read(c.port), c.value);
        ADLIB_Teardown(nullptr);
    }
}

TEST_F(AdlibModule, DataWriteStoresTheSelectedRegister)
{
    Start(FMCHIP_OPL2);
    Write(0x21, 0x01);
    EXPECT_EQ(adlib_module->register_copy[0x21], 0x01);
    const uint8_t slot = QVOPL::operator_by_register[0x01]; // channel 1's modulator
    EXPECT_EQ(Chip().channels[slot >> 1].op[slot & 1].multiplier, Chip().pitch_multiplier_steps[1]);
    // Through the bank 1 address port of an OPL2 the engine is reached in
    // bank 0: the OPL2 layout keeps 8 bits of the index.
    Write(0x22, 0x03, 0x38a);
    EXPECT_EQ(adlib_module->register_copy[0x22], 0x03);
    EXPECT_EQ(adlib_module->register_copy[0x122], 0x00);
}

// The AdLib detection: reset both flags, start timer 1 at FFh (80 us), wait,
// expect bits 7 and 6; the OPL3 reads without bits 1 and 2.
TEST_F(AdlibModule, DetectionTimerSequence)
{
    struct Case {
        FmChipMode mode;
        uint32_t status_port;
        uint8_t clear;
        uint8_t expired;
    };
    const Case cases[] = {
        {FMCHIP_OPL2, 0x388, 0x06, 0xc6},
        {FMCHIP_DUAL_OPL2, 0x388, 0x06, 0xc6},
        {FMCHIP_OPL3, 0x388, 0x00, 0xc0},
        {FMCHIP_OPL3_GOLD, 0x388, 0x00, 0xc0},
        {FMCHIP_OPL3, SB_BASE + 8, 0x00, 0xc0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " port " << c.status_port);
        Start(c.mode);
        Write(0x04, 0x60);
        Write(0x04, 0x80);
        EXPECT_EQ(Read(c.status_port) & 0xe0, 0x00);
        Write(0x02, 0xff);
        Write(0x04, 0x21); // timer 2 masked, timer 1 started
        Wait(0.079);
        EXPECT_EQ(Read(c.status_port), c.clear) << "before the 80 us have passed";
        Wait(0.002);
        EXPECT_EQ(Read(c.status_port), c.expired);
        EXPECT_EQ(Read(c.status_port), c.expired) << "the flag stays until reset";
        Write(0x04, 0x60);
        Write(0x04, 0x80);
        EXPECT_EQ(Read(c.status_port), c.clear);
        ADLIB_Teardown(nullptr);
    }
}

// Near the end of a CPU slice port reads are not charged their delay; the
// detection's status reads still take their time on the chip's clock, 1/1024
// ms each. (Here no read is charged: the tests run no slice.)
TEST_F(AdlibModule, StatusReadsTakeTimeAtTheEndOfASlice)
{
    struct Case {
        uint32_t reads;
        uint8_t status;
    };
    const Case cases[] = {{60, 0x00}, {81, 0x00}, {82, 0xc0}, {100, 0xc0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reads << " reads");
        Start(FMCHIP_OPL3);
        cpu_slice_cycles = 200; // under three read delays of 97 cycles
        cpu_tick_cycles_left = 300;
        const double start = PIC_Now();
        Write(0x04, 0x80);
        Write(0x02, 0xff);
        Write(0x04, 0x21);
        for (uint32_t i = 0; i < c.reads; ++i)
            Read();
        EXPECT_EQ(Read(), c.status);
        EXPECT_EQ(PIC_Now(), start) << "emulated time did not move";
        ADLIB_Teardown(nullptr);
    }
}

TEST_F(AdlibModule, TimerPeriodsFromReload)
{
    struct Case {
        uint8_t reload_reg;
        uint8_t reload;
        uint8_t control;
        double period_ms;
        uint8_t status;
    };
    const Case cases[] = {
        {0x02, 0x00, 0x01, 20.48, 0xc0}, // 256 x 80 us
        {0x03, 0x00, 0x02, 81.92, 0xa0}, // 256 x 320 us
        {0x03, 0xfe, 0x02, 0.64, 0xa0},  // 2 x 320 us
        {0x02, 0x80, 0x01, 10.24, 0xc0}, // 128 x 80 us
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period_ms);
        Start(FMCHIP_OPL3);
        Write(c.reload_reg, c.reload);
        Write(0x04, c.control);
        Wait(c.period_ms - 0.005);
        EXPECT_EQ(Read(), 0x00);
        Wait(0.01);
        EXPECT_EQ(Read(), c.status);
        // The reset moves the next overflow to the next period boundary.
        Write(0x04, 0x80);
        EXPECT_EQ(Read(), 0x00);
        Wait(c.period_ms - 0.01);
        EXPECT_EQ(Read(), 0x00);
        Wait(0.01);
        EXPECT_EQ(Read(), c.status) << "expires again one period on";
        ADLIB_Teardown(nullptr);
    }
}

TEST_F(AdlibModule, TimerControlBits)
{
    Start(FMCHIP_OPL2);
    Write(0x02, 0xff);
    Write(0x03, 0xff);

    // Bit 6 clears timer 1's flag and keeps it clear while set.
    Write(0x04, 0x01);
    Wait(0.1);
    EXPECT_EQ(Read(), 0xc6);
    Write(0x04, 0x41);
    EXPECT_EQ(Read(), 0x06);
    Wait(1.0);
    EXPECT_EQ(Read(), 0x06) << "masked";
    Write(0x04, 0x01);
    EXPECT_EQ(Read(), 0xc6) << "unmasked, the running timer is past its period";

    // With bit 7 the other bits are not acted on: no start, no mask.
    Write(0x04, 0x00); // both stop
    Write(0x04, 0x80);
    Write(0x04, 0xe2);
    Wait(1.0);
    EXPECT_EQ(Read(), 0x06) << "timer 2 did not start";
    // A stopped timer keeps its flag; starting a running one restarts nothing.
    Write(0x04, 0x02);
    Wait(0.4);
    EXPECT_EQ(Read(), 0xa6);
    Write(0x04, 0x00);
    EXPECT_EQ(Read(), 0xa6) << "stopping keeps the flag";
}

// Two OPL2s on one OPL3 engine: the first chip left, the second right.
TEST_F(AdlibModule, DualOpl2Rewrites)
{
    struct Case {
        uint32_t address_port;
        uint8_t reg;
        uint8_t value;
        int32_t first;  // what reaches bank 0 (-1: nothing)
        int32_t second; // what reaches bank 1
        const char* why;
    };
    const Case cases[] = {
        {SB_BASE, 0xc3, 0x0f, 0x5f, -1, "first chip: panned left"},
        {SB_BASE + 2, 0xc3, 0x0f, -1, 0xaf, "second chip: panned right"},
        {0x388, 0xc3, 0x0f, 0x5f, 0xaf, "389h reaches both"},
        {SB_BASE + 8, 0xc8, 0x31, 0x51, 0xa1, "base+9 reaches both; old panning bits dropped"},
        {0x388, 0xe0, 0x07, 0x03, 0x03, "OPL2 waveforms only"},
        {0x388, 0xf5, 0xff, 0x03, 0x03, "every E0h-FFh register"},
        {SB_BASE, 0x40, 0x3f, 0x3f, -1, "other registers unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Start(FMCHIP_DUAL_OPL2);
        Write(c.reg, c.value, c.address_port);
        const uint8_t* copy = adlib_module->register_copy;
        EXPECT_EQ(copy[c.reg], c.first < 0 ? 0 : c.first);
        EXPECT_EQ(copy[0x100 + c.reg], c.second < 0 ? 0 : c.second);
        ADLIB_Teardown(nullptr);
    }

    Start(FMCHIP_DUAL_OPL2);
    EXPECT_EQ(adlib_module->register_copy[0x105], 0x01);
    EXPECT_EQ(Chip().opl3_mode, 0xff);
    for (uint32_t port : {0x388u, SB_BASE, SB_BASE + 2, SB_BASE + 8}) {
        SCOPED_TRACE(testing::Message() << "register 05h through " << std::hex << port);
        Write(0x05, 0x00, port);
        EXPECT_EQ(Chip().opl3_mode, 0xff) << "the engine stays in OPL3 mode";
        EXPECT_EQ(adlib_module->register_copy[0x05], 0x00);
        EXPECT_EQ(adlib_module->register_copy[0x105], 0x01);
    }
    // The chip after the write goes on normally.
    Write(0x20, 0x21, 0x388);
    EXPECT_EQ(adlib_module->register_copy[0x20], 0x21);
    EXPECT_EQ(adlib_module->register_copy[0x120], 0x21);
}

TEST_F(AdlibModule, DualOpl2TimersPerChip)
{
    Start(FMCHIP_DUAL_OPL2);
    Write(0x02, 0xff, SB_BASE + 2);
    Write(0x04, 0x01, SB_BASE + 2);
    Wait(0.1);
    EXPECT_EQ(Read(0x388), 0x06) << "the first chip's timers did not run";
    EXPECT_EQ(Read(0x38a), 0xc6);
    EXPECT_EQ(Read(SB_BASE + 2), 0xc6);
    Write(0x04, 0x80, 0x388); // both chips' flags
    EXPECT_EQ(Read(0x38a), 0x06);
    EXPECT_EQ(adlib_module->register_copy[0x104], 0x00) << "timer registers stay in the module";
}

TEST_F(AdlibModule, GoldControl)
{
    for (bool sbmixer : {true, false}) {
        SCOPED_TRACE(sbmixer ? "sbmixer on" : "sbmixer off");
        Start(FMCHIP_OPL3_GOLD, 44100, sbmixer);
        AudioChannel* fm = adlib_module->channel;
        IO_PortWriteByte(0x38a, 0xff);
        EXPECT_EQ(Read(0x38a), 0x00);
        struct GoldRead {
            uint8_t index;
            uint8_t value;
        };
        IO_PortWriteByte(0x38a, 0x09);
        IO_PortWriteByte(0x38b, 0x10);
        IO_PortWriteByte(0x38a, 0x0a);
        IO_PortWriteByte(0x38b, 0xff);
        EXPECT_FLOAT_EQ(fm->volume_left, sbmixer ? 16.0f / 31.0f : 1.0f);
        EXPECT_FLOAT_EQ(fm->volume_right, 1.0f);
        const GoldRead reads[]
            = {{0x00, 0x70}, {0x09, 0x10}, {0x0a, 0xff}, {0x15, 0x71}, {0x33, 0xff}};
        for (const auto& r : reads) {
            IO_PortWriteByte(0x38a, r.index);
            EXPECT_EQ(IO_PortReadByte(0x38b), r.value) << "index " << int(r.index);
        }
        IO_PortWriteByte(0x38a, 0x33);
        IO_PortWriteByte(0x38b, 0x12); // an unlisted index ignores writes
        EXPECT_EQ(IO_PortReadByte(0x38b), 0xff);
        EXPECT_EQ(adlib_module->register_copy[0x133], 0x00);

        IO_PortWriteByte(0x38a, 0xfe);
        EXPECT_EQ(IO_PortReadByte(0x38a), 0xff);
        EXPECT_EQ(IO_PortReadByte(0x38b), 0xff);
        Write(0x20, 0x01, 0x38a);
        EXPECT_EQ(adlib_module->register_copy[0x020], 0x01) << "bank 1 needs OPL3 mode";
        EXPECT_EQ(adlib_module->register_copy[0x120], 0x00);
        Write(0x05, 0x01, 0x38a);
        Write(0x20, 0x01, 0x38a);
        EXPECT_EQ(adlib_module->register_copy[0x120], 0x01);
        ADLIB_Teardown(nullptr);
    }
}

// The channel sleeps after more than 30 s without a port write, unless a
// key is held in either bank; the next write wakes it.
TEST_F(AdlibModule, IdleChannelSwitchesOff)
{
    struct Case {
        uint8_t reg;
        uint8_t value;
        bool stays_on;
    };
    const Case cases[] = {
        {0xa0, 0x44, false},
        {0xb0, 0x20, true},
        {0xb8, 0x31, true},
        {0xb0, 0x1f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "register " << std::hex << int(c.reg) << " = " << int(c.value));
        Start(FMCHIP_OPL3);
        AudioChannel* fm = adlib_module->channel;
        EXPECT_FALSE(fm->enabled) << "off until the first write";
        Write(c.reg, c.value);
        EXPECT_TRUE(fm->enabled);
        Ticks(30000);
        EXPECT_TRUE(fm->enabled) << "30 s are not more than 30 s";
        Ticks(2);
        EXPECT_EQ(fm->enabled, c.stays_on);
        Ticks(30000);
        EXPECT_EQ(fm->enabled, c.stays_on);
        Write(0x20, 0x00);
        EXPECT_TRUE(fm->enabled);
        ADLIB_Teardown(nullptr);
    }
    // A held note in the second bank counts too.
    Start(FMCHIP_OPL3);
    Write(0x05, 0x01, 0x38a);
    Write(0xb2, 0x20, 0x38a);
    Ticks(30005);
    EXPECT_TRUE(adlib_module->channel->enabled);
}

TEST_F(AdlibModule, RateFloorAndOneRenderAtMost512Frames)
{
    struct Case {
        int32_t oplrate;
        uint64_t channel_rate;
    };
    const Case cases[] = {{4000, 8000}, {8000, 8000}, {22050, 22050}, {44100, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "oplrate " << c.oplrate);
        Start(FMCHIP_OPL3, c.oplrate);
        AudioChannel* fm = adlib_module->channel;
        EXPECT_EQ(fm->rate_step, (c.channel_rate << MIXER_FRACTION_BITS) / mixer_state.rate);
        EXPECT_EQ(Chip().lfo_increment, uint32_t(4096.0 * QVOPL::CHIP_RATE / c.channel_rate + 0.5))
            << "the engine runs at the channel's rate";
        ADLIB_Teardown(nullptr);
    }

    // The engine's LFO counts the samples it rendered: each adds the
    // increment, and every 2^20 is one vibrato step.
    Start(FMCHIP_OPL2, 44100);
    AudioChannel* fm = adlib_module->channel;
    Write(0x20, 0x00);
    const auto rendered = [] {
        const QVOPL::FmChip& chip = Chip();
        return ((uint64_t(chip.vibrato_index) << 20) + chip.lfo_counter) / chip.lfo_increment;
    };
    const uint64_t before = rendered();
    fm->frames_needed = fm->frames_done + 600;
    ADLIB_RenderChannel(600);
    EXPECT_EQ(rendered() - before, 512u);
    ADLIB_RenderChannel(88);
    EXPECT_EQ(rendered() - before, 600u);
}

// An additive channel whose modulator is silent sounds the carrier alone:
// a 440 Hz sine at full level, 4072 x gain 2.0 at the mixer.
TEST_F(AdlibModule, ToneReachesTheMixer)
{
    for (FmChipMode mode : {FMCHIP_OPL2, FMCHIP_OPL3}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        heard_left.clear();
        heard_right.clear();
        Start(mode, 44100);
        MIXER_SetCaptureSink(Hear);
        capture_active_flags.store(CAPTURE_WAVE);
        if (mode == FMCHIP_OPL3) {
            Write(0x05, 0x01, 0x38a);
            Write(0xc0, 0x11); // left only, additive
        } else {
            Write(0xc0, 0x01);
        }
        Write(0x20, 0x01); // modulator: multiplier 1, silent
        Write(0x40, 0x3f);
        Write(0x23, 0x21); // carrier: sustained, multiplier 1
        Write(0x43, 0x00);
        Write(0x63, 0xf0);
        Write(0x83, 0x00);
        Write(0xa0, 0x44);
        Write(0xb0, 0x32); // key on, block 4, F-number 244h
        Ticks(1000);
        capture_active_flags.store(0);
        MIXER_SetCaptureSink(nullptr);
        ASSERT_GT(heard_left.size(), 40000u);
        const size_t from = 4410; // past the attack
        int32_t peak = 0;
        int32_t crossings = 0;
        for (size_t i = from; i < heard_left.size(); ++i) {
            peak = std::max(peak, std::abs(int32_t(heard_left[i])));
            if (heard_left[i - 1] < 0 && heard_left[i] >= 0)
                ++crossings;
        }
        EXPECT_NEAR(peak, 8144, 20);
        const double seconds = double(heard_left.size() - from) / 44100.0;
        EXPECT_NEAR(crossings / seconds, 440.0, 1.5);
        const int32_t right_peak = *std::max_element(heard_right.begin(), heard_right.end());
        if (mode == FMCHIP_OPL3)
            EXPECT_EQ(right_peak, 0) << "left only";
        else
            EXPECT_EQ(right_peak, *std::max_element(heard_left.begin(), heard_left.end()));
        ADLIB_Teardown(nullptr);
    }
}

} // namespace
