// AUTOEXEC.BAT as the builder composes it from the "autoexec" section and the
// host command line, on the DOS machine.
#include "shell/autoexec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos_memory.h"
#include "dos/psp.h"
#include "machine/memory.h"
#include "shell/shell.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;

// Each row builds a machine from its settings and arguments and compares the whole text, so the
// order of the lines and the kind of line end count as much as the words.
TEST(Autoexec, LinesFromTheSectionAndTheCommandLine)
{
    // The arguments name these files by host path. They are empty because only their presence and
    // names bear on the expected lines; run.bat comes out as RUN.BAT, while disk.img and cd.iso
    // keep their case.
    TempFolder folder;
    folder.Write("GAME.EXE", "");
    folder.Write("run.bat", "");
    folder.Write("disk.img", "");
    folder.Write("cd.iso", "");
    const std::string dir = folder.Path();
    const std::string mount = "MOUNT C \"" + dir + "\"\r\nC:\r\n";
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back("-c");
        twelve.push_back("line" + std::to_string(i));
    }
    // What the twelve -c pairs should leave: line1 to line11, with line12 missing.
    std::string eleven;
    for (int i = 1; i <= 11; ++i)
        eleven += "line" + std::to_string(i) + "\r\n";

    struct Case {
        std::vector<std::string> settings;
        std::vector<std::string> arguments;
        std::string image;
        const char* why;
    };
    // The Sound Blaster's line comes before the section's (its init function
    // runs first); an echo-off section still puts @echo off in front of it.
    const std::string blaster = "SET BLASTER=A220 I7 D1 H5 T6\r\n";
    // Section lines end in a bare \n and the section as a whole in one \r\n. So "echo off" and
    // "mount c c:\dos" give "echo off\nmount c c:\dos\n\r\n", and an empty section still gives a
    // lone "\r\n". The rows with -noautoexec or -securemode lack even that empty line.
    const Case cases[] = {
        {{"autoexec.echo off", "autoexec.mount c c:\\dos"}, {},
            "@echo off\r\n" + blaster + "echo off\nmount c c:\\dos\n\r\n",
            "an echo-off section puts @echo off first; the section is one text"},
        {{"autoexec.mount c c:\\dos"}, {"-noautoexec", "-c", "dir"}, blaster + "dir\r\n",
            "-noautoexec leaves the section out and keeps -c"},
        {{"autoexec.mount c c:\\dos"}, {"-securemode"}, blaster + "z:\\config.com -securemode\r\n",
            "-securemode leaves the section out and locks the configuration last"},
        {{}, {"-c", "echo 'a b'", "-c", "x"}, blaster + "\r\necho \"a b\"\r\nx\r\n",
            "single quotes become double quotes; an empty section is an empty line"},
        {{}, twelve, blaster + "\r\n" + eleven, "a twelfth -c is dropped"},
        {{}, {"-c", "g.bat", "-c", "@RUN.BAT a /b", "-c", "gbat", "-c", "x.bat.txt", "-exit"},
            blaster + "\r\nCALL g.bat\r\nCALL @RUN.BAT a /b\r\ngbat\r\nx.bat.txt\r\nexit\r\n",
            "a -c batch file is CALLed, so that the exit after it runs"},
        {{}, {"-exit"}, blaster + "\r\nexit\r\n", "-exit alone still ends the run"},
        {{}, {dir}, blaster + "\r\n" + mount, "a folder is mounted as C: and made current"},
        {{}, {dir, "-exit"}, blaster + "\r\n" + mount + "exit\r\n", "-exit after a folder"},
        {{}, {dir + "/GAME.EXE", "-exit"}, blaster + "\r\n" + mount + "GAME.EXE\r\nexit\r\n",
            "a program is started from its folder"},
        {{}, {"/nonexistent/x.exe", dir + "/run.bat"},
            blaster + "\r\n" + mount + "CALL RUN.BAT\r\n",
            "what names nothing is passed over; a batch file is CALLed"},
        {{}, {dir + "/disk.img"}, blaster + "\r\n" + mount + "BOOT disk.img\r\n",
            "a disk image boots"},
        {{}, {dir + "/cd.iso", dir + "/GAME.EXE"},
            blaster + "\r\n" + mount + "IMGMOUNT D \"cd.iso\" -t iso\r\n",
            "a CD image is mounted as D:; only the first argument counts"},
        {{}, {dir + "/GAME.EXE", "-securemode", "-exit"},
            blaster + mount + "z:\\config.com -securemode\r\nGAME.EXE\r\nexit\r\n",
            "secure mode leaves the section out and locks before the program starts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine(c.settings, c.arguments);
        EXPECT_EQ(std::string(AUTOEXEC_Image()), c.image);
    }
}

