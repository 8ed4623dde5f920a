// The system BIOS on the DOS machine, through the real vectors: the clock as
// it starts from the host's local time, the serial waits bounded by their
// time-out, the claims on extended memory, the serial ports in the equipment
// word, and the reboot. Tick rates are the IBM BIOS's (1,193,182 / 65,536
// per second); UART registers those of the National 8250/16450 data sheet.
#include "bios/bios.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic_events.h"
#include "support/dos_machine.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;

namespace {

// The expected tick count can be worked out by hand: 15:09:26.535 is 54,566.535 s after midnight,
// and at 1,193,182 / 65,536 ticks a second that gives 993,466 = F28BAh, shown as high and low
// word. The last line is 28CCh - 28BAh = 18 ticks on, so the counter has to keep running after it
// was set. The date is checked in binary here (07EAh = 2026); the next test reads it in BCD.
TEST(Bios, StartsTheClockAndTheDateFromTheHostsLocalTime)
{
    HostLocalTime now;
    now.year = 2026;
    now.month = 3;
    now.day = 14;
    now.hour = 15;
    now.minute = 9;
    now.second = 26;
    now.millisecond = 535;
    DosMachine machine({}, now);
    ExpectLines(machine.Run("bios_clock"),
        {
            {"ticks 000F:28BA AL=00", "54,566,535 ms since midnight x 0.0182065 = 993,466"},
            {"date 07EA-03-0E day 06", "2026-03-14, a Saturday"},
            {"later 000F:28CC", "eighteen ticks of IRQ 0 later"},
        });
}

TEST(Bios, ReadsTheRealTimeClockInBcd)
{
    HostLocalTime now;
    now.year = 2026;
    now.month = 3;
    now.day = 14;
    now.hour = 15;
    now.minute = 9;
    now.second = 26;
    DosMachine machine({}, now);
    struct Row {
        uint16_t ax;
        const char* result;
        const char* why;
    };
    // In BCD each hexadecimal digit is a decimal one: 15:09 is CX=1509 and 26 seconds are DH=26h,
    // where a binary answer would give CX=0F09 and DH=1Ah. The last two rows show two ways of not
    // serving a call: B101h comes back with carry set, 0700h with carry clear and AX as it was.
    const Row rows[] = {
        {0x0200, "AX=0200 BX=0000 CX=1509 DX=2600 CF=0",
            "AH=02h: CH hours, CL minutes, DH seconds"},
        {0x0400, "AX=0400 BX=0000 CX=2026 DX=0314 CF=0", "AH=04h: century, year, month, day"},
        {0xB101, "AX=B101 BX=0000 CX=0000 DX=0000 CF=1", "AX=B101h: no PCI BIOS"},
        {0x0700, "AX=0700 BX=0000 CX=0000 DX=0000 CF=0",
            "AH=07h (alarm off): not there, nothing changes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto run = machine.Run("bios_calls", {row.ax, 0, 0, 0, 0, 0, 0x1A});
        ASSERT_EQ(run.Lines().size(), 1u);
        // The line goes on with the elapsed ticks, which depend on timing, so it is cut there and
        // just the registers and carry are compared.
        EXPECT_EQ(run.Lines()[0].substr(0, run.Lines()[0].find(" ticks")), row.result);
    }
}

// A UART at 3F8h whose status registers read what the test chose.
uint8_t line_status = 0;
uint8_t modem_status = 0;
// Bytes written to the data register, in order. The port handlers are plain functions without a
// context argument, so the test and the handlers share these three variables.
std::vector<uint8_t> sent;

// Offset 0 is the data register, 5 the line status and 6 the modem status. The data register gives
// 5Ah whether or not the line status announces a byte, so AL=5A in an answer shows that the BIOS
// went on to read it, and AL=00 that it gave up first.
uint64_t ReadUart(uint32_t port, uint32_t /*width*/)
{
    switch (port - 0x3F8) {
    case 0:
        return 0x5A; // a received byte
    case 5:
        return line_status;
    case 6:
        return modem_status;
    default:
        return 0x00;
    }
}

// The divisor latch is not modelled: a low divisor byte written to offset 0 is recorded like a
// character sent. The initialise row relies on this to see 115,200 / 9,600 = 12 = 0Ch.
void WriteUart(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    if (port == 0x3F8)
        sent.push_back(uint8_t(value));
}

struct Int14Row {
    uint16_t ax;
    uint16_t base;
    uint8_t line;
    uint8_t modem;
    const char* result; // the registers up to the tick count
    // Inclusive bounds on the timer ticks the call took. At 18.2 ticks a second a wait of one
    // second spans 18 or 19 of them, depending on where in a tick it starts.
    int ticks_min;
    int ticks_max;
    std::vector<uint8_t> sent; // data-register writes
    const char* why;
};

TEST(Bios, SerialServicesWaitNoLongerThanThePortsTimeOut)
{
    // AH selects the service and AL carries the character or the line settings; E3h has 111 in
    // bits 5-7, which is 9600 baud. The two time-outs differ in AH: the failed send gives 80h
    // alone, while the failed receive adds bit 7 to the line status, 60h + 80h = E0h. A received
    // byte masks the line status to its error bits, so 61h becomes 00h.
    const Int14Row rows[] = {
        {0x0141, 0x3F8, 0x60, 0x30, "AX=6041 BX=0000 CX=0000 DX=0000 CF=0", 0, 0, {0x41},
            "send: DSR, CTS and an empty transmitter; AH the line status"},
        {0x0141, 0x3F8, 0x60, 0x00, "AX=8041 BX=0000 CX=0000 DX=0000 CF=0", 18, 19, {},
            "send: no DSR or CTS ever; after 1 s (the default time-out) bit 7"},
        {0x0200, 0x3F8, 0x61, 0x20, "AX=005A BX=0000 CX=0000 DX=0000 CF=0", 0, 0, {},
            "receive: DSR and data ready; AH the error bits only"},
        {0x0200, 0x3F8, 0x60, 0x20, "AX=E000 BX=0000 CX=0000 DX=0000 CF=0", 18, 19, {},
            "receive: no data within the time-out"},
        {0x0300, 0x3F8, 0x60, 0xB0, "AX=60B0 BX=0000 CX=0000 DX=0000 CF=0", 0, 0, {},
            "status: line and modem status"},
        {0x00E3, 0x3F8, 0x60, 0xB0, "AX=60B0 BX=0000 CX=0000 DX=0000 CF=0", 0, 0, {0x0C},
            "initialise at 9600 baud: the divisor's low byte 0Ch in the data register"},
        {0x0141, 0x0000, 0x60, 0x30, "AX=0141 BX=0000 CX=0000 DX=0000 CF=0", 0, 0, {},
            "no port at 40h:00h: nothing happens"},
    };
    for (const Int14Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Both emulated serial ports are off so that the test's handlers are the ones answering at
        // 3F8h. The handlers are declared after the machine and are therefore destroyed before it.
        DosMachine machine({"serial.serial1=disabled", "serial.serial2=disabled"});
        IO_readHandler reader;
        IO_writeHandler writer;
        reader.Attach(0x3F8, ReadUart, IO_WIDTH_BYTE, 8);
        writer.Attach(0x3F8, WriteUart, IO_WIDTH_BYTE, 8);
        line_status = row.line;
        modem_status = row.modem;
        // The vector outlives the row, so bytes of the row before have to go before the program
        // runs.
        sent.clear();
        const auto run = machine.Run("bios_calls", {row.ax, 0, 0, 0, row.base, 0, 0x14});
        ASSERT_EQ(run.Lines().size(), 1u) << run.output;
        const std::string line = run.Lines()[0];
        EXPECT_EQ(line.substr(0, line.find(" ticks")), row.result);
        // The program prints the count in hexadecimal, so 18 ticks read as 12; hence base 16.
        const int ticks
            = int(std::strtol(line.substr(line.find("ticks ") + 6).c_str(), nullptr, 16));
        EXPECT_GE(ticks, row.ticks_min);
        EXPECT_LE(ticks, row.ticks_max);
        EXPECT_EQ(sent, row.sent);
    }
}

TEST(Bios, ExtendedMemoryIsHiddenWhileAManagerHoldsIt)
{
    struct Step {
        int claim; // +1 claim, -1 release, 0 neither
        const char* ax;
        const char* why;
    };
    // The steps build on each other on one machine. The number of holders runs 0, 1, 2, 1, 0, 0,
    // 1: the surplus release must stop at 0, since a count of -1 would leave the last claim
    // without effect. 3C00h is 15,360 KB.
    const Step steps[] = {
        {0, "AX=3C00", "15 MB above the first of 16, from the CMOS"},
        {+1, "AX=0000", "XMS took it"},
        {+1, "AX=0000", "EMS too"},
        {-1, "AX=0000", "one still holds it"},
        {-1, "AX=3C00", "both gave it back"},
        {-1, "AX=3C00", "a release too many counts nothing"},
        {+1, "AX=0000", "so one claim hides it again"},
    };
    DosMachine machine({"dos.xms=false", "dos.ems=false"}); // no manager holds it at start
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        if (step.claim != 0)
            BIOS_ClaimExtendedMemory(step.claim > 0);
        const auto run = machine.Run("bios_calls", {0x8800, 0, 0, 0, 0, 0, 0x15});
        ASSERT_EQ(run.Lines().size(), 1u);
        EXPECT_EQ(run.Lines()[0].substr(0, 7), step.ax);
    }
}

TEST(Bios, PublishedSerialPortsAreCountedInTheEquipmentWord)
{
    DosMachine machine;
    const uint16_t ports[4] = {0x3F8, 0x2F8, 0, 0};
    BIOS_PublishComPorts(ports);
    const auto run = machine.Run("bios_calls", {0, 0, 0, 0, 0, 0, 0x11});
    // 5426h is 4000h for one printer port, 1000h for the game port, 0400h for a count of two in
    // bits 9-11, and 26h in the low byte, which is compared with the CMOS copy below.
    ASSERT_EQ(run.Lines().size(), 1u);
    // Bit 14: one printer port, 378h, where the Disney sound source answers.
    EXPECT_EQ(run.Lines()[0].substr(0, 7), "AX=5426") << "two ports in bits 9-11";
    EXPECT_EQ(MEM_ReadWord(0x400), 0x3F8);
    EXPECT_EQ(MEM_ReadWord(0x402), 0x2F8);
    // Port 70h selects the CMOS register that the next read of port 71h returns, so the write has
    // to come first.
    IO_PortWriteByte(0x70, 0x14);
    EXPECT_EQ(IO_PortReadByte(0x71), 0x26) << "CMOS 14h keeps the equipment word's low byte";
}

TEST(Bios, RebootSaysSoWaitsThreeSecondsAndEndsTheRun)
{
    DosMachine machine;
    const double start = PIC_Now();
    testing::internal::CaptureStdout();
    // No exit leaves -1 here, so a reboot call that simply returns fails the check for 1. The quit
    // arrives as an exception thrown out of Run, which is why the captured output is fetched after
    // the catch block.
    int code = -1;
    try {
        machine.Run("bios_calls", {0, 0, 0, 0, 0, 0, 0x19});
    } catch (const QuitRequest& quit) {
        code = quit.code;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1) << "the quit request of the front end's quit keys";
    EXPECT_NE(log.find("Reboot requested, quitting now."), std::string::npos) << log;
    EXPECT_GE(PIC_Now() - start, 3000.0) << "three seconds of emulated time first";
    EXPECT_LT(PIC_Now() - start, 3100.0);
}

} // namespace
