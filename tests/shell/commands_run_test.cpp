// The shell's own commands in the real program, headless, as a user runs
// them: batch files in a mounted host folder run as 'command /c X.BAT a b >
// X.TXT', their whole output compared with golden files in
// tests/shell/golden, and the file commands checked on the host folder
// afterwards. File dates are set with touch -d (the runs use TZ=UTC), so the
// listings do not change from run to run.
#include <string>

#include <gtest/gtest.h>

#include "support/folder_run.h"

TEST(ShellCommands, RunBatchFiles)
{
    FolderRun run;
    run.Put("T.BAT",
        DosLines({
            "@echo off",
            "echo [%0] [%1] [%2] [%3]",
            "shift",
            "echo [%0] [%1] [%2]",
            "if not not exist t.bat echo not not exist",
            "if not exist nosuch.fil echo no nosuch.fil",
            "if errorlevel 256 echo errorlevel 256 is errorlevel 0",
            "if errorlevel 1x echo never",
            "if errorlevel echo never",
            "if a==a echo a==a",
            "if a==A echo never",
            "if not a==A echo a is not A",
            "if a=b echo never",
            "goto middle",
            "echo never",
            ":middle",
            "echo after the label",
            "call sub.bat one two",
            "echo back in t [%1]",
            "echo 100%%",
            "echo 50%",
            "echo path is %PATH%",
            "echo not set [%NOSUCH%]",
            "set q=100%%",
            "set q",
            "set w=%%path%%",
            "set w",
            "set q=",
            "set q",
            "path c:\\;z:\\",
            "path",
            "path=z:\\",
            "set path",
            "ver set 6.22",
            "ver",
            "ver set 6 22",
            "ver",
            "ver set 6.2",
            "ver",
            "echo.",
            "echo tab\there",
            "echo /? stays text",
            "echo",
            "echo on",
            "@call off.bat",
            "@echo",
            "@echo off",
            "",
            "goto nowhere",
            "echo never",
        }));
    run.Put("SUB.BAT", DosLines({"echo in sub [%0] [%1] [%2]"}));
    run.Put("OFF.BAT", DosLines({"@echo off"}));
    // Lines are read afresh: the line this script appends to itself runs too.
    run.Put("A.BAT", DosLines({"@echo off", "echo first", "echo echo appended>>a.bat"}));
    run.Put("L.BAT", "@echo off\r\necho last line without a line end");
    run.Run({"command /c t.bat a b > d:\\T.TXT", "command /c a.bat > d:\\A.TXT",
        "command /c l.bat > d:\\L.TXT"});
    EXPECT_EQ(run.Output("T.TXT"), ShellGolden("batch_t.txt"));
    EXPECT_EQ(run.Output("A.TXT"), "first\r\nappended\r\n");
    EXPECT_EQ(run.Output("L.TXT"), "last line without a line end\r\n");
}

TEST(ShellCommands, ChoiceDateAndTimeInABatchFile)
{
    FolderRun run;
    run.Put("KEY.TXT", "xb");
    run.Put("EMPTY.TXT", "");
    run.Put("C.BAT",
        DosLines({
            "@echo off",
            "choice /c:abc Pick one < key.txt",
            "if errorlevel 3 goto three",
            "if errorlevel 2 goto two",
            "echo one",
            "goto chosen",
            ":two",
            "echo two",
            "goto chosen",
            ":three",
            "echo three",
            ":chosen",
            "choice < empty.txt",
            "if errorlevel 255 echo choice at the end of input gives 255",
            "pause < empty.txt",
            "echo after pause",
            "set /p name=Your name?",
            "echo the script goes on",
            "date 12-31-1999",
            "date /t",
            "date 13-01-2000",
            "time /t > d:\\time.txt",
        }));
    run.Run({"command /c c.bat > d:\\C.TXT"});
    EXPECT_EQ(run.Output("C.TXT"), ShellGolden("batch_choice.txt"));
    // TIME /T: "%2u:%02u" and the line end (the host's time of day).
    const std::string time = run.Output("TIME.TXT");
    const auto digit = [&time](size_t at) { return time[at] >= '0' && time[at] <= '9'; };
    ASSERT_EQ(time.size(), 7u) << time;
    EXPECT_TRUE((time[0] == ' ' || digit(0)) && digit(1) && time[2] == ':' && time[3] <= '5'
        && digit(3) && digit(4) && time.substr(5) == "\r\n")
        << time;
}

