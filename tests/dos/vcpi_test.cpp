// The VCPI server and its virtual-8086 monitor through a client's own path:
// VCPITEST.COM in the real program, headless, against a golden file (the
// shell goes on under the monitor afterwards); on the DOS machine, IRQ 5
// raised while the monitor is halted reaches the client's real-mode int 0Dh
// handler, a port outside the I/O bitmap receives its byte, and an
// instruction the monitor does not carry out ends the run naming it.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/io_ports.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

std::string Program(const std::string& name)
{
    const std::vector<uint8_t> bytes = dos_machine::DosMachine::ReadProgram(name);
    return std::string(bytes.begin(), bytes.end());
}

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
    home.Write("VCPITEST.COM", Program("vcpitest"));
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
