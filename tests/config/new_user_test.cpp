// The program as a new user meets it: no configuration anywhere, so the first
// run writes the per-user file with every section, and the second reads it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {
using ProgramRun = CommandRun;

// Runs the program in the folder with HOME pointing there; -exit ends the run
// after AUTOEXEC.BAT instead of at a prompt nobody answers.
ProgramRun RunQuarvo(const TempFolder& home, const std::string& arguments = "")
{
    const std::string command = "cd '" + home.Path()
        + "' && env -u XDG_CONFIG_HOME SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='"
        + home.Path() + "' '" QUARVO_BINARY_DIR "/quarvo' " + arguments + " -exit 2>&1 </dev/null";
    return RunCommand(command);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(NewUser, FirstRunWritesDefaultsSecondRunReadsThem)
{
    TempFolder home;
    const std::string config = home.Path() + "/.config/quarvo/quarvo-SVN.conf";

    const ProgramRun first = RunQuarvo(home);
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_TRUE(Contains(
        first.out, "CONFIG: Generating default configuration.\nWriting it to " + config + "\n"))
        << first.out;
    const std::string written = ReadWholeFile(config);
    size_t last = 0;
    for (const char* header : {"[quarvo]", "[render]", "[cpu]", "[mixer]", "[midi]", "[sblaster]",
             "[gus]", "[speaker]", "[joystick]", "[serial]", "[dos]", "[autoexec]"}) {
        SCOPED_TRACE(header);
        const size_t at = written.find(std::string("\n") + header + "\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, last); // in declaration order
        last = at;
    }
    EXPECT_TRUE(Contains(written, "#  memsize: Amount of memory Quarvo has in megabytes."));
    EXPECT_TRUE(Contains(first.out, "CONFIG:Loading primary settings from config file " + config));

    const ProgramRun second = RunQuarvo(home);
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_FALSE(Contains(second.out, "Generating default configuration")) << second.out;
    EXPECT_TRUE(Contains(second.out, "CONFIG:Loading primary settings from config file " + config))
        << second.out;
}

TEST(NewUser, ConfFilesAndTheCurrentFolder)
{
    TempFolder home;
    home.Write("quarvo.conf", "[quarvo]\nmachine=nosuchmachine\n");
    home.Write("extra.conf", "[cpu]\ncycles=max\n");

    // quarvo.conf in the current folder is read when no -conf is given.
    const ProgramRun local = RunQuarvo(home);
    EXPECT_TRUE(Contains(local.out, "CONFIG:Loading primary settings from config file quarvo.conf"))
        << local.out;
    EXPECT_TRUE(
        Contains(local.out, "\"nosuchmachine\" is not a valid value for variable: machine."))
        << local.out;
    EXPECT_FALSE(Contains(local.out, "Generating default configuration"));

    // -conf replaces it; an unreadable -conf is skipped.
    const ProgramRun conf = RunQuarvo(home, "-conf missing.conf -conf extra.conf");
    EXPECT_EQ(conf.status, 0) << conf.out;
    EXPECT_TRUE(Contains(conf.out, "CONFIG:Loading primary settings from config file extra.conf"))
        << conf.out;
    EXPECT_FALSE(Contains(conf.out, "quarvo.conf")) << conf.out;

    // A -conf name missing here is looked up in the per-user folder.
    const std::string user_dir = home.Path() + "/.config/quarvo";
    ASSERT_EQ(std::system(("mkdir -p '" + user_dir + "'").c_str()), 0);
    home.Write(".config/quarvo/other.conf", "[cpu]\ncycles=max\n");
    const ProgramRun other = RunQuarvo(home, "-conf other.conf");
    EXPECT_TRUE(Contains(
        other.out, "CONFIG:Loading primary settings from config file " + user_dir + "/other.conf"))
        << other.out;

    // -userconf comes first (written with the defaults when missing), then -conf.
    const ProgramRun both = RunQuarvo(home, "-conf extra.conf -userconf");
    const std::string user_file = user_dir + "/quarvo-SVN.conf";
    const size_t generated
        = both.out.find("CONFIG: Generating default configuration.\nWriting it to " + user_file);
    const size_t primary
        = both.out.find("CONFIG:Loading primary settings from config file " + user_file);
    const size_t additional
        = both.out.find("CONFIG:Loading additional settings from config file extra.conf");
    ASSERT_NE(generated, std::string::npos) << both.out;
    ASSERT_NE(primary, std::string::npos) << both.out;
    ASSERT_NE(additional, std::string::npos) << both.out;
    EXPECT_LT(generated, primary);
    EXPECT_LT(primary, additional);
}

TEST(NewUser, FatalErrorIsLoggedAndTheRunEndsInOrder)
{
    TempFolder home;
    // A language file that does not exist ends the run while the machine is assembled.
    const ProgramRun run = RunQuarvo(home, "-lang missing.lng");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.out, "Exit to error: MSG:Can't load messages: missing.lng\n"))
        << run.out;
}

// A value refused by one part of a compound setting is reported under the
// setting's own name, the one the file and CONFIG use.
TEST(NewUser, ARefusedValueNamesTheSettingAsTheFileWritesIt)
{
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"[render]\nscaler=bogus\n",
            "\"bogus\" is not a valid value for variable: scaler.\n"
            "It might now be reset to the default value: normal2x"},
        {"[serial]\nserial1=bogus\n", "\"bogus\" is not a valid value for variable: serial1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder home;
        home.Write("quarvo.conf", c.file);
        const ProgramRun run = RunQuarvo(home);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(Contains(run.out, c.message)) << run.out;
    }
}
