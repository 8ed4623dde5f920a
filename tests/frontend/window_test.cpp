// The program in a real window: an Xvfb server started for this test, the
// launcher's OpenGL window on it with the machine running behind it, the
// three ends of a run (termination signal, window closed, fatal error), and
// the picture a guest draws as the window shows it, on each output path and
// with the launcher's bezels beside it.
//
// Each run is a child process that enters the program's real entry; the
// machine runs a guest program in place of the shell (a "JMP $" loop, or the
// picture of tests/guest/window_picture.asm), so the run lasts until
// something ends it.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "frontend/console.h"
#include "frontend/gfx_state.h"
#include "frontend/program_entry.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/main_loop.h"
#include "machine/memory.h"
#include "machine/pic_events.h"
#include "support/block_scaler_reference.h"
#include "support/png_picture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/xvfb_server.h"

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

int texture_limit = 0; // lowers the GL texture limit before the first frame when set
const char* picture_image = "window_picture.img"; // the boot image PictureMachine runs

void LoadSegment(SegmentIndex segment, uint16_t value)
{
    segment_values[segment] = value;
    segment_bases[segment] = uint32_t(value) << 4;
}

// Boots the picture image as a boot sector at 0000:7C00.
void PictureMachine(ConfigRegistry* registry)
{
    registry->FindSection("quarvo")->RegisterShutdown(MarkShutdown);
    CONSOLE_PrintLine(
        "TEST: pixel buffer %s", gfx_state.use_pixel_buffer ? "in use" : "not in use");
    if (texture_limit)
        gfx_state.max_texture_size = texture_limit;
    const std::string image = ReadWholeFile(std::string(QUARVO_GUEST_DIR) + "/" + picture_image);
    if (image.size() != 512)
        UTIL_FatalError("TEST: no picture image");
    MEM_WriteFromHost(0x7C00, image.data(), image.size());
    for (auto segment : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS})
        LoadSegment(segment, 0);
    reg_eip = 0x7C00;
    reg_esp = 0x7C00;
    reg_flags = 0x0002;
    LAZYFLAGS_Discard();
    CONSOLE_PrintLine("TEST: machine running");
    MACHINE_RunLoop();
    UTIL_FatalError("TEST: the run loop returned");
}

// Port E9h of the keyboard guest: every byte it read from port 60h.
void LogKeyByte(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    CONSOLE_PrintLine("TEST: key %02X", unsigned(value & 0xFF));
}

// Boots tests/guest/window_keys.asm, which passes each keyboard byte to port E9h.
void KeyMachine(ConfigRegistry* registry)
{
    IO_AttachWriter(0xE9, LogKeyByte, IO_WIDTH_BYTE, 1);
    picture_image = "window_keys.img";
    PictureMachine(registry);
}

