// The bare-machine runner as a user runs it: exit statuses, the time limit,
// standard output holding only the guest's bytes, and refused command lines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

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
        {"cpu.cycles=nonsense", "\"nonsense\" is not a valid value for variable: type."},
        {"cpu.cycles=FIXED 4000", "\"FIXED\" is not a valid value for variable: type."},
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

// The guest's tone as the host's audio device got it: SDL's disk driver
// writes every buffer the callback filled into a file, one buffer each 23 ms
// (its default of 150 ms would starve the mixer), while the machine runs at
// the host's pace. The steering holds the tone at 1000 Hz, the buffers carry
// it at its level, and no buffer inside it was left silent. A busy host may
// run the driver's thread late, so the tone is measured where it is, period
// by period, not by its length.
TEST(BareMachine, SpeakerThroughTheHostDevice)
{
    TempFolder folder;
    const std::string raw = folder.File("h.raw");
    const RunResult result = RunCommand("env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw
        + "' SDL_DISKAUDIODELAY=23 " + QUARVO_BINARY_DIR + "/bare-machine --floppy "
        + Guest("speaker.img") + " --realtime --set mixer.nosound=false 2>/dev/null");
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "speaker: done\n");

    // Signed 16-bit stereo at 44100 Hz; the left side.
    std::ifstream file(raw, std::ios::binary);
    std::vector<int16_t> left;
    int16_t frame[2];
    while (file.read(reinterpret_cast<char*>(frame), sizeof(frame)))
        left.push_back(frame[0]);
    // The tone: the stretch between its first and its last full swing, 10 ms
    // inside either end (the pulse-width levels after it stay below 4000).
    const auto first = std::find_if(left.begin(), left.end(), [](int16_t s) { return s > 4000; });
    ASSERT_NE(first, left.end()) << left.size() << " frames, no tone";
    const auto last = std::find_if(left.rbegin(), left.rend(), [](int16_t s) { return s > 4000; });
    const size_t start = size_t(first - left.begin()) + 441;
    const size_t end = left.size() - size_t(last - left.rbegin()) - 441;
    ASSERT_GT(end, start + 44100 / 5) << left.size() << " frames, under 200 ms of tone";

    std::vector<double> crossings; // rising, placed between samples
    size_t zeros = 0;
    size_t longest_zeros = 0;
    double squares = 0;
    for (size_t i = start; i < end; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0)
            crossings.push_back(double(i - 1) + double(-left[i - 1]) / (left[i] - left[i - 1]));
        zeros = left[i] == 0 ? zeros + 1 : 0;
        longest_zeros = std::max(longest_zeros, zeros);
        squares += double(left[i]) * left[i];
    }
    ASSERT_GT(crossings.size(), 100u);
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    EXPECT_NEAR(44100.0 / periods[periods.size() / 2], 1000.0, 10.0);
    const double rms = std::sqrt(squares / double(end - start)) / 32768.0;
    EXPECT_NEAR(rms, 0.1453, 0.1453 * 0.03);
    EXPECT_LE(longest_zeros, 88u) << "a gap of over 2 ms";
}

} // namespace
