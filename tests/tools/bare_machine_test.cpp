// The bare-machine runner as a user runs it: exit statuses, the time limit,
// standard output holding only the guest's bytes, and refused command lines.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using RunResult = CommandRun;

RunResult RunBareMachine(const std::string& arguments)
{
    const std::string command
        = std::string(QUARVO_BINARY_DIR) + "/bare-machine " + arguments + " 2>/dev/null";
    return RunCommand(command);
}

std::string Guest(const char* name)
{
    return std::string(QUARVO_GUEST_DIR) + "/" + name;
}

TEST(BareMachine, StatusesAndOutput)
{
    ASSERT_TRUE(std::ifstream(std::string(QUARVO_BINARY_DIR) + "/bare-machine").good())
        << "bare-machine is not built";
    const std::string exit7 = Guest("exit_status.img");
    const std::string spin = Guest("spin_forever.img");
    const std::string conf = std::string(QUARVO_BINARY_DIR) + "/bare_machine_test.conf";
    std::ofstream(conf) << "[cpu]\ncycles=fixed 5000\n";
    const std::string shot = std::string(QUARVO_BINARY_DIR) + "/bare_machine_test_shot.png";
    struct Case {
        std::string arguments;
        int status;
        std::string out;
        const char* why;
    };
    const Case cases[] = {
        {"--floppy " + exit7, 7, "exit 7\n", "the byte written to port F4h is the status"},
        {"--floppy " + exit7 + " --conf " + conf + " --set cpu.core=normal --cycles 2000", 7,
            "exit 7\n", "configuration options are accepted"},
        {"--floppy " + spin + " --max-ms 30", 124, "spinning\n", "the time limit ends the run"},
        {"", 2, "", "an image is required"},
        {"--floppy " + Guest("no_such_image.img"), 2, "", "an unreadable image"},
        {"--rom " + exit7, 2, "", "a ROM must be 64 KiB"},
        {"--floppy " + exit7 + " --max-ms ten", 2, "", "the limit is a number"},
        {"--floppy " + exit7 + " --set cpu", 2, "", "--set needs section.property=value"},
        {"--floppy " + exit7 + " --set nosuch.cycles=1", 2, "", "an unknown section"},
        {"--floppy " + exit7 + " --set cpu.nosuch=1", 2, "", "an unknown property"},
        {"--floppy " + exit7 + " --conf " + conf + ".missing", 2, "", "a missing configuration"},
        {"--floppy " + exit7 + " --bogus", 2, "", "an unknown argument"},
        {"--floppy " + exit7 + " --screenshot", 2, "", "--screenshot needs a file"},
        {"--floppy " + Guest("boot_sector.img") + " --screenshot " + shot, 125,
            "boot: DL=00\nread: AX=0001\nsector 2 says hello\npast end: AH=04\nint 50h returned\n",
            "a screenshot when no frame was ever drawn fails the run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RunResult result = RunBareMachine(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
    }
    std::remove(conf.c_str());
}

// A triple fault makes the board reset the processor, and the BIOS's reset path
// idles three seconds before it ends the program; a shorter time limit still
// ends the run, on every core.
const char* const ALL_CORES[] = {"normal", "simple", "full", "prefetch", "dynamic"};

TEST(BareMachine, TimeLimitHoldsAcrossProcessorResets)
{
    for (const char* core : ALL_CORES) {
        SCOPED_TRACE(core);
        const RunResult result
            = RunCommand("timeout -s KILL 60 " QUARVO_BINARY_DIR "/bare-machine --floppy "
                + Guest("triple_fault.img") + " --core " + core + " --max-ms 300 2>/dev/null");
        EXPECT_EQ(result.status, 124);
        EXPECT_EQ(result.out, "triple fault\n");
    }
}

// A fatal error raised hundreds of run loops deep unwinds through every level
// to the runner, which logs it and ends with the machine-error status.
TEST(BareMachine, FatalErrorInNestedRunsEndsTheRun)
{
    for (const char* core : ALL_CORES) {
        SCOPED_TRACE(core);
        const RunResult result
            = RunCommand("timeout -s KILL 60 " QUARVO_BINARY_DIR "/bare-machine --floppy "
                + Guest("nested_fatal.img") + " --core " + core + " --max-ms 20000 2>&1");
        EXPECT_EQ(result.status, 125) << result.out;
        EXPECT_NE(result.out.find("reboot\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Exit to error: MACHINE: Run loops nested more than"),
            std::string::npos)
            << result.out;
    }
}

// The same configuration path as quarvo: files, then "QUARVO_" environment
// overrides, then the command line. The guest counts its own instructions per
// emulated millisecond, so the "cycles" setting that won shows in its output.
TEST(BareMachine, ConfigurationPath)
{
    const std::string image = Guest("instructions_per_ms.img");
    const std::string conf = std::string(QUARVO_BINARY_DIR) + "/bare_machine_cycles.conf";
    std::ofstream(conf) << "[cpu]\ncycles=fixed 3000\n";
    struct Case {
        std::string environment;
        std::string arguments;
        long per_ms;
        const char* why;
    };
    const Case cases[] = {
        {"QUARVO_CPU_CYCLES='fixed 5000'", "", 5000, "the environment"},
        {"quarvo_cpu_cycles='fixed 5000'", "--conf " + conf, 5000,
            "the environment (any case) over a file"},
        {"", "--conf " + conf, 3000, "the file alone"},
        {"QUARVO_CPU_CYCLES='fixed 5000'", "--cycles 'fixed 2000'", 2000,
            "the command line over the environment"},
        {"QUARVO_CPU_NOSUCH=1 QUARVO_NOSECTION_CYCLES=1", "--cycles 'fixed 4000'", 4000,
            "overrides naming nothing are ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RunResult result = RunCommand("env " + c.environment + " " + QUARVO_BINARY_DIR
            + "/bare-machine --floppy " + image + " " + c.arguments + " 2>/dev/null");
        ASSERT_EQ(result.status, 0) << result.out;
        const std::string prefix = "instructions per ms: ";
        ASSERT_EQ(result.out.rfind(prefix, 0), 0u) << result.out;
        const long per_ms = std::stol(result.out.substr(prefix.size()), nullptr, 16);
        // The timer interrupt's handler and its delivery take a few of each
        // millisecond's cycles.
        EXPECT_GT(per_ms, c.per_ms * 99 / 100) << result.out;
        EXPECT_LE(per_ms, c.per_ms) << result.out;
    }
    std::remove(conf.c_str());
}

// A value the property refuses ends the run with status 2 and the property's
// own reason, not as a property that does not exist.
TEST(BareMachine, RefusedSettings)
{
    const std::string image = Guest("exit_status.img");
    struct Case {
        std::string setting;
        std::string reason;
    };
    const Case cases[] = {
        {"cpu.cycles=nonsense", "\"nonsense\" is not a valid value for variable: cycles."},
        {"cpu.cycles=FIXED 4000", "\"FIXED\" is not a valid value for variable: cycles."},
        {"cpu.core=turbo", "\"turbo\" is not a valid value for variable: core."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const RunResult result = RunCommand(std::string(QUARVO_BINARY_DIR)
            + "/bare-machine --floppy " + image + " --set '" + c.setting + "' 2>&1 >/dev/null");
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.out.find(c.reason), std::string::npos) << result.out;
        EXPECT_NE(
            result.out.find("bare-machine: '" + c.setting + "' is refused"), std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("has no property"), std::string::npos) << result.out;
    }
}

// Hot keys pressed before the guest starts: "cycleup" raises fixed cycles by
// 10 % a press, which the guest's own count per millisecond shows; a name no
// module registered is refused.
TEST(BareMachine, HotkeysBeforeTheGuestStarts)
{
    const std::string image = Guest("instructions_per_ms.img");
    struct Case {
        std::string arguments;
        int status;
        long per_ms;
        const char* why;
    };
    const Case cases[] = {
        {"--cycles 'fixed 3000' --hotkey cycleup", 0, 3300, "one press"},
        {"--cycles 'fixed 3000' --hotkey cycleup --hotkey cycleup", 0, 3630, "two presses"},
        {"--hotkey nosuch", 2, 0, "an unknown hot key"},
        {"--hotkey", 2, 0, "a name is needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RunResult result = RunBareMachine("--floppy " + image + " " + c.arguments);
        ASSERT_EQ(result.status, c.status) << result.out;
        if (c.status != 0)
            continue;
        const long per_ms = std::stol(result.out.substr(result.out.find(": ") + 2), nullptr, 16);
        EXPECT_GT(per_ms, c.per_ms * 99 / 100) << result.out;
        EXPECT_LE(per_ms, c.per_ms) << result.out;
    }
    const RunResult unknown = RunCommand(std::string(QUARVO_BINARY_DIR) + "/bare-machine --floppy "
        + image + " --hotkey nosuch 2>&1 >/dev/null");
    EXPECT_NE(unknown.out.find("bare-machine: no hot key named 'nosuch'"), std::string::npos)
        << unknown.out;
}

// A video capture or a screenshot asked for before the guest starts waits for
// the first picture (window_picture.img sets mode 13h and draws), rather than
// being dropped on the frame of no size the first mode set hands over.
TEST(BareMachine, CapturesAskedForBeforeThePicture)
{
    struct Case {
        const char* hotkey;
        const char* extension;
        std::string check; // a command given the file; its output expected
        std::string want;
    };
    const Case cases[] = {
        {"video", ".avi",
            "ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height "
            "-of csv=p=0",
            "zmbv,320,200\n"},
        {"scrshot", ".png", "pngcheck", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hotkey);
        TempFolder home;
        const std::string captures = home.File("capture");
        const RunResult run = RunBareMachine("--floppy " + Guest("window_picture.img")
            + " --max-ms 1500 --hotkey " + c.hotkey + " --set 'quarvo.captures=" + captures + "'");
        EXPECT_EQ(run.status, 124);
        const CommandRun found = RunCommand("ls '" + captures + "'/*" + c.extension + " 2>&1");
        ASSERT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 1) << found.out;
        const std::string file = found.out.substr(0, found.out.size() - 1);
        const CommandRun checked = RunCommand(c.check + " '" + file + "' 2>&1");
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_NE(checked.out.find(c.want), std::string::npos) << checked.out;
    }
}

// The free-running clock outpaces any audio device: no sound by default, the
// host's device when a setting asks for it.
TEST(BareMachine, NoSoundUnlessAskedFor)
{
    const std::string image = Guest("exit_status.img");
    struct Case {
        std::string driver;
        std::string arguments;
        std::string log;
        const char* why;
    };
    const Case cases[] = {
        {"dummy", "", "MIXER: No Sound Mode Selected.", "the default"},
        {"dummy", "--set mixer.nosound=false", "", "asked for: SDL's dummy driver opens"},
        {"nosuch", "--set mixer.nosound=false",
            "MIXER: Can't open audio: No available audio device , running in nosound mode.",
            "a driver that does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RunResult result
            = RunCommand("env SDL_AUDIODRIVER=" + c.driver + " " + QUARVO_BINARY_DIR
                + "/bare-machine --floppy " + image + " " + c.arguments + " 2>&1 >/dev/null");
        EXPECT_EQ(result.status, 7);
        if (c.log.empty()) {
            EXPECT_EQ(result.out.find("MIXER:"), std::string::npos) << result.out;
        } else {
            EXPECT_NE(result.out.find(c.log + "\n"), std::string::npos) << result.out;
        }
    }
}

} // namespace
