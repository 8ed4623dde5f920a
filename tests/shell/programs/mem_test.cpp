// MEM and LOADFIX in the real program, headless, as a user runs them: MEM's
// report with the memory managers on and off against golden files, and
// LOADFIX taking low memory below a program (SHOWPSP prints its PSP and
// command tail), leaving it taken and giving it back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/folder_run.h"
#include "support/temp_folder.h"

namespace {

// The home folder is C:; quarvo.conf there (read from the current folder)
// holds the "dos" settings of the run.
class MemoryRun {
public:
    explicit MemoryRun(const std::string& dos_settings = "")
    {
        if (!dos_settings.empty())
            m_home.Write("quarvo.conf", "[dos]\n" + dos_settings);
        m_home.Write("SHOWPSP.COM", dos_machine::DosMachine::ReadProgramText("showpsp"));
    }
    void Run(const std::vector<std::string>& commands)
    {
        std::vector<std::string> lines = {"mount c " + m_home.Path(), "c:"};
        lines.insert(lines.end(), commands.begin(), commands.end());
        RunQuarvoHeadless(m_home.Path(), lines);
    }
    std::string Output(const std::string& name) const { return ReadWholeFile(m_home.File(name)); }

private:
    TempFolder m_home;
};

// The segment after "PSP=" in SHOWPSP's line.
unsigned PspOf(const std::string& text)
{
    const size_t at = text.find("PSP=");
    return at == std::string::npos ? 0 : unsigned(std::stoul(text.substr(at + 4, 4), nullptr, 16));
}

} // namespace

TEST(Mem, ReportsWhatTheDriversAnswer)
{
    struct Case {
        const char* settings;
        const char* golden;
        const char* why;
    };
    const Case cases[] = {
        {"", "mem.txt", "XMS and EMS on: conventional, upper, extended and expanded lines"},
        {"xms=false\nems=false\n", "mem_off.txt",
            "both off: no upper memory; extended memory as int 15h AH=88h tells it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MemoryRun run(c.settings);
        run.Run({"mem > M.TXT"});
        EXPECT_EQ(run.Output("M.TXT"), ShellGolden(c.golden));
    }
}

TEST(Loadfix, RunsAProgramAboveTheBlockAndFreesIt)
{
    MemoryRun run;
    run.Run({"showpsp > PLAIN.TXT", "loadfix -32 showpsp -x > FIX32.TXT",
        "loadfix -64 showpsp > FIX64.TXT", "loadfix -0 showpsp > FIX0.TXT", "loadfix > KEEP.TXT",
        "showpsp > ABOVE.TXT", "loadfix -d > FREE.TXT", "showpsp > AFTER.TXT",
        "loadfix -f > FREE2.TXT"});
    const std::string fix32 = run.Output("FIX32.TXT");
    const std::string fix64 = run.Output("FIX64.TXT");
    EXPECT_EQ(fix32.substr(0, 18), "32 kb allocated.\r\n");
    EXPECT_NE(fix32.find(" tail=[ -x ]\r\n32 kb freed.\r\n"), std::string::npos)
        << "the program's arguments, each followed by one blank\n"
        << fix32;
    EXPECT_EQ(PspOf(fix64) - PspOf(fix32), 0x800u) << "32 KB more taken below the program";
    EXPECT_GE(PspOf(fix32), PspOf(run.Output("PLAIN.TXT")) + 0x800);
    EXPECT_EQ(PspOf(run.Output("FIX0.TXT")), PspOf(fix64)) << "-0 takes 64 KB";
    EXPECT_NE(fix64.find(" tail=[]\r\n"), std::string::npos) << "no arguments: an empty tail";
    EXPECT_EQ(fix64.substr(fix64.size() - 14), "64 kb freed.\r\n");

    EXPECT_EQ(run.Output("KEEP.TXT"), "64 kb allocated.\r\n");
    EXPECT_GE(PspOf(run.Output("ABOVE.TXT")), PspOf(run.Output("PLAIN.TXT")) + 0x1000)
        << "the block stayed taken after LOADFIX ended";
    EXPECT_EQ(run.Output("FREE.TXT"), "Used memory freed.\r\n");
    EXPECT_LT(PspOf(run.Output("AFTER.TXT")), PspOf(run.Output("ABOVE.TXT")));
    EXPECT_EQ(run.Output("FREE2.TXT"), "Used memory freed.\r\n");

    MemoryRun refused;
    refused.Run({"loadfix -700 showpsp > TOOBIG.TXT"});
    EXPECT_EQ(refused.Output("TOOBIG.TXT"), "Memory allocation error.\r\n")
        << "more than conventional memory holds: nothing runs";
}
