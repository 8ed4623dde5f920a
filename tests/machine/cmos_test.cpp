// The real-time clock and CMOS bytes through ports 70h/71h, with the host
// clock replaced by a fixed date and emulated time driven as the main loop
// drives it. Register meanings follow the Motorola MC146818A data sheet and
// the IBM PC AT Technical Reference's CMOS map.
#include "machine/cmos.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "bios/disk_bios.h"
#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/host_clock.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"

namespace {

class Cmos : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostLocalTime time;
        time.year = 2026;
        time.month = 12;
        time.day = 20;
        time.hour = 14;
        time.minute = 5;
        time.second = 9;
        time.weekday = 0; // Sunday
        clock.SetLocalTime(time);
        HOST_SetClock(&clock);

        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(16);
        reg_flags = 2; // IF clear: IRQ 8 stays requested for the test to see
        cpu_cycles_per_tick = 10000;
        cpu_tick_cycles_left = cpu_cycles_per_tick;
        cpu_slice_cycles = 0;
        PIC_Startup(&section);
        CMOS_Startup(&section);
    }
    void TearDown() override
    {
        section.RunShutdowns(true);
        for (auto& slot : biosdisk_slots)
            slot.reset();
        MEM_Shutdown();
        HOST_SetClock(nullptr);
        cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
        cpu_slice_cycles = 0;
    }

    static uint8_t Read(uint8_t index)
    {
        IO_PortWriteByte(0x70, index);
        return IO_PortReadByte(0x71);
    }
    static void Write(uint8_t index, uint8_t value)
    {
        IO_PortWriteByte(0x70, index);
        IO_PortWriteByte(0x71, value);
    }

    // Runs emulated time forward with a core that executes exactly the cycles
    // it is given; counts IRQ 8 raises, and reads register C after each one
    // when `acknowledge` is set, as an interrupt handler would.
    uint32_t RunFor(double ms, bool acknowledge = false)
    {
        uint32_t irqs = 0;
        const double target = PIC_Now() + ms;
        for (;;) {
            irqs += TakeIrq8(acknowledge);
            const int64_t cycles = std::llround((target - PIC_Now()) * cpu_cycles_per_tick);
            if (cycles <= 0) {
                cpu_tick_cycles_left += cpu_slice_cycles;
                cpu_slice_cycles = 0;
                return irqs;
            }
            if (!PIC_RunDueEvents()) {
                PIC_AdvanceTick();
                continue;
            }
            irqs += TakeIrq8(acknowledge);
            cpu_slice_cycles -= static_cast<int32_t>(std::min<int64_t>(cycles, cpu_slice_cycles));
        }
    }
    static uint32_t TakeIrq8(bool acknowledge)
    {
        if (!(PIC_GetRegisters(true).irr & 0x01))
            return 0;
        PIC_LowerIrq(8);
        if (acknowledge) {
            // Between slices, so the port access costs no emulated time.
            const int32_t slice = cpu_slice_cycles;
            Read(0x0C);
            cpu_slice_cycles = slice;
        }
        return 1;
    }

    ManualHostClock clock;
    Section_prop section {"quarvo"};
};

TEST_F(Cmos, StartUpValues)
{
    // The index is left at register 0Dh: data reads before any index write
    // give the valid-RAM byte.
    EXPECT_EQ(IO_PortReadByte(0x71), 0x80);
    EXPECT_EQ(IO_PortReadByte(0x70), 0xFF); // the index port cannot be read
    struct Case {
        uint8_t index;
        uint8_t value;
    };
    const Case cases[] = {
        {0x0B, 0x02}, // BCD, 24-hour, no interrupts
        {0x15, 0x80},
        {0x16, 0x02}, // 640 KB base memory
        {0x17, 0x00},
        {0x18, 0x3C},
        {0x30, 0x00},
        {0x31, 0x3C}, // 15360 KB above 1 MB
        {0x10, 0x00},
        {0x12, 0x00},
        {0x19, 0x00},
        {0x1A, 0x00}, // no disks
        {0x39, 0x00},
        {0x3A, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << int(c.index));
        EXPECT_EQ(Read(c.index), c.value);
    }
    RunFor(0.5); // past the update-in-progress part of the tick
    EXPECT_EQ(Read(0x0A), 0x26);
}