TEST(ShellCommands, FileCommandsOnAHostFolder)
{
    FolderRun run;
    run.Put("A.TXT", "alpha\r\n");
    run.Put("B.TXT", "beta\r\n");
    run.Put("X.TMP", "x");
    run.Put("Y.TMP", "y");
    run.Put("Z.DAT", std::string(1234567, 'z'));
    run.Put("EOF.TXT",
        "before\x1A"
        "after");
    run.Host("mkdir DIR/FULL DIR/DATA 'DIR/Long Folder Name' && echo f > DIR/FULL/F.TXT &&"
             " echo d > DIR/DATA/D1.TXT && echo e > DIR/DATA/D2.TXT");
    run.Put("F.BAT",
        DosLines({
            "@echo off",
            "dir",
            "dir /b",
            "dir /w",
            "dir /ad",
            "dir /x",
            "dir *.tmp",
            "dir nosuch.*",
            "set dircmd=/b",
            "dir data",
            "set dircmd=",
            "subst e: c:\\data",
            "dir e:\\ /b",
            "subst e: c:\\data",
            "subst e: /d",
            "subst e: /d",
            "subst q: z:\\",
            "copy *.txt all.txt",
            "copy a.txt b2.txt",
            "copy a.txt+b.txt c.txt",
            "copy a.txt+b.txt",
            "copy b.txt+a.txt b.txt",
            "copy a.txt a.txt",
            "copy nosuch.txt x.txt",
            "copy a.txt data",
            "del *.tmp",
            "ren c.txt renamed.txt",
            "ren *.txt *.bak",
            "type eof.txt",
            "echo.",
            "md newdir",
            "md newdir",
            "rd full",
            "cd long folder name",
            "cd longfolder",
            "cd nosuch",
            "cd data",
            "cd",
            "cd \\",
            "del.dat",
        }));
    // Every date the listings show; the root's "." and ".." are the folder itself.
    run.Host("touch -d '2024-03-05 14:07' DIR/* DIR/DATA/* DIR && touch -d '1999-12-31 23:59' "
             "DIR/Z.DAT");
    run.Run({"command /c f.bat > d:\\F.TXT"});
    EXPECT_EQ(run.Output("F.TXT"), ShellGolden("batch_files.txt"));
    EXPECT_EQ(run.File("B2.TXT"), "alpha\r\n");
    // Every .TXT file there was (ALL.TXT itself not among them), one after another.
    EXPECT_EQ(run.File("ALL.TXT"),
        "alpha\r\nbeta\r\nbefore\x1A"
        "after");
    EXPECT_EQ(run.File("RENAMED.TXT"), "alpha\r\nbeta\r\n");
    // 'copy a.txt+b.txt' appended B.TXT to A.TXT; 'copy b+a b' appended A.TXT
    // (already grown) to B.TXT; 'copy a a' left A.TXT as it was.
    EXPECT_EQ(run.File("A.TXT"), "alpha\r\nbeta\r\n");
    EXPECT_EQ(run.File("B.TXT"), "beta\r\nalpha\r\nbeta\r\n");
    EXPECT_EQ(run.File("DATA/A.TXT"), "alpha\r\nbeta\r\n");
    EXPECT_EQ(run.File("X.TMP"), "<missing>");
    EXPECT_EQ(run.File("Y.TMP"), "<missing>");
    EXPECT_EQ(run.File("Z.DAT"), "<missing>");
    EXPECT_EQ(run.File("FULL/F.TXT"), "f\n");
    run.Host("test -d DIR/NEWDIR");
}

TEST(ShellCommands, HelpListsEqualTheirGoldenFiles)
{
    FolderRun run;
    run.Put("KEYS.TXT", "  ");
    run.Run({"help > d:\\HELP.TXT", "help /all < KEYS.TXT > d:\\HELPALL.TXT"});
    EXPECT_EQ(run.Output("HELP.TXT"), ShellGolden("help.txt"));
    EXPECT_EQ(run.Output("HELPALL.TXT"), ShellGolden("help_all.txt"));
}

// COPY onto a disk that fills up: "Insufficient disk space", the cut-short
// target deleted, the command stopped at that file (a wildcard copy does not
// go on making empty files) and errorlevel 1. The volume stays consistent.
TEST(ShellCommands, CopyOntoAFullDiskStopsWithoutAPartialFile)
{
    FolderRun run;
    run.Host(
        "mkdir IMG && mkfs.fat -C IMG/full.img 65536 >/dev/null && truncate -s 100M DIR/BIG1.DAT"
        " && truncate -s 100M DIR/BIG2.DAT && echo small > DIR/SMALL.TXT");
    run.Put("FULL.BAT",
        DosLines({
            "@echo off",
            "copy big1.dat e:\\",
            "if errorlevel 1 echo errorlevel 1",
            "copy *.dat e:\\",
            "if errorlevel 1 echo errorlevel 1",
            "copy small.txt e:\\",
            "dir e:\\ /b",
        }));
    run.Run({"imgmount e " + run.Home() + "/IMG/full.img", "command /c full.bat > d:\\FULL.TXT"});
    EXPECT_EQ(run.Output("FULL.TXT"),
        DosLines({
            "Insufficient disk space",
            "   0 File(s) copied.",
            "errorlevel 1",
            "Insufficient disk space",
            "   0 File(s) copied.",
            "errorlevel 1",
            " SMALL.TXT",
            "   1 File(s) copied.",
            "SMALL.TXT",
        }));
    run.Host("fsck.fat -n IMG/full.img >/dev/null");
}

// Host files named like DOS devices (CON.TXT, a bare AUX) get generated short
// names: DOS sees files, never the console, and COPY *.* copies them and ends.
TEST(ShellCommands, HostFilesNamedLikeDevicesAreFiles)
{
    FolderRun run;
    run.Put("CON.TXT", "not the console\r\n");
    run.Put("aux", "not the serial port\r\n");
    run.Put("PLAIN.TXT", "plain\r\n");
    run.Run({"copy *.* d:\\", "dir /b > d:\\DIR.TXT"});
    EXPECT_EQ(run.Output("DIR.TXT"), DosLines({"AUX~1", "CON~1.TXT", "PLAIN.TXT"}));
    EXPECT_EQ(run.Output("CON~1.TXT"), "not the console\r\n");
    EXPECT_EQ(run.Output("AUX~1"), "not the serial port\r\n");
    EXPECT_EQ(run.Output("PLAIN.TXT"), "plain\r\n");
}

// DIR adds up sizes past 4 GiB (two sparse files of 3 GiB) without wrapping.
TEST(ShellCommands, DirTotalsPastFourGigabytes)
{
    FolderRun run;
    run.Host("truncate -s 3G DIR/HUGE1.DAT && truncate -s 3G DIR/HUGE2.DAT");
    run.Run({"dir *.dat > d:\\DIR.TXT"});
    EXPECT_NE(
        run.Output("DIR.TXT").find("    2 File(s)     6,442,450,944 Bytes."), std::string::npos)
        << run.Output("DIR.TXT");
}
