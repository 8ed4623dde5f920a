// The XMS driver through its guest entry points: XMSTEST.COM in the real
// program, headless, against a golden file whose rows follow XMS 3.0; a
// restart of the "dos" section's changeable modules on the DOS machine, as a
// change of settings while the machine runs does it; and the same restart
// through CONFIG -set in the real program.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "machine/memory.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

std::string Golden(const std::string& name)
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/dos/golden/" + name);
}

// Runs the program in the real binary as "PROG > OUT.TXT" from a mounted C:.
std::string RunInRealProgram(const std::string& program, const std::vector<std::string>& extra = {})
{
    TempFolder home;
    home.Write(program + ".COM", dos_machine::DosMachine::ReadProgramText(program));
    const ChildResult run = RunQuarvoHeadless(
        home.Path(), {"mount c " + home.Path(), "c:", program + " > OUT.TXT"}, extra);
    EXPECT_EQ(run.status, 0) << run.out;
    return ReadWholeFile(home.File("OUT.TXT"));
}

void RestartDosModules(dos_machine::DosMachine& machine, const std::string& line)
{
    Section* dos = machine.Registry().FindSection("dos");
    dos->RunShutdowns(false);
    dos->HandleLine(line);
    dos->RunInits(false);
}

} // namespace

TEST(Xms, GuestClientAgainstGolden)
{
    EXPECT_EQ(RunInRealProgram("xmstest"), Golden("xmstest.txt"));
}

TEST(Xms, RestartWithXmsOffGivesBlocksBackAndReadsTheOldSetting)
{
    using dos_machine::ExpectLines;
    dos_machine::DosMachine machine;
    const uint32_t free_at_start = MEM_FreePageCount();
    ExpectLines(machine.Run("xmsprobe"),
        {
            {"88 AX=0000", "int 15h reports no extended memory while XMS holds it"},
            {"4300 AL=80", "installed"},
            {"09 AX=0001", "a 256 KB block"},
        });
    EXPECT_EQ(MEM_FreePageCount(), free_at_start - 64);

    RestartDosModules(machine, "xms=false");
    EXPECT_EQ(MEM_FreePageCount(), free_at_start)
        << "the teardown read xms=true and freed the block";
    const std::vector<std::string> lines = machine.Run("xmsprobe").Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "4300 AL=00") << "no driver after the restart";

    RestartDosModules(machine, "xms=true");
    EXPECT_EQ(machine.Run("xmsprobe").Lines().back(), "09 AX=0001");
}

TEST(Xms, ConfigSetRestartsTheMemoryManagersWithTheNewSettings)
{
    TempFolder home;
    home.Write("XMSUMB.COM", dos_machine::DosMachine::ReadProgramText("xmsumb"));
    RunQuarvoHeadless(home.Path(),
        {"mount c " + home.Path(), "c:", "xmsumb > ON.TXT", "config -set dos umb=false",
            "xmsumb > OFF.TXT", "config -set dos ems=false", "mem > MEM.TXT"});
    EXPECT_EQ(ReadWholeFile(home.File("ON.TXT")), "10 AX=0001 BL=01 11 AX=0001\r\n");
    EXPECT_EQ(ReadWholeFile(home.File("OFF.TXT")), "10 AX=0000 BL=80\r\n")
        << "the UMB services are off after the restart";
    EXPECT_EQ(ReadWholeFile(home.File("MEM.TXT")),
        "\r\n"
        "       632 Kb free conventional memory\r\n"
        "     15296 Kb free extended memory\r\n")
        << "no upper memory, no expanded memory, the system handle's pages back";
}
