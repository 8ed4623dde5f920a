// The real program, headless, as a user runs it: quarvo -noconsole -c "mount c
// DIR" -c "c:" -c "PROG > OUT.TXT" -exit in a temporary folder, with DOS
// programs assembled from tests/guest/dos. Each output file is compared with
// its golden file in tests/shell/golden (the temporary folder's path, whose
// length never changes, written as /tmp/quarvo-test-XXXXXX).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/folder_run.h"
#include "support/temp_folder.h"

namespace {

using dos_machine::DosMachine;

// One run of the program in `home`, with DIR (and DIR2) below it holding the
// programs. Every run must end by itself with status 0.
class FirstPrompt {
public:
    FirstPrompt()
    {
        std::system(
            ("mkdir -p '" + m_home.File("DIR") + "' '" + m_home.File("DIR2") + "'").c_str());
    }
    void Put(const std::string& name, const std::string& contents)
    {
        m_home.Write("DIR/" + name, contents);
    }
    ChildResult Run(const std::vector<std::string>& commands, std::vector<std::string> extra = {})
    {
        return RunQuarvoHeadless(m_home.Path(), commands, extra);
    }
    // A file the run wrote, with the temporary path written the same for every run.
    std::string Output(const std::string& name) const
    {
        return m_home.Masked(ReadFileOrMissing(m_home.File(name)));
    }
    std::string Dir() const { return m_home.File("DIR"); }
    std::string Dir2() const { return m_home.File("DIR2"); }
    void Folder(const std::string& name) const
    {
        std::system(("mkdir -p '" + m_home.File(name) + "'").c_str());
    }

private:
    TempFolder m_home;
};

} // namespace

TEST(FirstPrompt, RunsProgramsFromAMountedFolder)
{
    FirstPrompt run;
    std::string high = DosMachine::ReadProgramText("reloc");
    high[0x0A] = high[0x0B] = high[0x0C] = high[0x0D] = 0;
    run.Put("HELLO.COM", DosMachine::ReadProgramText("hello"));
    run.Put("RELOC.EXE", DosMachine::ReadProgramText("reloc"));
    run.Put("HIGH.EXE", high);
    run.Put("PARENT.COM", DosMachine::ReadProgramText("parent"));
    run.Put("CHILD.EXE", DosMachine::ReadProgramText("child"));
    run.Put("TSR.COM", DosMachine::ReadProgramText("tsr"));
    run.Put("TSR27.COM", DosMachine::ReadProgramText("tsr27"));
    run.Put("OVERLAY.EXE", DosMachine::ReadProgramText("overlay"));
    run.Put("EMPTY.COM", "");
    run.Put("ONE.COM", "\xC3");
    run.Put("BADHDR.EXE", std::string("MZ\0\0\x02\0\0\0\x41\0", 10) + std::string(18, '\0'));
    run.Run({"mount c " + run.Dir(), "c:", "HELLO > OUT.TXT", "RELOC > RELOC.TXT",
        "HIGH > HIGH.TXT", "PARENT > PARENT.TXT"});
    EXPECT_EQ(run.Output("DIR/OUT.TXT"), ShellGolden("hello.txt"));
    EXPECT_EQ(run.Output("DIR/RELOC.TXT"), ShellGolden("reloc.txt"));
    const std::string high_run = run.Output("DIR/HIGH.TXT");
    EXPECT_NE(high_run.find("\r\nTOP-CS=003C\r\n"), std::string::npos) << high_run;
    EXPECT_EQ(run.Output("DIR/PARENT.TXT"), ShellGolden("parent.txt"));
}

TEST(FirstPrompt, RedirectsThroughDosHandles)
{
    FirstPrompt run;
    run.Put("HELLO.COM", DosMachine::ReadProgramText("hello"));
    run.Put("CAT.COM", DosMachine::ReadProgramText("cat"));
    run.Put("IN.TXT", "first line\r\nsecond line\r\n");
    const ChildResult result = run.Run({"mount c " + run.Dir(), "c:", "HELLO > TWICE.TXT",
        "HELLO > TWICE.TXT", "HELLO > MORE.TXT", "HELLO >> MORE.TXT", "CAT < IN.TXT > OUT.TXT",
        "command /c hello > O.TXT", "HELLO | CAT"});
    const std::string hello = ShellGolden("hello.txt");
    EXPECT_EQ(run.Output("DIR/TWICE.TXT"), hello);
    EXPECT_EQ(run.Output("DIR/MORE.TXT"), hello + hello);
    EXPECT_EQ(run.Output("DIR/OUT.TXT"), "first line\r\nsecond line\r\n");
    EXPECT_EQ(run.Output("DIR/O.TXT"), hello);
    EXPECT_NE(run.Output("stdout.txt").find("SHELL: Multiple command on 1 line not supported\n"),
        std::string::npos);
}

