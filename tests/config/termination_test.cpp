// SIGTERM, SIGHUP and SIGINT end the real programs in order in every phase:
// quarvo during a slow start-up (a FIFO, held open by the test, among its
// configuration files, then more files than it could read before the test
// ends), quarvo in a batch file that loops on GOTO, and bare-machine while
// its guest spins. Each run ends by itself with status 0, the signal and the
// completed shut-down in its log.
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

constexpr int SLOW_CONF_COUNT = 2000;

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(Termination, SignalsEndEveryPhaseInOrder)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::string fifo = dir + "/held.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, so a reader that waited on it would wait for ever.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // A megabyte of settings; read thousands of times it takes far longer than
    // the test waits.
    std::string settings = "[cpu]\n";
    while (settings.size() < 1000000)
        settings += "cycles=fixed 4000\n";
    const std::string big = folder.Write("big.conf", settings);

    std::vector<std::string> slow_start = {QUARVO_BINARY_DIR "/quarvo", "-conf", fifo};
    for (int i = 0; i < SLOW_CONF_COUNT; ++i) {
        slow_start.push_back("-conf");
        slow_start.push_back(big);
    }
    slow_start.push_back("-exit");
    const std::vector<std::string> spinning
        = {QUARVO_BINARY_DIR "/bare-machine", "--floppy", QUARVO_GUEST_DIR "/spin_forever.img"};
    // Built-in commands run no guest code: the batch loop itself takes the signal.
    folder.Write("loop.bat", "@echo off\r\necho started > started.txt\r\n:again\r\ngoto again\r\n");
    const std::vector<std::string> batch_loop = {
        QUARVO_BINARY_DIR "/quarvo", "-c", "mount c " + dir, "-c", "c:", "-c", "loop.bat", "-exit"};
    const char* const batch_started = "SHELL: Redirect output to started.txt";

    struct Case {
        const std::vector<std::string>& argv;
        int signal;
        const char* name;
        const char* send_when;
        const char* why;
    };
    const Case cases[] = {
        {slow_start, SIGTERM, "SIGTERM", "CONFIG:Loading primary settings", "quarvo starting"},
        {slow_start, SIGHUP, "SIGHUP", "CONFIG:Loading primary settings", "quarvo starting"},
        {spinning, SIGTERM, "SIGTERM", "BARE: running floppy image",
            "bare-machine running its guest"},
        {spinning, SIGINT, "SIGINT", "BARE: running floppy image",
            "bare-machine running its guest"},
        {batch_loop, SIGTERM, "SIGTERM", batch_started, "quarvo in a batch file's GOTO loop"},
        {batch_loop, SIGHUP, "SIGHUP", batch_started, "quarvo in a batch file's GOTO loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ", " + c.name);
        ChildOptions child;
        child.argv = c.argv;
        child.env
            = {"HOME=" + dir, "XDG_CONFIG_HOME", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        child.folder = dir;
        child.signal_when = c.send_when;
        child.signal = c.signal;
        const ChildResult run = RunChild(child);
        const std::string log = run.out.substr(0, 4000);
        ASSERT_TRUE(run.signal_sent) << log;
        EXPECT_FALSE(run.hung) << log;
        EXPECT_EQ(run.status, 0) << log;
        const size_t received
            = run.out.find(std::string("HOST: ") + c.name + " received, shutting down\n");
        const size_t complete = run.out.find("HOST: shut-down complete\n");
        EXPECT_NE(received, std::string::npos) << log;
        EXPECT_NE(complete, std::string::npos) << log;
        EXPECT_LT(received, complete) << log;
        if (&c.argv == &slow_start) {
            EXPECT_NE(
                run.out.find("HOST: config file " + fifo + " not read: a FIFO, not a regular file"),
                std::string::npos)
                << log;
            EXPECT_LT(CountOf(run.out, "settings from config file " + big), size_t(SLOW_CONF_COUNT))
                << "the start-up was cut short";
        }
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << log;
    }
    close(writer);
}

} // namespace
