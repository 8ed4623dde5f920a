// The bare-machine runner as a user runs it: exit statuses, the time limit,
// standard output holding only the guest's bytes, and refused command lines.
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/run_command.h"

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RunResult result = RunBareMachine(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
    }
    std::remove(conf.c_str());
}

} // namespace
