// AUTOEXEC.BAT through the real program headless: the batch file the first
// shell runs from it keeps its place when a device re-created by CONFIG
// rewrites it, and a batch file named on the command line returns to it, so
// -exit ends the run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/folder_run.h"

TEST(AutoexecRun, ADeviceRestartKeepsTheRunningBatchFilesOnTheirNextLine)
{
    struct Case {
        std::vector<std::string> commands;
        std::string batch; // SB.BAT, when the case CALLs it
        std::string lines; // X.TXT after the run
        const char* why;
    };
    const std::string restart = "config -set sblaster irq=5";
    const Case cases[] = {
        {{restart, "echo line1 > d:\\x.txt", "echo line2 >> d:\\x.txt", "echo line3 >> d:\\x.txt"},
            "", DosLines({"line1", "line2", "line3"}),
            "AUTOEXEC.BAT itself: its SET BLASTER line moves to the end"},
        {{"echo line1 > d:\\x.txt", "call sb.bat", "echo line3 >> d:\\x.txt"},
            restart + "\r\necho line2 >> d:\\x.txt\r\n", DosLines({"line1", "line2", "line3"}),
            "from a CALLed batch file: AUTOEXEC.BAT goes on after the CALL, then exits"},
        {{restart, "config -set sblaster irq=7", "config -set sblaster irq=5",
             "echo once >> d:\\x.txt"},
            "", DosLines({"once"}), "three restarts in a row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FolderRun run;
        if (!c.batch.empty())
            run.Put("SB.BAT", c.batch);
        run.Run(c.commands);
        EXPECT_EQ(run.Output("X.TXT"), c.lines) << run.Result().out;
    }
}

TEST(AutoexecRun, ABatchFileOnTheCommandLineEndsWithExit)
{
    struct Case {
        std::vector<std::string> commands;
        bool as_program; // G.BAT is the program argument instead
        const char* why;
    };
    const Case cases[] = {
        {{"g.bat one"}, false, "-c g.bat"},
        {{"G.BAT one"}, false, "-c G.BAT"},
        {{"g one"}, false, "-c g: the name finds G.BAT"},
        {{}, true, "the program argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FolderRun run;
        run.Put("G.BAT", "echo ran [%1] >> d:\\g.txt\r\n");
        // RunQuarvoHeadless fails the test when the run does not end.
        run.Run(c.commands,
            c.as_program ? std::vector<std::string> {run.Home() + "/DIR/G.BAT"}
                         : std::vector<std::string> {});
        EXPECT_EQ(run.Output("G.TXT"), DosLines({c.as_program ? "ran []" : "ran [one]"}));
    }
}

// MOUNT -z in a CALLed batch file moves drive Z:, which AUTOEXEC.BAT is read
// from as well: it goes on after the CALL from the drive's new letter.
TEST(AutoexecRun, MovingTheInternalDriveFromACalledBatchFile)
{
    FolderRun run;
    run.Put("MZ.BAT", "mount -z y\r\necho inner >> d:\\z.txt\r\n");
    run.Run({"call mz.bat", "echo after >> d:\\z.txt", "y:\\mount > d:\\list.txt"});
    EXPECT_EQ(run.Output("Z.TXT"), DosLines({"inner", "after"}));
    EXPECT_NE(run.Output("LIST.TXT").find("Y      Internal Virtual Drive"), std::string::npos);
}
