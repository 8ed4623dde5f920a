// The 8254 through ports 40h-43h while emulated time runs. Expected counts and
// output levels follow the Intel 8254 datasheet: a counter falls by one per
// input clock (1.193182 MHz; by two in mode 3), mode 0 raises its output at
// terminal count, mode 2 reloads every N clocks, mode 3 gives a square wave
// high for the first half of each period.
#include "machine/timer.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/pic.h"
#include "machine/pic_events.h"

namespace {

constexpr double CLOCKS_PER_MS = 1193.182;

class Timer : public ::testing::Test {
protected:
    void SetUp() override
    {
        IO_Initialize();
        reg_flags = 2; // IF clear: requests stay in the controller for the test to see
        cpu_cycles_per_tick = 10000;
        cpu_tick_cycles_left = cpu_cycles_per_tick;
        cpu_slice_cycles = 0;
        PIC_Startup(&section);
        TIMER_Startup(&section);
        irq0_times.clear();
    }
    void TearDown() override
    {
        TIMER_Teardown(&section);
        PIC_Teardown(&section);
        cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
        cpu_slice_cycles = 0;
    }

    // Runs emulated time forward as the main loop would, with a core that
    // executes exactly the cycles it is given, and records every IRQ 0 raise.
    void RunFor(double ms)
    {
        const double target = PIC_Now() + ms;
        for (;;) {
            NoteIrq0();
            const double left_ms = target - PIC_Now();
            const int64_t cycles = std::llround(left_ms * cpu_cycles_per_tick);
            if (cycles <= 0) {
                // Stop between slices, as after a core returned early: the
                // test's own port accesses then charge no I/O delay.
                cpu_tick_cycles_left += cpu_slice_cycles;
                cpu_slice_cycles = 0;
                break;
            }
            if (!PIC_RunDueEvents()) {
                PIC_AdvanceTick();
                continue;
            }
            NoteIrq0();
            cpu_slice_cycles -= static_cast<int32_t>(std::min<int64_t>(cycles, cpu_slice_cycles));
        }
    }

    void NoteIrq0()
    {
        // Looked at directly: a port read inside a slice would charge I/O
        // delay and move emulated time.
        if (PIC_GetRegisters(false).irr & 0x01) {
            irq0_times.push_back(PIC_Now());
            PIC_LowerIrq(0);
        }
    }

    static void WriteCount(uint32_t port, uint16_t count)
    {
        IO_PortWriteByte(port, count & 0xff);
        IO_PortWriteByte(port, count >> 8);
    }
    static uint16_t ReadCount(uint32_t port)
    {
        const uint8_t low = IO_PortReadByte(port);
        return static_cast<uint16_t>(low | IO_PortReadByte(port) << 8);
    }
    // Read-back status of one counter (command with D5 set: status only).
    static uint8_t Status(uint32_t counter)
    {
        IO_PortWriteByte(0x43, static_cast<uint8_t>(0xe0 | (2u << counter)));
        return IO_PortReadByte(0x40 + counter);
    }