TEST_F(Cmos, ClockFollowsTheHostInBcdOrBinary)
{
    struct Case {
        uint8_t index;
        uint8_t bcd;
        uint8_t binary;
    };
    const Case cases[] = {
        {0x00, 0x09, 0x09},
        {0x02, 0x05, 0x05},
        {0x04, 0x14, 0x0E},
        {0x06, 0x01, 0x01},
        {0x07, 0x20, 0x14},
        {0x08, 0x12, 0x0C},
        {0x09, 0x26, 0x1A},
        {0x32, 0x20, 0x14},
    };
    for (const bool binary : {false, true}) {
        Write(0x0B, binary ? 0x06 : 0x02);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                << (binary ? "binary" : "BCD") << " register " << std::hex << int(c.index));
            EXPECT_EQ(Read(c.index), binary ? c.binary : c.bcd);
        }
    }

    // Writes to the clock do not stick; the next read asks the host again.
    Write(0x0B, 0x02);
    Write(0x00, 0x30);
    Write(0x02, 0x30);
    Write(0x04, 0x03);
    HostLocalTime later = clock.LocalTime();
    later.year = 1999;
    later.hour = 23;
    later.second = 59;
    later.weekday = 6;
    clock.SetLocalTime(later);
    EXPECT_EQ(Read(0x00), 0x59);
    EXPECT_EQ(Read(0x02), 0x05);
    EXPECT_EQ(Read(0x04), 0x23);
    EXPECT_EQ(Read(0x06), 0x07); // Saturday
    EXPECT_EQ(Read(0x09), 0x99);
    EXPECT_EQ(Read(0x32), 0x19);
}

TEST_F(Cmos, StoredRegistersKeepTheirWritableBits)
{
    struct Case {
        uint8_t index;
        uint8_t written;
        uint8_t read;
    };
    const Case cases[] = {
        {0x01, 0xFF, 0xFF},                     // alarm seconds: all bits
        {0x05, 0x9A, 0x9A},                     // alarm hours
        {0x0D, 0x7F, 0x00},                     // only the valid bit
        {0x0E, 0xFF, 0x7F},                     // diagnostic status
        {0x14, 0xC3, 0x43},                     // equipment byte
        {0x2D, 0x81, 0x01}, {0x3F, 0xA5, 0x25}, // last byte of the array
        {0x8E, 0x55, 0x55},                     // index bit 7 (NMI mask) selects register 0Eh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << std::hex << int(c.index));
        Write(c.index, c.written);
        EXPECT_EQ(Read(c.index & 0x3F), c.read);
    }
    // The BIOS stores its equipment byte without the mask.
    CMOS_StoreByte(0x14, 0xC3);
    EXPECT_EQ(Read(0x14), 0xC3);
}

TEST_F(Cmos, UpdateInProgressAtTheStartOfEachTick)
{
    Write(0x0A, 0xA6); // bit 7 is read-only
    RunFor(0.5);
    EXPECT_EQ(Read(0x0A), 0x26);
    RunFor(0.501); // a thousandth into the next tick
    EXPECT_EQ(Read(0x0A), 0xA6);
    RunFor(0.25);
    EXPECT_EQ(Read(0x0A), 0x26);
}

TEST_F(Cmos, PeriodicInterruptWaitsForRegisterC)
{
    Write(0x0B, 0x42); // periodic interrupt on, rate 6: 1024 Hz
    EXPECT_EQ(RunFor(100.0), 1u);
    EXPECT_EQ(Read(0x0C), 0xC0); // interrupt request and periodic flag
    EXPECT_EQ(Read(0x0C), 0x00); // reading clears it
    EXPECT_EQ(RunFor(100.0), 1u);
    Read(0x0C);
    EXPECT_EQ(RunFor(100.0), 1u);

    // Turning the interrupt off stops the events.
    Write(0x0B, 0x02);
    Read(0x0C);
    EXPECT_EQ(RunFor(100.0), 0u);
}

