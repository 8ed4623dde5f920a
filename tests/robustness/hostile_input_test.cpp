// Hostile input to the real programs, through the paths a user takes: images of
// the wrong size for bare-machine and unreadable configuration files for quarvo.
// Each run must end with an exit status (no signal) and say what went wrong.
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Noise(size_t count)
{
    std::mt19937 engine(20261221u);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(engine());
    return bytes;
}

TEST(HostileInput, BareMachineImages)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    WriteFile(dir + "/empty.img", "");
    WriteFile(dir + "/one.img", "x");
    // 2 MiB of noise: the time limit ends the run, or a fatal error names the
    // state the noise reached (a forged callback instruction, for one).
    WriteFile(dir + "/big.img", Noise(2u << 20));
    struct Case {
        std::string arguments;
        int status; // -2: the time limit, or a fatal error with its message
        std::string message;
        const char* why;
    };
    const Case cases[] = {
        {"--floppy " + dir + "/empty.img", 2, "holds at least one 512-byte sector", "empty"},
        {"--floppy " + dir + "/one.img", 2, "has 1", "one byte"},
        {"--rom " + dir + "/big.img", 2, "a ROM image must be 65536 bytes", "2 MiB as a ROM"},
        {"--floppy " + dir + "/big.img --max-ms 50", -2, "", "2 MiB of noise as a floppy"},
        {"--floppy " + dir + "/big.img --core full --max-ms 50", -2, "", "the same, full core"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CommandRun run = RunCommand(
            std::string(QUARVO_BINARY_DIR) + "/bare-machine " + c.arguments + " 2>&1 >/dev/null");
        if (c.status == -2 && run.status == 125) {
            EXPECT_NE(run.out.find("Exit to error: "), std::string::npos) << run.out;
            continue;
        }
        EXPECT_EQ(run.status, c.status == -2 ? 124 : c.status) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}

TEST(HostileInput, QuarvoConfigurationFiles)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    WriteFile(dir + "/garbage.conf", Noise(8192));
    WriteFile(dir + "/long.conf",
        "[cpu]\ncycles=" + std::string(100000, '9') + "\n[" + std::string(70000, 'a')
            + "\n[nosuchsection]\nkey=value\n" + std::string(200000, 'b') + "\n");
    for (const char* name : {"garbage.conf", "long.conf"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const CommandRun run
            = RunCommand("cd " + dir + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                + QUARVO_BINARY_DIR + "/quarvo -conf " + path + " -exit 2>&1");
        EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000);
        EXPECT_NE(run.out.find("CONFIG:Loading primary settings from config file " + path),
            std::string::npos);
    }
}

} // namespace
