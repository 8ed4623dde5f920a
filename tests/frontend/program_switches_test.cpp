// The real program's command-line switches, run as a new user would run them
// (headless: SDL's dummy video driver).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {
using ProgramRun = CommandRun;

bool FileExists(const std::string& path)
{
    struct stat info { };
    return stat(path.c_str(), &info) == 0;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs quarvo in the folder with HOME there; standard output only. -exit ends
// the run after AUTOEXEC.BAT instead of at a prompt nobody answers.
ProgramRun Quarvo(
    const TempFolder& home, const std::string& arguments, const std::string& video = "dummy")
{
    const std::string command = "cd '" + home.Path() + "' && env -u XDG_CONFIG_HOME HOME='"
        + home.Path() + "' SDL_VIDEODRIVER=" + video
        + " SDL_AUDIODRIVER=dummy '" QUARVO_BINARY_DIR "/quarvo' " + arguments
        + " -exit </dev/null 2>/dev/null";
    return RunCommand(command);
}

std::string UserConfig(const TempFolder& home)
{
    return home.Path() + "/.config/quarvo/quarvo-SVN.conf";
}

// A stand-in editor or file manager: writes its arguments to a file.
void WriteRecorder(const TempFolder& home, const std::string& name)
{
    home.Write(name, "#!/bin/sh\necho \"$0|$1\" > '" + home.File(name + ".args") + "'\n");
    chmod(home.File(name).c_str(), 0755);
}
} // namespace

// The exit status tells a run that a fatal error ended from an ordinary end,
// at start-up and while the machine runs; the log names the error.
TEST(ProgramSwitches, ExitStatusOfAFatalError)
{
    struct Case {
        const char* driver;
        const char* commands;
        int status;
        const char* why;
    };
    const Case cases[] = {
        {"dummy", "-c exit", 0, "the shell's EXIT"},
        {"bogus", "-c exit", 1, "SDL cannot start its video"},
        {"dummy", "-c \"config -set cpu core=dynamic\" -c \"config -set cpu cputype=386_prefetch\"",
            1, "a setting the running machine refuses to run with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder home;
        const ProgramRun run = Quarvo(home, c.commands, c.driver);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_EQ(Contains(run.out, "Exit to error: "), c.status != 0) << run.out;
    }
}

TEST(ProgramSwitches, VersionBannerOnly)
{
    for (const char* name : {"-version", "--version"}) {
        SCOPED_TRACE(name);
        TempFolder home;
        const ProgramRun run = Quarvo(home, name);
        EXPECT_EQ(run.status, 0);
        // Five lines; no log, no window, no configuration file.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 5) << run.out;
        EXPECT_EQ(run.out.rfind("Quarvo version SVN", 0), 0u) << run.out;
        EXPECT_FALSE(Contains(run.out, "[TALU]")) << run.out;
        EXPECT_FALSE(Contains(run.out, "CONFIG")) << run.out;
        EXPECT_FALSE(FileExists(UserConfig(home)));
    }
}

TEST(ProgramSwitches, PrintConf)
{
    TempFolder home;
    const ProgramRun run = Quarvo(home, "-printconf");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, UserConfig(home) + "\n");
    EXPECT_TRUE(Contains(ReadWholeFile(UserConfig(home)), "[sdl]\n"));

    // A per-user folder that cannot be made: the file cannot be written.
    TempFolder blocked;
    blocked.Write(".config", "a file where the folder should be");
    const ProgramRun failed = Quarvo(blocked, "-printconf");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "tried creating " + UserConfig(blocked) + ". but failed");
}

TEST(ProgramSwitches, EditConf)
{
    TempFolder home;
    WriteRecorder(home, "ed.sh");
    // The first editor cannot be started, the second gets the path; the file
    // is written with the defaults first.
    const ProgramRun run = Quarvo(home, "-editconf ./missing-editor -editconf ./ed.sh -version");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadWholeFile(home.File("ed.sh.args")), "./ed.sh|" + UserConfig(home) + "\n");
    EXPECT_TRUE(Contains(ReadWholeFile(UserConfig(home)), "[sdl]\n"));

    const ProgramRun none = Quarvo(home, "-editconf ./missing-editor");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "can't find editor(s) specified at the command line.\n");

    TempFolder blocked;
    blocked.Write(".config", "x");
    const ProgramRun failed = Quarvo(blocked, "-editconf ./ed.sh");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "tried creating " + UserConfig(blocked) + ". but failed.\n");
}

