// CONFIG.COM in the real program, headless: settings read and changed while
// the machine runs (the values read back by later lines and by %CONFIG% in
// the first shell), the help texts, the autoexec lines, the files it writes
// into the per-user configuration folder, secure mode and the restart with
// new arguments. A batch file's lines append to D:\OUT.TXT, compared with
// its golden file (the temporary HOME written as /tmp/quarvo-test-XXXXXX).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/folder_run.h"

TEST(Config, ReadsAndChangesSettingsWhileRunning)
{
    FolderRun run;
    std::vector<std::string> lines = {
        "config -get \"cpu cycles\"",
        "echo [%CONFIG%]",
        "config -get cycles",
        "config -get nosuchsection cycles",
        "config -get cpu nosuch",
        "config -get",
        "config -set cpu cycles=10000",
        "config -get cycles",
        "config -set cycles=11000",
        "config -get cycles",
        "config -set cpu cycles 12000",
        "config -get cycles",
        "config -set \"cpu cycles\" 13000",
        "config -get cycles",
        "cycles=5000",
        "config -get cycles",
        "cycles",
        // Longer than a DOS command tail: CONFIG still gets all of it.
        "mapperfile=" + std::string(130, 'm') + ".map",
        "config -get mapperfile",
        "config -set gus true",
        "config -get gus gus",
        "config -set cpu cycles=fast",
        "config -set cpu nosuch=1",
        "config -set nosuch=1",
        "config -set cpu",
        "config -h cycles",
        "config -h sections",
        "config -h cpu",
        "config -h autoexec",
        "config -axclear -axadd \"echo one\" two -axtype",
        "config -axadd",
        "config",
        "config foo",
        "config -rmconf",
        "config -wc /tmp/anywhere.conf",
        "config -wc ../up.conf",
        "config -wc mine.conf",
        "config -wl lang.txt",
        "config -wcp -l",
        "config -securemode",
        "config -wc again.conf",
        "mount e " + run.Home(),
        "config -get cycles",
    };
    // A batch file of the first shell (so that %CONFIG% is its variable): each
    // line adds its own text and what it printed to one file.
    std::vector<std::string> script = {"@echo off"};
    for (const std::string& line : lines) {
        script.push_back("echo ## " + line + " >> d:\\OUT.TXT");
        script.push_back(line + " >> d:\\OUT.TXT");
        script.push_back("echo. >> d:\\OUT.TXT");
    }
    run.Put("G.BAT", DosLines(script));
    run.Run({"call g.bat"});
    // -l shows the program as started: its build folder is written as BUILD.
    std::string out = run.Output("OUT.TXT");
    const std::string binary = QUARVO_BINARY_DIR "/quarvo";
    for (size_t at = out.find(binary); at != std::string::npos; at = out.find(binary, at))
        out.replace(at, binary.size(), "BUILD/quarvo");
    EXPECT_EQ(out, ShellGolden("config_out.txt"));
    const std::string folder = ".config/quarvo/";
    // The written configuration holds the value set last.
    const std::string written = run.Read(folder + "mine.conf");
    EXPECT_NE(written.find("\ncycles=5000\n"), std::string::npos) << written.substr(0, 2000);
    EXPECT_EQ(run.Read(folder + "again.conf"), "<missing>") << "refused in secure mode";
    EXPECT_EQ(run.Read("up.conf"), "<missing>");
    EXPECT_NE(run.Read("quarvo.conf"), "<missing>") << "-wcp: in the host's current folder";
    // The language file: every message in the order of its definition.
    const std::string language = run.Read(folder + "lang.txt");
    const size_t first = language.find(":PROGRAM_CONFIG_NOCONFIGFILE\n");
    const size_t last = language.find(":PROGRAM_CONFIG_MISSINGPARAM\n");
    const size_t shell = language.find(":SHELL_CMD_DIR_HELP\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, last);
    EXPECT_NE(shell, std::string::npos);
    EXPECT_NE(language.find(":PROGRAM_CONFIG_USAGE\nConfig tool:\n"), std::string::npos);
}

TEST(Config, RestartsWithNewArguments)
{
    FolderRun run;
    // The second run makes its own folder; the lines after the restart never run.
    run.Run(
        {"config -r -noconsole -c \"mount c " + run.Home() + "/DIR\" -c \"md c:\\second\" -exit",
            "md c:\\first"});
    EXPECT_FALSE(run.Result().hung);
    run.Host("test -d DIR/SECOND");
    run.Host("test ! -e DIR/FIRST");
}