TEST_F(Cmos, PeriodicRates)
{
    struct Case {
        uint8_t rate;
        uint32_t per_second;
    };
    const Case cases[] = {
        {0x00, 512}, // rates 0-2 run as 7-9 instead of stopping
        {0x02, 128},
        {0x03, 8192},
        {0x06, 1024},
        {0x0F, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << int(c.rate));
        Write(0x0A, uint8_t(0x20 | c.rate));
        Read(0x0C);
        Write(0x0B, 0x42);
        const uint32_t irqs = RunFor(1000.0, true);
        EXPECT_GE(irqs + 1, c.per_second);
        EXPECT_LE(irqs, c.per_second + 1);
        Write(0x0B, 0x02);
    }
}

TEST_F(Cmos, PeriodicEventsFallOnWholePeriods)
{
    RunFor(0.3);
    Write(0x0B, 0x42); // 0.9765625 ms period
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        double waited = 0;
        while (RunFor(0.01, true) == 0 && waited < 5.0)
            waited += 0.01;
        times.push_back(PIC_Now());
    }
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(times[i], 0.9765625 * double(i + 1), 0.011);
    }
}

TEST_F(Cmos, RegisterCWithThePeriodicInterruptOff)
{
    RunFor(1001.0);
    EXPECT_EQ(Read(0x0C), 0x50); // periodic and update-ended flags
    EXPECT_EQ(Read(0x0C), 0x00);
    RunFor(1.0); // longer than the 0.977 ms period
    EXPECT_EQ(Read(0x0C), 0x40);
}

TEST_F(Cmos, DriveBytesDescribeTheBiosDiskSlots)
{
    biosdisk_slots[0] = std::make_shared<DiskImage>(std::tmpfile(), "a.img", 1440, false);
    biosdisk_slots[2] = std::make_shared<DiskImage>(std::tmpfile(), "c.img", 504000, true);
    biosdisk_slots[2]->ChangeGeometry(16, 1009, 63, 512); // 3F1h cylinders
    struct Case {
        uint8_t index;
        uint8_t value;
    };
    const Case first[] = {
        {0x10, 0x40}, // drive A: 1.44 MB (type 4), no drive B:
        {0x12, 0x0F}, {0x19, 0x2F}, {0x1A, 0x00}, {0x1B, 0xF1}, {0x1C, 0x03}, {0x1D, 0x10},
        {0x1E, 0xFF}, {0x1F, 0xFF}, {0x20, 0xC8}, // more than eight heads
        {0x21, 0xF1}, {0x22, 0x03}, {0x23, 0x3F}, {0x24, 0x00}, {0x26, 0x00}, {0x29, 0x00},
        {0x2C, 0x00}, // empty slot 3
    };
    for (const Case& c : first) {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << int(c.index));
        EXPECT_EQ(Read(c.index), c.value);
    }

    biosdisk_slots[1] = std::make_shared<DiskImage>(std::tmpfile(), "b.img", 720, false);
    biosdisk_slots[3] = std::make_shared<DiskImage>(std::tmpfile(), "d.img", 20000, true);
    biosdisk_slots[3]->ChangeGeometry(4, 615, 17, 512);
    const Case second[] = {
        {0x10, 0x43},
        {0x12, 0xFF},
        {0x1A, 0x2F},
        {0x24, 0x67},
        {0x25, 0x02},
        {0x26, 0x04},
        {0x27, 0xFF},
        {0x28, 0xFF},
        {0x29, 0xC0},
        {0x2A, 0x67},
        {0x2B, 0x02},
        {0x2C, 0x11},
    };
    for (const Case& c : second) {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << int(c.index));
        EXPECT_EQ(Read(c.index), c.value);
    }
}

TEST_F(Cmos, ClockSurvivesAChangeOfSettings)
{
    section.RunShutdowns(false); // what a change of settings while running does
    EXPECT_EQ(Read(0x0D), 0x80);
    section.RunShutdowns(true);
    EXPECT_EQ(IO_PortReadByte(0x71), 0xFF);
    PIC_Startup(&section);
    CMOS_Startup(&section);
}

} // namespace
