// The VCPI server and its virtual-8086 monitor through a client's own path:
// VCPITEST.COM in the real program, headless, against a golden file (the
// shell goes on under the monitor afterwards); on the DOS machine, IRQ 5
// raised while the monitor is halted reaches the client's real-mode int 0Dh
// handler, a port outside the I/O bitmap receives its byte, and an
// instruction the monitor does not carry out ends the run naming it; the
// server's tables in the control area, byte by byte.
#include "dos/vcpi.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "dos/ems.h"
#include "machine/callbacks.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

std::vector<uint32_t> port_1234_writes;

void RecordPort1234(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    port_1234_writes.push_back(value);
}

// The line goes up at the first event and down at the second.
void DriveIrq5(uintptr_t raise)
{
    if (raise)
        PIC_RaiseIrq(5);
    else
        PIC_LowerIrq(5);
}

} // namespace

TEST(Vcpi, ClientSwitchesModesAndUsesTheMonitor)
{
    TempFolder home;
    home.Write("VCPITEST.COM", dos_machine::DosMachine::ReadProgramText("vcpitest"));
    const ChildResult run = RunQuarvoHeadless(
        home.Path(), {"mount c " + home.Path(), "c:", "vcpitest > OUT.TXT", "mem > MEM.TXT"});
    EXPECT_EQ(ReadWholeFile(home.File("OUT.TXT")),
        ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/dos/golden/vcpitest.txt"));
    EXPECT_NE(
        ReadWholeFile(home.File("MEM.TXT")).find("Kb free expanded memory"), std::string::npos)
        << "the shell goes on in virtual-8086 mode";
    EXPECT_EQ(run.out.find("VCPI: Could not"), std::string::npos) << run.out;
}

TEST(Vcpi, InterruptWhileTheMonitorIsHaltedReachesTheRealModeHandler)
{
    using dos_machine::ExpectLines;
    dos_machine::DosMachine machine;
    IO_writeHandler port;
    port.Attach(0x1234, RecordPort1234, IO_WIDTH_BYTE, 1);
    port_1234_writes.clear();
    // Well after the client has reached virtual-8086 mode and halted, between
    // two timer ticks.
    PIC_ScheduleEvent(DriveIrq5, 30.5f, 1);
    PIC_ScheduleEvent(DriveIrq5, 30.9f, 0);
    ExpectLines(machine.Run("v86halt"),
        {
            {"DE01 AH=00", "the interface"},
            {"v86", "back in virtual-8086 mode, printing through port E9h"},
            {"IRQ 5 handled, resumed after HLT", "vector 0Dh without an error code is reflected"},
        });
    EXPECT_EQ(port_1234_writes, std::vector<uint32_t> {0x5A}) << "OUT DX,AL through the monitor";
}

TEST(Vcpi, InstructionTheMonitorDoesNotCarryOutEndsTheRun)
{
    dos_machine::DosMachine machine;
    try {
        machine.Run("v86halt", {1});
        ADD_FAILURE() << "CLTS in virtual-8086 mode went on";
    } catch (const FatalError& error) {
        EXPECT_EQ(
            error.Text().find("Unhandled opcode 0x0f 6 caused a protection fault! (CS:IP "), 0u)
            << error.Text();
    }
}

TEST(Vcpi, ControlAreaHoldsTheServersTables)
{
    dos_machine::DosMachine machine;
    ASSERT_TRUE(vcpi_active);
    const uint32_t a = vcpi_area_base;
    EXPECT_EQ(a, uint32_t(ems_handle_records[0].chain) * 4096) << "the system handle's memory";
    uintptr_t monitor = 0;
    for (uintptr_t slot = 1; slot < CALLBACK_SLOT_COUNT; ++slot)
        if (CALLBACK_GetName(slot) && std::string(CALLBACK_GetName(slot)) == "V86 Monitor")
            monitor = slot;
    ASSERT_NE(monitor, 0u);
    // A byte-granular descriptor (Intel SDM vol. 3, 3.4.5).
    auto descriptor = [](uint32_t base, uint32_t limit, uint8_t access) {
        return std::vector<uint8_t> {uint8_t(limit), uint8_t(limit >> 8), uint8_t(base),
            uint8_t(base >> 8), uint8_t(base >> 16), access, uint8_t((limit >> 16) & 0x0F),
            uint8_t(base >> 24)};
    };
    struct Row {
        uint32_t offset;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const Row rows[] = {
        {0x0000, std::vector<uint8_t>(8, 0), "GDT: the null selector"},
        {0x0008, descriptor(a + 0x1000, 0x00FF, 0x82), "GDT 08h: the LDT"},
        {0x0010, descriptor(a + 0x3000, 0x0268, 0x89), "GDT 10h: an available 32-bit TSS"},
        {0x1008, descriptor(a, 0xFFFF, 0x9A), "LDT 0Ch: the monitor's 16-bit code"},
        {0x1010, descriptor(a, 0xFFFF, 0x92), "LDT 14h: the monitor's data and stack"},
        {0x2000, {0x00, 0x28, 0x0C, 0x00, 0x00, 0xEE, 0x00, 0x00}, "gate 0: stub 0, DPL 3"},
        {0x2000 + 8 * 0x21, {0x84, 0x28, 0x0C, 0x00, 0x00, 0xEE, 0x00, 0x00}, "gate 21h"},
        {0x2000 + 8 * 0xFF, {0xFC, 0x2B, 0x0C, 0x00, 0x00, 0xEE, 0x00, 0x00}, "gate FFh"},
        {0x2800, {0xE8, 0xFD, 0x05, 0xCF}, "stub 0: CALL 2E00h (pushing 2803h), IRET"},
        {0x2884, {0xE8, 0x79, 0x05, 0xCF}, "stub 21h pushes 2887h"},
        {0x2BFC, {0xE8, 0x01, 0x02, 0xCF}, "stub FFh"},
        {0x2E00, {0xFE, 0x38, uint8_t(monitor), uint8_t(monitor >> 8), 0x66, 0xCF},
            "the monitor's callback instruction, then IRETD"},
        {0x3000, std::vector<uint8_t>(4, 0), "TSS: no back link"},
        {0x3004, {0x00, 0x20, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00}, "ESP0 2000h, SS0 14h"},
        {0x3066, {0x68, 0x00, 0x00, 0x00}, "the I/O map base"},
        {0x3100, std::vector<uint8_t>(8, 0), "every port allowed"},
        {0x3260, std::vector<uint8_t>(8, 0), "up to port FFFh"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::vector<uint8_t> seen;
        for (size_t i = 0; i < row.bytes.size(); ++i)
            seen.push_back(MEM_ReadByte(a + row.offset + uint32_t(i)));
        EXPECT_EQ(seen, row.bytes);
    }
}