TEST(Autoexec, SetLinesChangeTheRunningShellsEnvironment)
{
    DosMachine machine({"sblaster.sbtype=none"}); // no BLASTER line of the card's own
    const uint16_t psp = machine.MakePsp(0x100);
    uint16_t environment = 0;
    // Four paragraphs are 64 bytes. The strings below take 27 and the BLASTER entry 19 with its
    // NUL, 46 in all, so the variable has room.
    uint16_t size = 4;
    ASSERT_TRUE(DOS_AllocateBlock(environment, size));
    // A DOS environment: the variables, an empty string that ends them, a word holding 1, then the
    // program's path. The length is given because the text contains NULs and would otherwise stop
    // after PATH.
    const std::string strings("PATH=Z:\\\0\0\x01\0Z:\\COMMAND.COM\0", 27);
    MEM_WriteFromHost(DOS_Linear(environment, 0), strings.data(), strings.size());
    GuestPsp(psp).SetEnvironment(environment);
    DOS_Shell shell;
    // Set before the first Append, so that the lines added below find a running shell whose
    // environment they can change.
    first_shell = &shell;
    std::string entry;
    {
        AutoexecLine blaster;
        blaster.Append("SET BLASTER=A220 I7 D1");
        AutoexecLine copy;
        copy.Append("SET BLASTER=A220 I7 D1");
        EXPECT_TRUE(shell.GetEnvironmentValue("BLASTER", entry));
        EXPECT_EQ(entry, "BLASTER=A220 I7 D1");
        EXPECT_NE(
            std::string(AUTOEXEC_Image()).find("SET BLASTER=A220 I7 D1\r\n"), std::string::npos);
        // Only this object is told to remove its line; copy is still alive with the same text, yet
        // neither the variable nor its line may remain.
        blaster.Remove();
        EXPECT_FALSE(shell.GetEnvironmentValue("BLASTER", entry))
            << "the variable goes with the line";
        EXPECT_EQ(std::string(AUTOEXEC_Image()).find("SET BLASTER"), std::string::npos)
            << "both copies of the line go";
    }
    // The shell is a local, so the global pointer must be cleared before it goes out of scope. The
    // inner block has already ended, so both lines were destroyed while the shell was still
    // registered.
    first_shell = nullptr;
    // Taking BLASTER out must leave the other variables in the block readable.
    EXPECT_TRUE(shell.GetEnvironmentValue("PATH", entry));
}

TEST(Autoexec, ASectionThatDoesNotFitIsCutAndTheRestStays)
{
    struct Case {
        std::vector<std::string> section; // its lines
        bool first_kept;                  // whether its first line stays
        const char* why;
    };
    // About 1.5 MB of text, far beyond the 64 KB limit checked below, though each line is short.
    std::vector<std::string> many_lines;
    for (int i = 0; i < 150000; ++i)
        many_lines.push_back("autoexec.rem " + std::to_string(i));
    // In the first row "echo after" would fit by itself, but it must go too: the cut drops
    // everything from the long line on, not just that line.
    const Case cases[] = {
        {{"autoexec.echo first", "autoexec." + std::string(1 << 20, 'x'), "autoexec.echo after"},
            true, "a 1 MB line: the section ends before it"},
        {many_lines, true, "150,000 lines: as many as fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Capturing starts before the machine is built, since the message is logged while
        // AUTOEXEC.BAT is composed.
        testing::internal::CaptureStdout();
        std::string image;
        {
            // The image is copied into a string that outlives the machine, and the log is read
            // only after the machine is gone.
            DosMachine machine(c.section, {"-c", "echo tail", "-exit"});
            image = AUTOEXEC_Image();
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_LT(image.size(), 65536u);
        // The expected tail is 19 characters long: 2 + 9 + 2 + 4 + 2.
        EXPECT_EQ(image.substr(image.size() - 19), "\r\necho tail\r\nexit\r\n")
            << "the command line's lines stay";
        // substr(9) takes off "autoexec.", and the added \n makes the match run to the line's end:
        // "rem 0\n" is not found in "rem 01\n".
        EXPECT_EQ(
            image.find(c.section.front().substr(9) + "\n") != std::string::npos, c.first_kept);
        EXPECT_EQ(image.find(c.section.back().substr(9) + "\n"), std::string::npos);
        EXPECT_NE(log.find("AUTOEXEC: the [autoexec] section does not fit in AUTOEXEC.BAT"),
            std::string::npos)
            << log.substr(0, 2000);
    }
}
