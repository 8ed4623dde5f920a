// The real program headless with COM1 passed through to a pseudo-terminal:
// a DOS program programs the UART, sends and receives through its ports, and
// writes the device COM1 as a file and through int 21h AH=04h; the test is the far end on the
// master side and checks the line settings on its own descriptor of the slave.
#include <atomic>
#include <chrono>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

// A pseudo-terminal pair; the test keeps the slave open as well, so the
// master never sees the line hang up between runs.
struct PtyPair {
    PtyPair()
    {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            slave_path = name;
    }
    ~PtyPair()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
    // Bytes from the master until `count` arrived or `seconds` passed.
    std::string Receive(size_t count, int seconds) const
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p {master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(master, buffer, sizeof(buffer));
            if (n > 0)
                got.append(buffer, size_t(n));
        }
        return got;
    }

    int master = -1;
    int slave = -1;
    std::string slave_path;
};

ChildResult RunProgram(const TempFolder& home, const PtyPair& pty, const std::string& command)
{
    return RunQuarvoHeadless(home.Path(), {"mount c " + home.File("DIR"), "c:", command}, {},
        {"QUARVO_serial_serial1=directserial realport:" + pty.slave_path});
}

void Install(const TempFolder& home, const std::string& program, const std::string& file)
{
    const std::vector<uint8_t> image = dos_machine::DosMachine::ReadProgram(program);
    ASSERT_FALSE(image.empty());
    std::system(("mkdir -p '" + home.File("DIR") + "'").c_str());
    home.Write("DIR/" + file, std::string(image.begin(), image.end()));
}

} // namespace

TEST(SerialPty, TheUartsLineFormatAndBytesReachTheHostPort)
{
    struct Row {
        const char* command;
        speed_t speed;
        tcflag_t size;
        const char* why;
    };
    // A pseudo-terminal keeps eight data bits without parity whatever it is
    // told (the program logs that the format is not supported); the rate
    // follows. The formats themselves are checked against a fake device.
    const Row rows[] = {
        {"sertest > out.txt", B9600, CS8, "9600 8N1"},
        {"sertest 7 > out.txt", B2400, CS8, "2400 7E1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        PtyPair pty;
        ASSERT_FALSE(pty.slave_path.empty());
        termios before {};
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        TempFolder home;
        Install(home, "sertest", "SERTEST.COM");
        std::string hello;
        termios during {};
        std::thread far_end([&] {
            hello = pty.Receive(5, 60);
            tcgetattr(pty.slave, &during);
            if (hello == "HELLO")
                (void)!write(pty.master, "abcde", 5);
        });
        const ChildResult result = RunProgram(home, pty, row.command);
        far_end.join();
        EXPECT_EQ(hello, "HELLO");
        EXPECT_EQ(ReadWholeFile(home.File("DIR/OUT.TXT")), "abcde") << result.out;
        EXPECT_EQ(cfgetospeed(&during), row.speed);
        EXPECT_EQ(during.c_cflag & CSIZE, row.size);
        EXPECT_EQ(during.c_cflag & PARENB, 0u);
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u) << "raw while the program runs";
        termios after {};
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "the settings are back";
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

TEST(SerialPty, TheDeviceCom1AsAFile)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slave_path.empty());
    TempFolder home;
    Install(home, "comfile", "COMFILE.COM");
    std::string got;
    std::thread far_end([&] { got = pty.Receive(3073, 90); });
    RunProgram(home, pty, "comfile > out.txt");
    far_end.join();
    ASSERT_EQ(got.size(), 3073u);
    EXPECT_EQ(got.back(), '!') << "int 21h AH=04h on COM1";
    for (size_t i = 0; i < 3072; ++i) {
        if (uint8_t(got[i]) != uint8_t(i)) {
            ADD_FAILURE() << "byte " << i << " is " << int(uint8_t(got[i]));
            break;
        }
    }
    const std::string out = ReadWholeFile(home.File("DIR/OUT.TXT"));
    EXPECT_NE(out.find("written 0C00"), std::string::npos) << out;
    EXPECT_NE(out.find("read 0000"), std::string::npos) << "nothing arrived" << out;
    // One second of emulated time is 18.2 ticks of the BIOS clock.
    const size_t ticks = out.find("ticks ");
    ASSERT_NE(ticks, std::string::npos) << out;
    const long count = std::strtol(out.substr(ticks + 6, 4).c_str(), nullptr, 16);
    EXPECT_GE(count, 17) << out;
    EXPECT_LE(count, 20) << out;
}