// --- the test's side ---------------------------------------------------------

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
    uint32_t fatal_after_ticks = 0, StartFunction start = SpinningMachine,
    const std::vector<std::string>& environment = {})
{
    ChildRun run;
    run.log_path = home.File("log.txt");
    std::fflush(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        // A run never outlives the test, even one the test could not end.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(home.Path().c_str()) != 0)
            _exit(126);
        setenv("HOME", home.Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL takes a DirectColor visual for its OpenGL windows where the
        // server has one; xwdtopnm reads the dump of such a window with its
        // bytes in the wrong order (a plain X window of a known DirectColor
        // pixel comes out shifted the same way), so the picture is captured
        // from a TrueColor window.
        setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 1);
        setenv("DISPLAY", x.Display().c_str(), 1);
        // As a program started from a terminal has them, whatever the test
        // runner left ignored.
        signal(SIGHUP, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        for (const std::string& variable : environment) {
            const size_t equals = variable.find('=');
            setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        if (!std::freopen(run.log_path.c_str(), "w", stdout))
            _exit(126);
        ticks_until_fatal = fatal_after_ticks;
        FRONTEND_SetStartFunction(start);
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

// Waits until the run's log holds the text (the time-out only guards against
// a run that never gets there).
bool WaitForLog(const ChildRun& run, const std::string& text)
{
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (ReadWholeFile(run.log_path).find(text) != std::string::npos)
            return true;
        usleep(100 * 1000);
    }
    return false;
}

// The id of the window whose title begins with the caption, waiting for it to
// appear (the time-outs only guard against a hung run). xdotool gives up when
// a window it looks at goes away meanwhile, as the last run's does while the
// server takes it down: it is asked again.
std::string FindWindow(const XvfbServer& x)
{
    for (int attempt = 0; attempt < 60; ++attempt) {
        const std::string id = Shell("DISPLAY=" + x.Display()
            + " timeout 60 xdotool search --sync --name '^Quarvo SVN, CPU speed:' 2>/dev/null"
              " | head -n 1");
        if (!id.empty())
            return id;
        usleep(100 * 1000);
    }
    return "";
}

// The window's contents as the X server holds them: xwd's dump made a PNG.
Picture CaptureWindow(const XvfbServer& x, const std::string& window, const std::string& path)
{
    Shell("DISPLAY=" + x.Display() + " xwd -silent -id " + window
        + " 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng > " + path + " 2>/dev/null");
    return ReadPng(path);
}

// Captures the window until a capture satisfies `done`; the last capture
// otherwise. The picture appears once the guest has drawn it and the fade is
// over; the time-out only guards against a run that never gets there.
template <typename Done>
Picture WaitForWindow(
    const XvfbServer& x, const std::string& window, const std::string& path, Done done)
{
    Picture got;
    for (int attempt = 0; attempt < 100; ++attempt) {
        got = CaptureWindow(x, window, path);
        if (got.error.empty() && done(got))
            break;
        usleep(200 * 1000);
    }
    return got;
}

Picture WaitForPicture(
    const XvfbServer& x, const std::string& window, const Picture& want, const std::string& path)
{
    return WaitForWindow(x, window, path, [&](const Picture& got) {
        size_t first = 0;
        return got.width == want.width && got.height == want.height
            && CountDifferingPixels(got, want, &first) == 0;
    });
}

std::string GoldenPath(const std::string& name)
{
    return std::string(QUARVO_SOURCE_DIR) + "/tests/frontend/golden/" + name + ".png";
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

// Presses and releases keys by their X keycodes through the XTEST extension,
// in the order given (keycode, pressed). xdotool presses Left Ctrl around a
// Right Ctrl it is asked for, and Left Alt around a Right Alt (it adds the
// modifier the key symbol stands for), so those keys go this way.
bool SendKeycodes(const XvfbServer& x, const std::vector<std::pair<unsigned, bool>>& keys)
{
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    bool sent = false;
    if (xlib && xtst) {
        auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
        auto fake = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            dlsym(xtst, "XTestFakeKeyEvent"));
        auto flush = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFlush"));
        auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
        if (open_display && fake && flush && close_display) {
            if (void* display = open_display(x.Display().c_str())) {
                sent = true;
                for (const auto& [keycode, pressed] : keys)
                    sent = fake(display, keycode, pressed ? 1 : 0, 0) != 0 && sent;
                flush(display);
                close_display(display);
            }
        }
    }
    if (xtst)
        dlclose(xtst);
    if (xlib)
        dlclose(xlib);
    return sent;
}

bool PressKeycode(const XvfbServer& x, unsigned keycode)
{
    return SendKeycodes(x, {{keycode, true}, {keycode, false}});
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
    // The window opens before the machine's modules start; the signal is
    // meant for a running machine.
    ASSERT_TRUE(WaitForLog(run, "TEST: machine running\n")) << ReadWholeFile(run.log_path);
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
    EXPECT_EQ(WaitFor(run), 1) << "a fatal error ends with status 1";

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

// The guest's mode 13h picture, in a window made the frame's size, equals the
// picture drawn from the guest's formulas, pixel for pixel: through the
// texture with and without a pixel buffer on both machines' source depths, and
// through the frame surface when the texture would be too large.
TEST_F(Window, GuestPictureInTheWindow)
{
    const std::string no_pixel_buffer = "MESA_EXTENSION_OVERRIDE=-GL_ARB_pixel_buffer_object";
    struct Case {
        const char* machine;
        const char* environment;
        int texture_limit;
        const char* log_line;
        const char* why;
    };
    const Case cases[] = {
        {"svga_s3", "", 0, "TEST: pixel buffer in use\n", "8-bit source, Normal2x, pixel buffer"},
        {"vgaonly", "", 0, "TEST: pixel buffer in use\n",
            "16-bit source, Normal 2x1: 5-6-5 precision"},
        {"svga_s3", no_pixel_buffer.c_str(), 0, "TEST: pixel buffer not in use\n",
            "one upload per changed run"},
        {"vgaonly", no_pixel_buffer.c_str(), 0, "TEST: pixel buffer not in use\n",
            "16-bit source without a pixel buffer"},
        {"svga_s3", "", 512,
            "SDL:OPENGL: No support for texturesize of 1024, falling back to surface\n",
            "the frame surface through the launcher texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder home;
        home.Write("quarvo.conf", std::string("[quarvo]\nmachine=") + c.machine + "\n");
        std::vector<std::string> environment;
        if (*c.environment)
            environment.push_back(c.environment);
        texture_limit = c.texture_limit;
        ChildRun run = StartQuarvo(*server, home, {}, 0, PictureMachine, environment);
        texture_limit = 0;
        const std::string window = FindWindow(*server);
        ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
        Shell("DISPLAY=" + server->Display() + " xdotool windowsize " + window + " 640 400");

        const Picture want = ReadPng(GoldenPath(std::string("window_13h-") + c.machine));
        ASSERT_TRUE(want.error.empty()) << want.error;
        const std::string shot = home.File("window.png");
        const Picture got = WaitForPicture(*server, window, want, shot);
        ASSERT_TRUE(got.error.empty()) << got.error;
        EXPECT_EQ(RunCommand("pngcheck -q " + shot + " >/dev/null 2>&1").status, 0);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        size_t first = 0;
        const size_t differing = CountDifferingPixels(got, want, &first);
        EXPECT_EQ(differing, 0u) << "first at " << first % want.width << ", " << first / want.width
                                 << ": " << int(got.rgb[3 * first]) << " "
                                 << int(got.rgb[3 * first + 1]) << " "
                                 << int(got.rgb[3 * first + 2]) << ", wanted "
                                 << int(want.rgb[3 * first]) << " " << int(want.rgb[3 * first + 1])
                                 << " " << int(want.rgb[3 * first + 2]);

        kill(run.pid, SIGTERM);
        EXPECT_EQ(WaitFor(run), 0);
        const std::string log = ReadWholeFile(run.log_path);
        EXPECT_TRUE(Contains(log, c.log_line)) << log;
        EXPECT_TRUE(Contains(log, "[TALU] Set Video Mode 640 400 (SDL_VIDEORESIZE)\n")) << log;
        EXPECT_FALSE(Contains(log, "Exit to error")) << log;
    }
}

// The cache-based scalers in the window: the guest draws shapes with edges
// in mode 13h; with "scaler=advmame2x", "advinterp3x", "hq2x", "super2xsai"
// and "supereagle" the window, made the output's size, shows exactly the
// reference scaler output of the guest's source frame, which bare-machine's
// screenshot of the same image keeps.
TEST_F(Window, BlockScalersInTheWindow)
{
    TempFolder shots;
    const std::string source_path = shots.File("source.png");
    const CommandRun shot
        = RunCommand(std::string(QUARVO_BINARY_DIR) + "/bare-machine --floppy " + QUARVO_GUEST_DIR
            + "/scaler_picture.img --max-ms 300 --screenshot " + source_path + " >/dev/null 2>&1");
    EXPECT_EQ(shot.status, 124); // the time limit ends the run
    const Picture source = ReadPng(source_path);
    ASSERT_TRUE(source.error.empty()) << source.error;
    ASSERT_EQ(source.width, 320u);
    ASSERT_EQ(source.height, 200u);
    std::vector<uint32_t> cells(320 * 200);
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = uint32_t(
            source.rgb[3 * i] << 16 | source.rgb[3 * i + 1] << 8 | source.rgb[3 * i + 2]);

    struct Case {
        const char* scaler;
        BlockRule rule;
        int scale;
    };
    const Case cases[] = {
        {"advmame2x", BlockRule::MAME, 2},
        {"advinterp3x", BlockRule::INTERP, 3},
        {"hq2x", BlockRule::HQ, 2},
        {"super2xsai", BlockRule::SUPER_2XSAI, 2},
        {"supereagle", BlockRule::SUPER_EAGLE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaler);
        const uint32_t width = 320 * uint32_t(c.scale), height = 200 * uint32_t(c.scale);
        Picture want;
        want.width = width;
        want.height = height;
        for (uint32_t pixel : BlockScalerReference(cells, 320, 200, c.scale, c.rule, 32)) {
            want.rgb.push_back(uint8_t(pixel >> 16));
            want.rgb.push_back(uint8_t(pixel >> 8));
            want.rgb.push_back(uint8_t(pixel));
        }
        // Smoothing happened: the reference is no plain magnification.
        size_t smoothed = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const size_t at = 3 * (size_t(y) * width + x);
                const size_t from = 3 * (size_t(y / c.scale) * 320 + x / c.scale);
                smoothed += want.rgb[at] != source.rgb[from]
                    || want.rgb[at + 1] != source.rgb[from + 1]
                    || want.rgb[at + 2] != source.rgb[from + 2];
            }
        }
        EXPECT_GT(smoothed, 100u);

        TempFolder home;
        home.Write("quarvo.conf",
            std::string("[quarvo]\nmachine=svga_s3\n[render]\nscaler=") + c.scaler + "\n");
        picture_image = "scaler_picture.img";
        ChildRun run = StartQuarvo(*server, home, {}, 0, PictureMachine);
        picture_image = "window_picture.img";
        const std::string window = FindWindow(*server);
        ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
        Shell("DISPLAY=" + server->Display() + " xdotool windowsize " + window + " "
            + std::to_string(width) + " " + std::to_string(height));
        const Picture got = WaitForPicture(*server, window, want, home.File("window.png"));
        ASSERT_TRUE(got.error.empty()) << got.error;
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        size_t first = 0;
        EXPECT_EQ(CountDifferingPixels(got, want, &first), 0u)
            << "first at " << first % width << ", " << first / width;

        kill(run.pid, SIGTERM);
        EXPECT_EQ(WaitFor(run), 0);
        const std::string log = ReadWholeFile(run.log_path);
        EXPECT_FALSE(Contains(log, "scaler is not built yet")) << log;
        EXPECT_FALSE(Contains(log, "Exit to error")) << log;
    }
}

namespace {

struct Rgb {
    int r, g, b;
};

Rgb PixelAt(const Picture& picture, uint32_t x, uint32_t y)
{
    const size_t at = (size_t(y) * picture.width + x) * 3;
    return {picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
}

bool Near(Rgb got, Rgb want)
{
    return std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3
        && std::abs(got.b - want.b) <= 3;
}

// Every colour of the guest's picture, filtered or not, has red + blue = 255
// (the DAC entries hold red i >> 2 and blue 63 - (i >> 2)); the bezel colours
// below are far from that.
bool PictureColour(Rgb got)
{
    return std::abs(got.r + got.b - 255) <= 4;
}

// A solid RGBA picture of two halves: the top and bottom halves, or the left
// and right halves.
PngFileSpec TwoColours(uint32_t width, uint32_t height, bool side_by_side, const uint8_t (&a)[4],
    const uint8_t (&b)[4])
{
    PngFileSpec spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = 6;
    spec.bit_depth = 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const bool first = side_by_side ? x < width / 2 : y < height / 2;
            for (int c = 0; c < 4; ++c)
                spec.samples.push_back(first ? a[c] : b[c]);
        }
    }
    return spec;
}

} // namespace

// The 640 x 400 picture in the 960 x 540 window is pillar-boxed (picture scale
// 0.9, bands of 48 pixels), and bezel pictures drawn for a 1080-line window at
// half their size fill the bands: the left one ends where the picture starts,
// the right one starts where it ends, the left overlay lies over the
// picture's left edge with its transparent half letting the picture through,
// and the right overlay keeps its own size at the bottom right of the picture.
TEST_F(Window, BezelsBesideThePicture)
{
    const uint8_t magenta[4] = {255, 0, 255, 255}, green[4] = {0, 255, 0, 255};
    const uint8_t white[4] = {255, 255, 255, 255}, dark_green[4] = {0, 128, 0, 255};
    const uint8_t clear[4] = {255, 255, 255, 0}, pink[4] = {255, 128, 255, 255};
    TempFolder home;
    home.Write("quarvo.conf", "[quarvo]\nmachine=svga_s3\n");
    const std::string left = home.File("left.png"), right = home.File("right.png");
    const std::string left_overlay = home.File("left-overlay.png");
    const std::string right_overlay = home.File("right-overlay.png");
    ASSERT_EQ(WritePngFile(left, TwoColours(120, 8, false, magenta, green)), "");
    ASSERT_EQ(WritePngFile(right, TwoColours(100, 4, false, white, white)), "");
    ASSERT_EQ(WritePngFile(left_overlay, TwoColours(40, 4, true, dark_green, clear)), "");
    ASSERT_EQ(WritePngFile(right_overlay, TwoColours(30, 100, false, pink, pink)), "");
    ChildRun run = StartQuarvo(*server, home, {}, 0, PictureMachine,
        {"TALU_BEZEL_LEFT=" + left, "TALU_BEZEL_RIGHT=" + right,
            "TALU_BEZEL_LEFT_OVERLAY=" + left_overlay,
            "TALU_BEZEL_RIGHT_OVERLAY=" + right_overlay});
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);

    struct Spot {
        uint32_t x, y; // window pixels from the top left
        bool picture;  // the guest's picture shows here
        Rgb colour;    // otherwise this bezel colour
        const char* why;
    };
    const Spot spots[] = {
        {20, 60, false, {255, 0, 255}, "left bezel, its first rows at the top"},
        {20, 480, false, {0, 255, 0}, "left bezel, its last rows at the bottom"},
        {44, 400, false, {0, 255, 0}, "the left bezel reaches the picture"},
        {930, 270, false, {255, 255, 255}, "right bezel"},
        {915, 100, false, {255, 255, 255}, "the right bezel starts where the picture ends"},
        {52, 270, false, {0, 128, 0}, "left overlay, opaque half"},
        {64, 270, true, {}, "left overlay, transparent half"},
        {895, 500, false, {255, 128, 255}, "right overlay at its own size"},
        {895, 300, true, {}, "above the right overlay"},
        {480, 270, true, {}, "the picture's centre"},
        {100, 20, true, {}, "the picture's left edge"},
    };
    auto all_in_place = [&](const Picture& got) {
        if (got.width != 960 || got.height != 540)
            return false;
        for (const Spot& spot : spots) {
            const Rgb at = PixelAt(got, spot.x, spot.y);
            if (spot.picture ? !PictureColour(at) : !Near(at, spot.colour))
                return false;
        }
        return true;
    };
    const Picture got = WaitForWindow(*server, window, home.File("window.png"), all_in_place);
    ASSERT_TRUE(got.error.empty()) << got.error;
    ASSERT_EQ(got.width, 960u);
    ASSERT_EQ(got.height, 540u);
    for (const Spot& spot : spots) {
        SCOPED_TRACE(spot.why);
        const Rgb at = PixelAt(got, spot.x, spot.y);
        if (spot.picture)
            EXPECT_TRUE(PictureColour(at)) << at.r << " " << at.g << " " << at.b;
        else
            EXPECT_TRUE(Near(at, spot.colour)) << at.r << " " << at.g << " " << at.b;
    }
    kill(run.pid, SIGTERM);
    EXPECT_EQ(WaitFor(run), 0);
    const std::string log = ReadWholeFile(run.log_path);
    EXPECT_TRUE(Contains(log, "[TALU] Load texture from " + right_overlay + "\n")) << log;
}

// The committed goldens are what their script draws from the formulas.
TEST(WindowGoldens, GoldensAreTheScriptsPictures)
{
    TempFolder folder;
    const CommandRun run = RunCommand("python3 " + std::string(QUARVO_SOURCE_DIR)
        + "/tests/frontend/golden/make_window_goldens.py " + folder.Path() + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const CommandRun prompt = RunCommand("python3 " + std::string(QUARVO_SOURCE_DIR)
        + "/tests/frontend/golden/make_prompt_golden.py " + folder.Path() + " 2>&1");
    ASSERT_EQ(prompt.status, 0) << prompt.out;
    for (const char* name : {"window_13h-svga_s3", "window_13h-vgaonly", "window_prompt"}) {
        SCOPED_TRACE(name);
        const Picture made = ReadPng(folder.File(std::string(name) + ".png"));
        const Picture committed = ReadPng(GoldenPath(name));
        ASSERT_TRUE(made.error.empty() && committed.error.empty());
        EXPECT_EQ(made.width, committed.width);
        EXPECT_EQ(made.rgb, committed.rgb);
    }
}

TEST_F(Window, CompositeKeyOnTheCga)
{
    TempFolder home;
    ChildRun run = StartQuarvo(*server, home, {"-machine", "cga"});
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
    for (const char* output : {"on", "off", "auto"}) {
        Shell("DISPLAY=" + server->Display() + " xdotool key F12");
        ASSERT_TRUE(WaitForLog(run, std::string("Composite output: ") + output + "\n"))
            << ReadWholeFile(run.log_path);
    }
    Shell("DISPLAY=" + server->Display() + " xdotool key ctrl+F9");
    EXPECT_EQ(WaitFor(run), 0);
    const std::string log = ReadWholeFile(run.log_path);
    const size_t on = log.find("Composite output: on\n");
    const size_t off = log.find("Composite output: off\n");
    const size_t automatic = log.find("Composite output: auto\n");
    EXPECT_LT(on, off) << log;
    EXPECT_LT(off, automatic) << log;
}

// The bytes the keyboard guest has read so far, in order.
std::vector<int> KeyBytes(const ChildRun& run)
{
    std::vector<int> bytes;
    const std::string log = ReadWholeFile(run.log_path);
    const std::string mark = "TEST: key ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        bytes.push_back(std::stoi(log.substr(at + mark.size(), 2), nullptr, 16));
    return bytes;
}

// Keys typed into the window reach the guest as set-1 bytes (IBM AT Technical
// Reference); the hot keys act and keep their keys from the guest. After each
// step the Z key is typed as a fence: the step's bytes are those before it.
TEST_F(Window, KeysReachTheGuest)
{
    TempFolder home;
    ChildRun run = StartQuarvo(*server, home, {}, 0, KeyMachine);
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
    ASSERT_TRUE(WaitForLog(run, "TEST: machine running\n")) << ReadWholeFile(run.log_path);
    const std::string xdotool = "DISPLAY=" + server->Display() + " xdotool ";

    struct Step {
        const char* keys; // xdotool arguments
        std::vector<int> bytes;
        const char* log; // a line the step logs, or null
    };
    const Step steps[] = {
        {"type dir", {0x20, 0xA0, 0x17, 0x97, 0x13, 0x93}, nullptr},
        {"key Return", {0x1C, 0x9C}, nullptr},
        {"key Up", {0xE0, 0x48, 0xE0, 0xC8}, nullptr},
        {"key KP_Up", {0x48, 0xC8}, nullptr},
        {"key Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, nullptr},
        {"key alt+Return", {0x38, 0xB8}, "[TALU] Fullscreen = 1\n"},
        {"key alt+Return", {0x38, 0xB8}, "[TALU] Fullscreen = 0\n"},
        // The launcher's stretch key: the guest sees the Alt key alone.
        {"key alt+a", {0x38, 0xB8}, "[TALU] Stretch = "},
        // The capture key goes on to the guest (xdotool lets the keys go in
        // the order it pressed them).
        {"key alt+g", {0x38, 0x22, 0xB8, 0xA2}, nullptr},
        // Alt+Tab switches host windows: the Tab never reaches the guest.
        {"key alt+Tab", {0x38, 0xB8}, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        const size_t before = KeyBytes(run).size();
        Shell(xdotool + step.keys);
        if (step.log) {
            ASSERT_TRUE(WaitForLog(run, step.log)) << ReadWholeFile(run.log_path);
        }
        Shell(xdotool + "key z");
        std::vector<int> got;
        for (int attempt = 0; attempt < 300; ++attempt) {
            const std::vector<int> bytes = KeyBytes(run);
            if (bytes.size() >= before + 2 && bytes[bytes.size() - 2] == 0x2C
                && bytes.back() == 0xAC) {
                got.assign(bytes.begin() + long(before), bytes.end() - 2);
                break;
            }
            usleep(100 * 1000);
        }
        EXPECT_EQ(got, step.bytes) << ReadWholeFile(run.log_path);
    }

    // Right Ctrl: X keycode 105 (input code 97 + 8).
    const size_t before = KeyBytes(run).size();
    ASSERT_TRUE(PressKeycode(*server, 105));
    Shell(xdotool + "key z");
    for (int attempt = 0; attempt < 300 && KeyBytes(run).size() < before + 6; ++attempt)
        usleep(100 * 1000);
    const std::vector<int> bytes = KeyBytes(run);
    EXPECT_EQ(std::vector<int>(bytes.begin() + long(before), bytes.end()),
        std::vector<int>({0xE0, 0x1D, 0xE0, 0x9D, 0x2C, 0xAC}));

    // Ctrl+F1: the editor opens (its picture mode) only after the keys are
    // let go, and the guest never sees F1.
    const std::string editor = "[TALU] SDL_SetVideoMode_Wrap 640 480 bpp=8\n";
    Shell(xdotool + "keydown ctrl+F1");
    usleep(500 * 1000);
    EXPECT_FALSE(Contains(ReadWholeFile(run.log_path), editor));
    Shell(xdotool + "keyup F1");
    Shell(xdotool + "keyup ctrl");
    ASSERT_TRUE(WaitForLog(run, editor)) << ReadWholeFile(run.log_path);
    const size_t editor_at = ReadWholeFile(run.log_path).find(editor);
    EXPECT_EQ(ReadWholeFile(run.log_path).find(editor, editor_at + 1), std::string::npos);
    for (int byte : KeyBytes(run))
        EXPECT_NE(byte, 0x3B) << "F1 reached the guest";

    // Closing the window leaves only the editor; the machine takes keys again.
    ASSERT_TRUE(SendCloseRequest(*server, std::stoul(FindWindow(*server))));
    const size_t after_editor = KeyBytes(run).size();
    for (int attempt = 0; attempt < 300 && KeyBytes(run).size() < after_editor + 2; ++attempt) {
        Shell(xdotool + "key z");
        usleep(300 * 1000);
    }
    EXPECT_GE(KeyBytes(run).size(), after_editor + 2) << ReadWholeFile(run.log_path);

    Shell(xdotool + "key ctrl+F9");
    EXPECT_EQ(WaitFor(run), 0) << ReadWholeFile(run.log_path);
}

// The first DOS prompt in the window: the real shell with drive C mounted over
// a folder of fixed dates and "dir c:\" typed at the prompt. The window, made
// the text frame's size, equals the picture that
// tests/frontend/golden/make_prompt_golden.py draws from the committed font;
// "exit" ends the run with status 0.
TEST_F(Window, FirstPromptInTheWindow)
{
    TempFolder home;
    ASSERT_EQ(mkdir(home.File("fixture").c_str(), 0755), 0);
    home.Write("fixture/HELLO.TXT", "hello\r\n");
    home.Write("fixture/README.DOC", "abc");
    // 2 January 2020, 03:04 UTC, for the files and the folder ("." and "..").
    const timeval stamp[2] = {{1577934240, 0}, {1577934240, 0}};
    for (const char* name : {"fixture/HELLO.TXT", "fixture/README.DOC", "fixture"})
        ASSERT_EQ(utimes(home.File(name).c_str(), stamp), 0) << name;
    const Picture want = ReadPng(GoldenPath("window_prompt"));
    ASSERT_TRUE(want.error.empty()) << want.error;

    ChildRun run = StartQuarvo(*server, home, {"-c", "mount c fixture"}, 0, nullptr);
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
    const std::string xdotool = "DISPLAY=" + server->Display() + " xdotool ";
    Shell(xdotool + "windowsize " + window + " 640 400");
    // The mount command and its answer: the shell is up (keys typed from
    // here on wait in the keyboard buffer until the prompt reads them).
    const size_t top_bytes = size_t(want.width) * 3 * 48;
    WaitForWindow(*server, window, home.File("ready.png"), [&](const Picture& got) {
        return got.width == want.width && got.rgb.size() == want.rgb.size()
            && std::equal(want.rgb.begin(), want.rgb.begin() + long(top_bytes), got.rgb.begin());
    });
    Shell(xdotool + "type 'dir c:\\'");
    Shell(xdotool + "key Return");
    const Picture got = WaitForPicture(*server, window, want, home.File("prompt.png"));
    size_t first = 0;
    EXPECT_EQ(CountDifferingPixels(got, want, &first), 0u)
        << "first at " << first << ", window " << got.width << "x" << got.height;

    Shell(xdotool + "type exit");
    Shell(xdotool + "key Return");
    EXPECT_EQ(WaitFor(run), 0) << ReadWholeFile(run.log_path);
}

namespace {
// The window's title, as the X server holds it.
std::string WindowTitle(const XvfbServer& x, const std::string& window)
{
    return Shell("DISPLAY=" + x.Display() + " xdotool getwindowname " + window + " 2>/dev/null");
}
} // namespace

// Alt+Pause stops the machine until the Pause key comes again; a termination
// signal meanwhile ends the run in order at once, with no X event needed to
// wake the pause. The bound of seconds only tells a hang from an end.
TEST_F(Window, TerminationSignalEndsAPausedRun)
{
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        TempFolder home;
        ChildRun run = StartQuarvo(*server, home, {});
        const std::string window = FindWindow(*server);
        ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
        ASSERT_TRUE(WaitForLog(run, "TEST: machine running\n")) << ReadWholeFile(run.log_path);
        Shell("DISPLAY=" + server->Display() + " xdotool key alt+Pause");
        bool paused = false;
        for (int attempt = 0; attempt < 300 && !paused; ++attempt) {
            paused = WindowTitle(*server, window).ends_with(" PAUSED");
            if (!paused)
                usleep(100 * 1000);
        }
        ASSERT_TRUE(paused) << WindowTitle(*server, window);

        kill(run.pid, signal_number);
        int status = 0;
        pid_t ended = 0;
        for (int waited_ms = 0; waited_ms < 10000 && ended == 0; waited_ms += 10) {
            ended = waitpid(run.pid, &status, WNOHANG);
            if (ended == 0)
                usleep(10 * 1000);
        }
        ASSERT_EQ(ended, run.pid) << "still paused 10 s after the signal";
        run.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string log = ReadWholeFile(run.log_path);
        EXPECT_TRUE(Contains(log, "TEST: section quarvo shut down\n")) << log;
        EXPECT_TRUE(Contains(log, "HOST: shut-down complete\n")) << log;
    }
}

// With a German layout (KEYB GR) Right Alt is AltGr: AltGr+Q types '@' into
// the shell's command line, which goes on (Alt+Q would end the run), and the
// folder "1@2" that the typed MD makes is on the host. The digits and the
// letters typed sit on the same keys in both layouts.
TEST_F(Window, AltGrTypesWithAGermanLayout)
{
    TempFolder home;
    ASSERT_EQ(mkdir(home.File("c").c_str(), 0755), 0);
    ChildRun run = StartQuarvo(*server, home,
        {"-c", "mount c c", "-c", "c:", "-c", "keyb gr", "-c", "md ready"}, 0, nullptr);
    const std::string window = FindWindow(*server);
    ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
    // The layout is loaded once the folder the next command makes is there.
    struct stat info { };
    for (int attempt = 0; attempt < 600 && stat(home.File("c/READY").c_str(), &info) != 0;
         ++attempt)
        usleep(100 * 1000);
    ASSERT_EQ(stat(home.File("c/READY").c_str(), &info), 0) << ReadWholeFile(run.log_path);

    const std::string xdotool = "DISPLAY=" + server->Display() + " xdotool ";
    Shell(xdotool + "type 'md 1'");
    // Right Alt and Q: X keycodes 108 and 24 (input codes 100 and 16, + 8).
    ASSERT_TRUE(SendKeycodes(*server, {{108, true}, {24, true}, {24, false}, {108, false}}));
    Shell(xdotool + "type 2");
    Shell(xdotool + "key Return");
    for (int attempt = 0; attempt < 600 && stat(home.File("c/1@2").c_str(), &info) != 0; ++attempt)
        usleep(100 * 1000);
    EXPECT_EQ(stat(home.File("c/1@2").c_str(), &info), 0) << ReadWholeFile(run.log_path);

    Shell(xdotool + "type exit");
    Shell(xdotool + "key Return");
    EXPECT_EQ(WaitFor(run), 0) << ReadWholeFile(run.log_path);
}

namespace {
// The extent of what is not black along one line of the window: from the
// first lit pixel to the last (the picture's filtered edges count).
uint32_t LitExtent(const Picture& got, bool across)
{
    const uint32_t length = across ? got.width : got.height;
    uint32_t first = length, last = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const Rgb at = across ? PixelAt(got, i, got.height / 2) : PixelAt(got, got.width / 2, i);
        if (at.r + at.g + at.b > 48) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first < length ? last - first + 1 : 0;
}
} // namespace

// The guest's mode 13h picture (320 x 200) in the 960 x 540 window: square
// pixels give 16:10, "aspect=true" the 4:3 of the monitor the mode was made
// for, unless TALU_STRETCH chose the stretch. The picture fills the window's
// height in each case.
TEST_F(Window, AspectCorrectionInTheWindow)
{
    struct Case {
        const char* aspect;
        std::vector<std::string> environment;
        double ratio;
        const char* why;
    };
    const Case cases[] = {
        {"false", {}, 16.0 / 10.0, "square pixels"},
        {"true", {}, 4.0 / 3.0, "4:3"},
        {"true", {"TALU_STRETCH=0"}, 16.0 / 10.0, "the launcher's stretch chosen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder home;
        home.Write("quarvo.conf", std::string("[render]\naspect=") + c.aspect + "\n");
        ChildRun run = StartQuarvo(*server, home, {}, 0, PictureMachine, c.environment);
        const std::string window = FindWindow(*server);
        ASSERT_FALSE(window.empty()) << ReadWholeFile(run.log_path);
        auto ratio = [](const Picture& shown) {
            return double(LitExtent(shown, true)) / double(std::max(LitExtent(shown, false), 1u));
        };
        const Picture got
            = WaitForWindow(*server, window, home.File("window.png"), [&](const Picture& shown) {
                  return shown.width == 960 && shown.height == 540 && LitExtent(shown, false) == 540
                      && std::abs(ratio(shown) - c.ratio) < 0.01;
              });
        ASSERT_TRUE(got.error.empty()) << got.error;
        EXPECT_EQ(LitExtent(got, false), 540u);
        EXPECT_NEAR(ratio(got), c.ratio, 0.01) << LitExtent(got, true) << " wide";
        kill(run.pid, SIGTERM);
        EXPECT_EQ(WaitFor(run), 0);
    }
}