TEST(ProgramSwitches, OpenCaptures)
{
    TempFolder home;
    WriteRecorder(home, "fm.sh");
    const std::string folder = home.Path() + "/.config/quarvo/capture";
    const ProgramRun run = Quarvo(home, "-opencaptures ./fm.sh");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadWholeFile(home.File("fm.sh.args")), "./fm.sh|" + folder + "\n");
    struct stat info { };
    EXPECT_TRUE(stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode));

    const ProgramRun missing = Quarvo(home, "-opencaptures ./no-such-manager");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "can't find filemanager ./no-such-manager\n");

    TempFolder blocked;
    blocked.Write(".config", "x");
    const ProgramRun not_folder = Quarvo(blocked, "-opencaptures ./fm.sh");
    EXPECT_EQ(not_folder.status, 1);
    EXPECT_EQ(not_folder.out,
        blocked.Path() + "/.config/quarvo/capture doesn't exists or isn't a directory.\n");
}

TEST(ProgramSwitches, EraseConfAndMapper)
{
    struct Case {
        const char* switches;
        const char* file;
        const char* warning;
    };
    const Case cases[] = {
        {"-eraseconf", "quarvo-SVN.conf",
            "Warning: quarvo.conf exists in current working directory.\n"
            "This will override the configuration file at runtime.\n"},
        {"-resetconf -erasemapper", "quarvo-SVN.conf",
            "Warning: quarvo.conf exists in current working directory.\n"
            "This will override the configuration file at runtime.\n"},
        {"-resetmapper", "mapper-SVN.map",
            "Warning: quarvo.conf exists in current working directory.\n"
            "Keymapping might not be properly reset.\n"
            "Please reset configuration as well and delete the quarvo.conf.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        TempFolder home;
        ASSERT_EQ(std::system(("mkdir -p '" + home.Path() + "/.config/quarvo'").c_str()), 0);
        const std::string target = home.Path() + "/.config/quarvo/" + c.file;
        home.Write(std::string(".config/quarvo/") + c.file, "[sdl]\n");
        home.Write("quarvo.conf", "[sdl]\n");
        const ProgramRun run = Quarvo(home, c.switches);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(Contains(run.out, c.warning)) << run.out;
        EXPECT_FALSE(FileExists(target));
        EXPECT_TRUE(FileExists(home.File("quarvo.conf"))) << "never deleted";

        // Nothing to delete and no quarvo.conf: silent, still code 0.
        const ProgramRun again = Quarvo(home, c.switches);
        EXPECT_EQ(again.status, 0);
    }
}

TEST(ProgramSwitches, NoConsoleWritesTheLogToFiles)
{
    TempFolder home;
    const ProgramRun run = Quarvo(home, "-noconsole");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    const std::string log = ReadWholeFile(home.File("stdout.txt"));
    EXPECT_EQ(log.rfind("Quarvo version SVN\n", 0), 0u) << log;
    const size_t dashes = log.find("\n---\n");
    const size_t generated = log.find("CONFIG: Generating default configuration.");
    ASSERT_NE(dashes, std::string::npos) << log;
    ASSERT_NE(generated, std::string::npos) << log;
    EXPECT_LT(dashes, generated);
    EXPECT_TRUE(FileExists(home.File("stderr.txt")));
}

// Started from a terminal with no display to open, the program says what to
// set and ends before anything starts, instead of letting SDL take over the
// terminal with a text-art driver. An empty SDL_VIDEODRIVER counts as unset.
TEST(ProgramSwitches, NoDisplayEndsWithTheReason)
{
    TempFolder home;
    const CommandRun run = RunCommand("cd '" + home.Path()
        + "' && env -u DISPLAY -u WAYLAND_DISPLAY" + " -u XDG_CONFIG_HOME HOME='" + home.Path()
        + "' SDL_VIDEODRIVER= SDL_AUDIODRIVER=dummy '" QUARVO_BINARY_DIR
          "/quarvo' -exit </dev/null 2>&1 >/dev/null");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.out, "no display: set DISPLAY, or SDL_VIDEODRIVER=dummy to run without a window\n");
    EXPECT_FALSE(FileExists(UserConfig(home))) << "the configuration was read";
}

// Every fixed joystick type builds its bind groups and ends the run cleanly,
// no host joystick needed: the groups go in the orderly shut-down, not in
// static destructors after the lists they take themselves off.
TEST(ProgramSwitches, EveryJoystickTypeEndsCleanly)
{
    for (const char* type : {"2axis", "4axis", "4axis_2", "fcs", "ch"}) {
        SCOPED_TRACE(type);
        TempFolder home;
        home.Write("quarvo.conf", std::string("[joystick]\njoysticktype=") + type + "\n");
        const CommandRun run
            = RunCommand("cd '" + home.Path() + "' && env -u XDG_CONFIG_HOME HOME='" + home.Path()
                + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" QUARVO_BINARY_DIR
                  "/quarvo' -c exit -exit </dev/null 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_FALSE(Contains(run.out, "Sanitizer")) << run.out;
    }
}
