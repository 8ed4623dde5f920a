// Hostile input to the real programs, through the paths a user takes: images of
// the wrong size for bare-machine and unreadable configuration files for quarvo.
// Each run must end with an exit status (no signal) and say what went wrong.
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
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
    ASSERT_EQ(mkfifo((dir + "/fifo.img").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.img").c_str(), 0700), 0);
    WriteFile(dir + "/huge.img", "");
    ASSERT_EQ(truncate((dir + "/huge.img").c_str(), off_t(4) << 30), 0);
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
        {"--floppy " + dir + "/fifo.img", 2,
            "image '" + dir + "/fifo.img' is a FIFO, not a regular file",
            "a FIFO, which nobody writes to"},
        {"--rom " + dir + "/folder.img", 2, "is a directory, not a regular file", "a directory"},
        {"--floppy /dev/zero", 2, "image '/dev/zero' is a character device", "a device"},
        {"--floppy " + dir + "/huge.img", 2,
            "a floppy image holds at most 2949120 bytes (2.88 MB); '" + dir
                + "/huge.img' has 4294967296",
            "a 4 GiB sparse file"},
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

// Under AddressSanitizer the program reserves terabytes of address space for
// its shadow memory, so only the optimised build runs under "ulimit -v"; the
// peak resident size is checked in both.
#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t ADDRESS_SPACE_LIMIT = 0;
#else
constexpr uint64_t ADDRESS_SPACE_LIMIT = uint64_t(2) << 30;
#endif
constexpr long PEAK_MEMORY_LIMIT_KB = 512 * 1024;

} // namespace

// Files that are no configuration, language or mapper file at all: each is
// refused with a line naming it, the run goes on as for a missing file (the
// built-in messages and binds stay), and memory stays bounded.
TEST(HostileInput, QuarvoStartupFiles)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    const std::string sparse = dir + "/sparse.conf";
    {
        const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(2) << 30), 0);
        close(fd);
    }
    WriteFile(dir + "/line.conf", "[cpu]\ncycles=" + std::string(100u << 20, '9'));

    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/zero", "a character device, not a regular file"},
        {fifo, "a FIFO, not a regular file"},
        {dir + "/folder", "a directory, not a regular file"},
        {sparse, "it holds 2147483648 bytes, more than the 1048576"},
        {dir + "/line.conf", "it holds 104857613 bytes, more than the 1048576"},
    };
    struct Kind {
        const char* option; // the switch that names the file, or none
        const char* name;   // in the refusal line
    };
    const Kind kinds[] = {{"-conf", "config"}, {"-lang", "language"}, {nullptr, "mapper"}};
    for (const Case& c : cases) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.path);
            ChildOptions child;
            child.argv = {QUARVO_BINARY_DIR "/quarvo", "-exit"};
            if (kind.option)
                child.argv.insert(child.argv.begin() + 1, {kind.option, c.path});
            child.env = {"HOME=" + dir, "XDG_CONFIG_HOME", "SDL_VIDEODRIVER=dummy",
                "SDL_AUDIODRIVER=dummy", "QUARVO_SDL_WAITONERROR=false"};
            if (!kind.option)
                child.env.push_back("QUARVO_SDL_MAPPERFILE=" + c.path);
            child.folder = dir;
            child.address_space_limit = ADDRESS_SPACE_LIMIT;
            const ChildResult run = RunChild(child);
            const std::string log = run.out.substr(0, 4000);
            EXPECT_FALSE(run.hung) << log;
            EXPECT_EQ(run.status, 0) << log;
            EXPECT_LT(run.max_rss_kb, PEAK_MEMORY_LIMIT_KB);
            const std::string refusal
                = std::string("HOST: ") + kind.name + " file " + c.path + " not read: " + c.reason;
            EXPECT_NE(run.out.find(refusal), std::string::npos) << log;
            EXPECT_EQ(run.out.find("settings from config file " + c.path), std::string::npos)
                << log;
            EXPECT_EQ(run.out.find("Loading mapper settings from " + c.path), std::string::npos)
                << log;
            EXPECT_EQ(run.out.find("Exit to error"), std::string::npos) << log;
            EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << log;
            EXPECT_EQ(run.out.find("runtime error"), std::string::npos) << log;
        }
    }
}

// The per-user configuration file is a FIFO: it is neither read nor written
// (either would wait for ever), and the built-in defaults apply.
TEST(HostileInput, QuarvoUserConfigurationIsAFifo)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::string user_file = dir + "/.config/quarvo/quarvo-SVN.conf";
    ASSERT_EQ(system(("mkdir -p '" + dir + "/.config/quarvo'").c_str()), 0);
    ASSERT_EQ(mkfifo(user_file.c_str(), 0600), 0);
    ChildOptions child;
    child.argv = {QUARVO_BINARY_DIR "/quarvo", "-exit"};
    child.env
        = {"HOME=" + dir, "XDG_CONFIG_HOME", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    child.folder = dir;
    const ChildResult run = RunChild(child);
    EXPECT_FALSE(run.hung) << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(
        run.out.find("HOST: config file " + user_file + " not read: a FIFO"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("CONFIG: Using default settings. Create a configfile to change them"),
        std::string::npos)
        << run.out;
}