    Section_prop section {"quarvo"};
    std::vector<double> irq0_times;
};

TEST_F(Timer, StartUpGivesTheBiosClockTick)
{
    EXPECT_EQ(Status(0), 0xb6);        // output high, LSB/MSB, mode 3, binary
    EXPECT_EQ(Status(1) & 0x7f, 0x14); // LSB only, mode 2
    EXPECT_EQ(Status(2), 0xb6);
    RunFor(1000.0);
    // 65536 clocks per interrupt: 18.2 per second.
    EXPECT_EQ(irq0_times.size(), 18u);
    EXPECT_NEAR(irq0_times.at(0), 54.9254, 0.001);
}

TEST_F(Timer, Counter0RateWithoutDrift)
{
    IO_PortWriteByte(0x43, 0x36); // counter 0, LSB then MSB, mode 3
    WriteCount(0x40, 11932);      // 100 Hz
    irq0_times.clear();
    const double start = PIC_Now();
    RunFor(2000.0);
    // 11932 clocks are 10.00015 ms: 199 interrupts in two seconds, the last
    // one 1990.03 ms after the write; a drifting timer would lose that.
    ASSERT_EQ(irq0_times.size(), 199u);
    EXPECT_NEAR(irq0_times.front() - start, 10.00015, 0.001);
    EXPECT_NEAR(irq0_times.back() - start, 199 * 10.00015, 0.002);
}

TEST_F(Timer, Mode0IsAOneShotRestartedByANewCount)
{
    IO_PortWriteByte(0x43, 0x30); // counter 0, LSB/MSB, mode 0
    EXPECT_EQ(Status(0) & 0xc0, 0x40) << "output low, null count after the control word";
    irq0_times.clear();
    const double start = PIC_Now();
    WriteCount(0x40, 1193); // terminal count after 0.99985 ms
    RunFor(0.5);
    EXPECT_EQ(Status(0) & 0xc0, 0x00) << "output low while counting";
    RunFor(9.5);
    EXPECT_EQ(Status(0) & 0xc0, 0x80) << "output high after terminal count";
    ASSERT_EQ(irq0_times.size(), 1u);
    EXPECT_NEAR(irq0_times[0] - start, 0.99985, 0.001);

    WriteCount(0x40, 2386);
    const double restart = PIC_Now();
    RunFor(10.0);
    ASSERT_EQ(irq0_times.size(), 2u);
    EXPECT_NEAR(irq0_times[1] - restart, 1.9997, 0.001);
}

TEST_F(Timer, CountAndOutputOverTime)
{
    struct Case {
        uint8_t control; // counter 0 with LSB/MSB access
        uint16_t count;
        uint16_t (*expected)(uint16_t count, double clocks);
        std::vector<double> times;
        bool (*output)(uint16_t count, double clocks);
        const char* why;
    };
    auto mode0 = [](uint16_t n, double clocks) {
        return static_cast<uint16_t>(static_cast<int64_t>(n - clocks) & 0xffff);
    };
    auto mode2
        = [](uint16_t n, double clocks) { return static_cast<uint16_t>(n - std::fmod(clocks, n)); };
    auto mode3 = [](uint16_t n, double clocks) {
        return static_cast<uint16_t>(n - 2 * std::fmod(clocks, n / 2.0));
    };
    auto out0 = [](uint16_t n, double clocks) { return clocks > n; };
    auto out2 = [](uint16_t, double) { return true; };
    auto out3 = [](uint16_t n, double clocks) { return std::fmod(clocks, n) < n / 2.0; };
    const Case cases[] = {
        {0x30, 5000, mode0, {0.3, 1.7, 3.9, 4.5}, out0, "mode 0 counts down, then wraps"},
        {0x34, 1000, mode2, {0.2, 0.5, 1.0, 2.9}, out2, "mode 2 reloads every N clocks"},
        {0x36, 1000, mode3, {0.2, 0.5, 1.0, 2.9}, out3, "mode 3: a square wave"},
        {0x3c, 1000, mode2, {0.3}, out2, "bits 1-3 = 6 is mode 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        IO_PortWriteByte(0x43, c.control);
        WriteCount(0x40, c.count);
        const double start = PIC_Now();
        for (double at : c.times) {
            SCOPED_TRACE(at);
            RunFor(at - (PIC_Now() - start));
            const double clocks = (PIC_Now() - start) * CLOCKS_PER_MS;
            const bool output = (Status(0) & 0x80) != 0;
            EXPECT_EQ(output, c.output(c.count, clocks));
            IO_PortWriteByte(0x43, 0x00); // latch counter 0
            const int diff = int(ReadCount(0x40)) - int(c.expected(c.count, clocks));
            EXPECT_LE(std::abs(diff), 2) << "clocks " << clocks;
        }
    }
}

TEST_F(Timer, LatchedCountHoldsUntilTheReadCompletes)
{
    IO_PortWriteByte(0x43, 0x34);
    WriteCount(0x40, 50000);
    RunFor(1.0);
    IO_PortWriteByte(0x43, 0x00); // counter latch command
    RunFor(5.0);
    const uint16_t latched = ReadCount(0x40);
    EXPECT_NEAR(latched, 50000 - 1193, 2);
    EXPECT_NEAR(ReadCount(0x40), 50000 - 6 * 1193, 3) << "the next pair samples afresh";

    // Without a latch command an LSB/MSB pair still reads one consistent value.
    const uint8_t low = IO_PortReadByte(0x40);
    RunFor(0.2); // 238 clocks: the low byte would have moved on
    const uint8_t high = IO_PortReadByte(0x40);
    EXPECT_NEAR(low | high << 8, 50000 - 6 * 1193, 3);
}

TEST_F(Timer, SingleByteAccessSamplesOnEveryRead)
{
    IO_PortWriteByte(0x43, 0x14); // counter 0, LSB only, mode 2
    IO_PortWriteByte(0x40, 200);
    RunFor(0.05); // 59.7 clocks
    const uint8_t first = IO_PortReadByte(0x40);
    RunFor(0.05);
    const uint8_t second = IO_PortReadByte(0x40);
    EXPECT_NEAR(first, 200 - 60, 1);
    EXPECT_NEAR(second, 200 - 119, 1);

    IO_PortWriteByte(0x43, 0x24); // MSB only: the count is the byte times 256
    IO_PortWriteByte(0x40, 0x10);
    RunFor(0.5);
    EXPECT_EQ(IO_PortReadByte(0x40), (0x1000 - 597) >> 8);
}

TEST_F(Timer, ReadBackCommand)
{
    IO_PortWriteByte(0x43, 0x34);
    EXPECT_EQ(Status(0), 0xf4) << "output high, null count, LSB/MSB, mode 2, binary";
    IO_PortWriteByte(0x43, 0x3e);
    EXPECT_EQ(Status(0), 0xf6) << "bits 1-3 = 7 reads back as mode 3";
    WriteCount(0x40, 40000);
    RunFor(2.0);

    IO_PortWriteByte(0x43, 0xc2); // latch count and status of counter 0
    RunFor(3.0);
    EXPECT_EQ(IO_PortReadByte(0x40) & 0x7f, 0x36) << "status first, null count now clear";
    EXPECT_NEAR(ReadCount(0x40), 40000 - 2 * 2 * 1193, 4) << "then the count of the command";

    // A second status latch while one is unread is ignored...
    IO_PortWriteByte(0x43, 0x34);
    IO_PortWriteByte(0x43, 0xe2);
    WriteCount(0x40, 1000); // null count ends
    IO_PortWriteByte(0x43, 0xe2);
    EXPECT_EQ(IO_PortReadByte(0x40), 0xf4);
    // ...and a new control word drops an unread one.
    IO_PortWriteByte(0x43, 0xe2);
    IO_PortWriteByte(0x43, 0x36);
    IO_PortWriteByte(0x43, 0xe2);
    EXPECT_EQ(IO_PortReadByte(0x40), 0xf6);
}

TEST_F(Timer, BcdCounting)
{
    IO_PortWriteByte(0x43, 0x35); // counter 0, LSB/MSB, mode 2, BCD
    WriteCount(0x40, 0x1234);     // 1234 decimal
    RunFor(0.5);                  // 596.6 clocks
    const uint16_t bcd = ReadCount(0x40);
    const int decimal
        = (bcd >> 12) * 1000 + ((bcd >> 8) & 15) * 100 + ((bcd >> 4) & 15) * 10 + (bcd & 15);
    EXPECT_NEAR(decimal, 1234 - 597, 1) << std::hex << bcd;

    // A count of 0 is the largest count, 9999 clocks in BCD.
    irq0_times.clear();
    IO_PortWriteByte(0x43, 0x35);
    WriteCount(0x40, 0);
    const double start = PIC_Now();
    RunFor(20.0);
    ASSERT_FALSE(irq0_times.empty());
    EXPECT_NEAR(irq0_times[0] - start, 9999 / CLOCKS_PER_MS, 0.001);
}

TEST_F(Timer, Mode2NewCountTakesEffectAtThePeriodEnd)
{
    IO_PortWriteByte(0x43, 0x34);
    WriteCount(0x40, 11932); // 10 ms
    const double start = PIC_Now();
    irq0_times.clear();
    RunFor(5.0);
    WriteCount(0x40, 5966); // 5 ms, from the next reload on
    RunFor(26.0);
    ASSERT_EQ(irq0_times.size(), 5u);
    const double expected[] = {10.00015, 15.0, 20.0, 25.0, 30.0};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(irq0_times[i] - start, expected[i], 0.002) << i;
}

TEST_F(Timer, Counter2GateFreezesAndRestarts)
{
    IO_PortWriteByte(0x43, 0xb6); // counter 2, LSB/MSB, mode 3
    WriteCount(0x42, 2000);
    TIMER_SetChannel2Gate(true);
    RunFor(0.3);
    TIMER_SetChannel2Gate(false);
    const uint16_t frozen = ReadCount(0x42);
    RunFor(0.4);
    EXPECT_EQ(ReadCount(0x42), frozen) << "no counting while the gate is low";
    TIMER_SetChannel2Gate(true); // the period starts again here
    RunFor(0.1);
    EXPECT_NEAR(ReadCount(0x42), 2000 - 2 * 119, 3);
    EXPECT_TRUE(TIMER_OutputLevel(2));
}

TEST_F(Timer, Counter2Mode1StartsOnTheGateEdge)
{
    IO_PortWriteByte(0x43, 0xb2); // counter 2, LSB/MSB, mode 1 (hardware one-shot)
    WriteCount(0x42, 3000);
    RunFor(1.0);
    const uint16_t before = ReadCount(0x42);
    RunFor(1.0);
    EXPECT_EQ(ReadCount(0x42), before) << "waits for the trigger";
    TIMER_SetChannel2Gate(true);
    RunFor(1.0);
    EXPECT_NEAR(ReadCount(0x42), 3000 - 1193, 2);
    RunFor(2.0); // past terminal count
    EXPECT_EQ(ReadCount(0x42), 0xffff);
}

TEST_F(Timer, ControlWordRaisesIrq0WhenTheOutputWasLow)
{
    struct Case {
        uint8_t first;  // control word that sets counter 0's output
        uint8_t second; // the control word that follows
        bool raised;
        const char* why;
    };
    const Case cases[] = {
        {0x30, 0x34, true, "mode 0 holds the output low; mode 2 starts high"},
        {0x34, 0x36, false, "output already high"},
        {0x30, 0x30, false, "mode 0 again keeps it low"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        IO_PortWriteByte(0x43, c.first);
        PIC_LowerIrq(0);
        IO_PortWriteByte(0x43, c.second);
        EXPECT_EQ((PIC_GetRegisters(false).irr & 1) != 0, c.raised);
        PIC_LowerIrq(0);
    }
}

TEST_F(Timer, Counter1IsReadOnlyAndPort43IsWriteOnly)
{
    IO_PortWriteByte(0x43, 0x74); // counter 1, LSB/MSB, mode 2
    IO_PortWriteByte(0x41, 0x34); // no write handler: lost
    IO_PortWriteByte(0x41, 0x12);
    EXPECT_EQ(Status(1) & 0x40, 0x40) << "still waiting for a count";
    EXPECT_EQ(IO_PortReadByte(0x43), 0xff);
}

} // namespace
