// The program in a real window: an Xvfb server started for this test, the
// launcher's OpenGL window on it with the machine running behind it, and the
// three ends of a run (termination signal, window closed, fatal error).
//
// Each run is a child process that enters the program's real entry; the
// machine runs a guest "JMP $" loop in place of the shell, so the run lasts
// until something ends it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "frontend/console.h"
#include "frontend/program_entry.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/main_loop.h"
#include "machine/memory.h"
#include "machine/pic_events.h"
#include "support/temp_folder.h"

namespace {

// --- the child's side -------------------------------------------------------

uint32_t ticks_until_fatal = 0; // 0: the run never fails by itself

void MarkShutdown(Section* section)
{
    CONSOLE_PrintLine("TEST: section %s shut down", section->Name().c_str());
}

void CountDownToFatal()
{
    if (ticks_until_fatal && --ticks_until_fatal == 0)
        UTIL_FatalError("TEST: failure inside the run");
}

// Spins the CPU on "JMP $" at 0000:7C00 with interrupts off: the main loop
// runs its ticks and pumps host events until the run is ended from outside.
void SpinningMachine(ConfigRegistry* registry)
{
    registry->FindSection("quarvo")->RegisterShutdown(MarkShutdown);
    MEM_WriteByte(0x7C00, 0xEB);
    MEM_WriteByte(0x7C01, 0xFE);
    segment_values[SEG_CS] = 0;
    segment_bases[SEG_CS] = 0;
    reg_eip = 0x7C00;
    reg_flags = 0x0002;
    LAZYFLAGS_Discard();
    if (ticks_until_fatal)
        PIC_AddTickListener(CountDownToFatal);
    CONSOLE_PrintLine("TEST: machine running");
    MACHINE_RunLoop();
    UTIL_FatalError("TEST: the run loop returned");
}

// --- the test's side ---------------------------------------------------------

class XvfbServer {
public:
    XvfbServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: the server must not reset when a run's last client
            // leaves, or the next run's connection can be refused.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display number it chose, then a line feed, once it
        // accepts clients; the number may arrive in more than one piece.
        std::string number;
        char c = 0;
        for (;;) {
            const ssize_t got = read(fds[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        close(fds[0]);
        if (c == '\n' && !number.empty())
            m_display = ":" + number;
    }
    ~XvfbServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// A run of the program in a child process; a run the test could not end is
// killed when the test is over, so no process outlives it.
struct ChildRun {
    pid_t pid = -1;
    std::string log_path;
    ChildRun() = default;
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    ChildRun(ChildRun&& other) noexcept
        : pid(other.pid)
        , log_path(std::move(other.log_path))
    {
        other.pid = -1;
    }
    ~ChildRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

ChildRun StartQuarvo(const XvfbServer& x, const TempFolder& home, std::vector<std::string> args,
    uint32_t fatal_after_ticks = 0)
{
    ChildRun run;
    run.log_path = home.File("log.txt");
    std::fflush(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(home.Path().c_str()) != 0)
            _exit(126);
        setenv("HOME", home.Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("DISPLAY", x.Display().c_str(), 1);
        if (!std::freopen(run.log_path.c_str(), "w", stdout))
            _exit(126);
        ticks_until_fatal = fatal_after_ticks;
        FRONTEND_SetStartFunction(SpinningMachine);
        args.insert(args.begin(), "quarvo");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int status = FRONTEND_Main(int(args.size()), argv.data());
        std::fflush(nullptr);
        // Straight out: the host's X and GL libraries keep memory until exit,
        // which is not this program's to free.
        _exit(status);
    }
    return run;
}

// The child's exit code, -1 when it did not exit normally.
int WaitFor(ChildRun& run)
{
    int status = 0;
    const pid_t pid = run.pid;
    run.pid = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The id of the window whose title begins with the caption, waiting for it to
// appear (the outer time-out only guards against a hung run).
std::string FindWindow(const XvfbServer& x)
{
    return Shell("DISPLAY=" + x.Display()
        + " timeout 60 xdotool search --sync --name '^Quarvo SVN, CPU speed:' 2>/dev/null"
          " | head -n 1");
}

// Xlib's client-message event (XClientMessageEvent in X11/Xlib.h), padded to
// the size of XEvent; declared here because Xlib's macros clash with the test
// framework's names.
struct XClientMessage {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long data[5];
};
union XEventBuffer {
    XClientMessage client;
    long pad[24];
};
constexpr int X_CLIENT_MESSAGE = 33;
constexpr long X_CURRENT_TIME = 0;

// What a window manager sends when the user closes a window: the
// WM_DELETE_WINDOW client message (ICCCM 4.2.8.1).
bool SendCloseRequest(const XvfbServer& x, unsigned long window)
{
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    if (!xlib)
        return false;
    auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
    auto intern
        = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(xlib, "XInternAtom"));
    auto send = reinterpret_cast<int (*)(void*, unsigned long, int, long, XEventBuffer*)>(
        dlsym(xlib, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
    bool sent = false;
    if (open_display && intern && send && flush && close_display) {
        if (void* display = open_display(x.Display().c_str())) {
            XEventBuffer event {};
            event.client.type = X_CLIENT_MESSAGE;
            event.client.window = window;
            event.client.message_type = intern(display, "WM_PROTOCOLS", 0);
            event.client.format = 32;
            event.client.data[0] = long(intern(display, "WM_DELETE_WINDOW", 0));
            event.client.data[1] = X_CURRENT_TIME;
            sent = send(display, window, 0, 0, &event) != 0;
            flush(display);
            close_display(display);
        }
    }
    dlclose(xlib);
    return sent;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Window : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start"; }
    static XvfbServer* server;
};
XvfbServer* Window::server = nullptr;

} // namespace

TEST_F(Window, TerminationSignalEndsTheRunInOrder)
{
    TempFolder home;
    ChildRun run = StartQuarvo(*server, home, {"-fullscreen"});
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(WaitFor(run), 0);

    const std::string log = ReadWholeFile(run.log_path);
    EXPECT_TRUE(Contains(log, "[TALU] Create window fullscreen=0\n")) << log;
    EXPECT_TRUE(Contains(log, "[TALU] Fullscreen = 1\n")) << log;
    EXPECT_TRUE(Contains(log, "[TALU] Init OpenGL\n")) << log;
    EXPECT_TRUE(Contains(log, "TEST: machine running\n")) << log;
    EXPECT_TRUE(Contains(log, "TEST: section quarvo shut down\n")) << log;
    EXPECT_FALSE(Contains(log, "Exit to error")) << log;
    // The signal is logged when it is taken, the end once everything is down.
    const size_t received = log.find("HOST: SIGTERM received, shutting down\n");
    const size_t section_down = log.find("TEST: section quarvo shut down\n");
    const size_t complete = log.find("HOST: shut-down complete\n");
    EXPECT_LT(received, section_down) << log;
    EXPECT_NE(complete, std::string::npos) << log;
    EXPECT_LT(section_down, complete) << log;
}

TEST_F(Window, ClosingTheWindowEndsTheRunInOrder)
{
    TempFolder home;
    ChildRun run = StartQuarvo(*server, home, {});
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
    const std::string title
        = Shell("DISPLAY=" + server->Display() + " xdotool getwindowname " + window);
    EXPECT_EQ(title.rfind("Quarvo SVN, CPU speed:", 0), 0u) << title;
    ASSERT_TRUE(SendCloseRequest(*server, std::stoul(window)));
    EXPECT_EQ(WaitFor(run), 0);

    const std::string log = ReadWholeFile(run.log_path);
    EXPECT_TRUE(Contains(log, "TEST: section quarvo shut down\n")) << log;
    EXPECT_FALSE(Contains(log, "Exit to error")) << log;
}

TEST_F(Window, QuitHotkeyEndsTheRunInOrder)
{
    TempFolder home;
    ChildRun run = StartQuarvo(*server, home, {});
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
    // The window holds the keyboard (the mouse is captured from the start).
    Shell("DISPLAY=" + server->Display() + " xdotool key ctrl+F9");
    EXPECT_EQ(WaitFor(run), 0);

    const std::string log = ReadWholeFile(run.log_path);
    EXPECT_TRUE(Contains(log, "TEST: section quarvo shut down\n")) << log;
    EXPECT_FALSE(Contains(log, "Exit to error")) << log;
}

TEST_F(Window, FatalErrorIsLoggedAfterTheShutDowns)
{
    TempFolder home;
    home.Write("quarvo.conf", "[sdl]\nwaitonerror=false\n");
    ChildRun run = StartQuarvo(*server, home, {}, 200);
    EXPECT_EQ(WaitFor(run), 0);

    const std::string log = ReadWholeFile(run.log_path);
    const size_t running = log.find("TEST: machine running\n");
    const size_t shut_down = log.find("TEST: section quarvo shut down\n");
    const size_t error = log.find("Exit to error: TEST: failure inside the run\n");
    ASSERT_NE(running, std::string::npos) << log;
    ASSERT_NE(shut_down, std::string::npos) << log;
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_LT(running, shut_down);
    EXPECT_LT(shut_down, error);
}