TEST(FirstPrompt, MountsAndListsDrives)
{
    FirstPrompt run;
    run.Put("CAT.COM", DosMachine::ReadProgramText("cat"));
    run.Put("FREE.COM", DosMachine::ReadProgramText("free"));
    run.Put("CHILD.EXE", DosMachine::ReadProgramText("child"));
    run.Run({"mount c " + run.Dir(), "c:", "CAT Z:\\AUTOEXEC.BAT > AUTO.TXT",
        "mount a " + run.Dir2() + " -t floppy -freesize 720 > FLOPPY.TXT", "mount > MOUNTS.TXT",
        "a:", "C:\\FREE > FREE.TXT", "mount -z y > MOVED.TXT", "C:\\CHILD > ENV.TXT",
        "mount -u c > UNMOUNT.TXT", "mount > AFTER.TXT"});
    EXPECT_EQ(run.Output("DIR/AUTO.TXT"), ShellGolden("autoexec.txt"));
    EXPECT_EQ(run.Output("DIR2/FLOPPY.TXT"), "<missing>") << "written before A: was there";
    EXPECT_EQ(run.Output("DIR/FLOPPY.TXT"), ShellGolden("floppy.txt"));
    EXPECT_EQ(run.Output("DIR/MOUNTS.TXT"), ShellGolden("mounts.txt"));
    EXPECT_EQ(run.Output("DIR2/FREE.TXT"), ShellGolden("free_floppy.txt"));
    EXPECT_EQ(run.Output("DIR2/MOVED.TXT"), "");
    EXPECT_EQ(run.Output("DIR2/ENV.TXT"), ShellGolden("moved_environment.txt"));
    EXPECT_EQ(run.Output("DIR2/UNMOUNT.TXT"), "Drive C has successfully been removed.\r\n");
    EXPECT_EQ(run.Output("DIR2/AFTER.TXT"), ShellGolden("mounts_after.txt"));
}

TEST(FirstPrompt, MountPathsOnTheHost)
{
    FirstPrompt run;
    run.Folder("DIR/sub");
    run.Put("game.conf", "[cpu]\ncycles=fixed 3000\n");
    run.Run({"mount c " + run.Dir() + "/", "c:", "mount d sub -pr > PR.TXT", "mount e / > ROOT.TXT",
                "mount f ~/DIR2 > HOME.TXT"},
        {"-conf", run.Dir() + "/game.conf"});
    EXPECT_EQ(run.Output("DIR/PR.TXT"),
        "Drive D is mounted as local directory /tmp/quarvo-test-XXXXXX/DIR/sub/\r\n")
        << "-pr: relative to the configuration file's folder";
    EXPECT_EQ(run.Output("DIR/ROOT.TXT"),
        "\033[31;1mMounting / is NOT recommended. Please mount a (sub)directory next "
        "time.\033[0m\r\nDrive E is mounted as local directory /\r\n");
    EXPECT_EQ(run.Output("DIR/HOME.TXT"),
        "Drive F is mounted as local directory /tmp/quarvo-test-XXXXXX/DIR2/\r\n")
        << "~ is the home folder";
}

TEST(FirstPrompt, ReadsKeysFromARedirectedFile)
{
    // A COMMAND.COM whose keys come from a file: extended keys as 00h and the
    // scan code (two Lefts), no EXIT line. When the file runs out that shell
    // ends as EXIT ends it, and the first shell goes on with its next line.
    FirstPrompt run;
    run.Put("TAILOUT.COM", DosMachine::ReadProgramText("tailout"));
    run.Put("HELLO.COM", DosMachine::ReadProgramText("hello"));
    run.Put("KEYS.BIN", std::string("tailout dir\0\x4B\0\x4BX\r", 17) + "tailout two\r");
    run.Run({"mount c " + run.Dir(), "c:", "command < KEYS.BIN > OUT.TXT", "HELLO > AFTER.TXT"});
    EXPECT_EQ(run.Output("DIR/TAIL.TXT"), "[ dXir]\r\n[ two]\r\n");
    EXPECT_EQ(run.Output("DIR/OUT.TXT"), ShellGolden("keys_out.txt"));
    EXPECT_EQ(run.Output("DIR/AFTER.TXT"), ShellGolden("hello.txt"));
}

TEST(FirstPrompt, EndsOnAReboot)
{
    // int 19h: the BIOS's text, its log line, and the run ends without the
    // commands after it.
    FirstPrompt run;
    run.Put("REBOOT.COM", DosMachine::ReadProgramText("reboot"));
    run.Put("HELLO.COM", DosMachine::ReadProgramText("hello"));
    run.Run({"mount c " + run.Dir(), "c:", "reboot", "HELLO > AFTER.TXT"});
    const std::string log = run.Output("stdout.txt");
    EXPECT_NE(log.find("Reboot requested, quitting now."), std::string::npos) << log;
    EXPECT_EQ(run.Output("DIR/AFTER.TXT"), "<missing>");
}

// CD of a missing folder on Z: points to C: only when there is a C:.
TEST(FirstPrompt, ChangingToAMissingFolderOnZ)
{
    struct Case {
        bool with_c;
        const char* out;
    };
    const Case cases[] = {
        {false, "Unable to change to: nodir.\r\n"},
        {true, "You are still on drive Z:, change to a mounted drive with \033[31mC:\033[0m.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.with_c ? "with C:" : "without C:");
        FirstPrompt run;
        std::vector<std::string> commands
            = {"mount d " + run.Dir2(), "z:", "cd nodir > d:\\cd.txt"};
        if (c.with_c)
            commands.insert(commands.begin(), "mount c " + run.Dir());
        run.Run(commands);
        EXPECT_EQ(run.Output("DIR2/CD.TXT"), c.out);
    }
}
