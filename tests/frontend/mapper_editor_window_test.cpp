// The mapper editor in the real program's window, on an Xvfb server of the
// test's own: `quarvo -startmapper` shows the editor's picture exactly as the
// golden drawn from the layout and the font, clicks made with xdotool at
// window positions computed from picture positions reach their buttons at two
// window sizes, the mapper file is saved, and Exit lets the run go on; in a
// running machine Ctrl+F1 opens the editor only once it is let go.
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/font_text.h"
#include "support/png_picture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/xvfb_server.h"

namespace {

// The hot-key buttons depend on the machine's modules: the golden leaves
// their block black and it is not compared.
bool InHotkeyBlock(uint32_t x, uint32_t y)
{
    return x >= 257 && x < 593 && y >= 230 && y < 350;
}

// The real program in a child process, its standard output in a log file;
// killed with the test if it is still running.
class QuarvoRun {
public:
    QuarvoRun(const XvfbServer& x, const TempFolder& home, const std::vector<std::string>& args)
        : m_log(home.File("log.txt"))
    {
        std::fflush(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(home.Path().c_str()) != 0 || !std::freopen(m_log.c_str(), "w", stdout)
                || !std::freopen("/dev/null", "w", stderr))
                _exit(126);
            setenv("HOME", home.Path().c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            setenv("DISPLAY", x.Display().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // xwdtopnm reads a DirectColor window's dump in the wrong byte order.
            setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 1);
            // The host's X libraries keep memory until exit.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::vector<std::string> argv_text
                = {QUARVO_BINARY_DIR "/quarvo", "-conf", home.File("quarvo.conf")};
            argv_text.insert(argv_text.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& arg : argv_text)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~QuarvoRun()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    QuarvoRun(const QuarvoRun&) = delete;
    QuarvoRun& operator=(const QuarvoRun&) = delete;

    std::string Log() const { return ReadWholeFile(m_log); }
    // Waits until the log holds the text (the time-out guards a hung run).
    bool WaitForLog(const std::string& text, size_t times = 1) const
    {
        for (int attempt = 0; attempt < 600; ++attempt) {
            const std::string log = Log();
            size_t found = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++found;
            if (found >= times)
                return true;
            usleep(100 * 1000);
        }
        return false;
    }
    // Ends the run with the termination signal; its exit status.
    int Stop()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        const pid_t pid = m_pid;
        m_pid = -1;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_log;
};

class MapperEditorWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
        ASSERT_EQ(RunCommand("mkdir -p " + m_home.File("maps")).status, 0);
        m_home.Write("quarvo.conf", "[sdl]\nmapperfile=" + MapFile() + "\n");
    }
    std::string MapFile() const { return m_home.File("maps/quarvo.map"); }

    static std::string X(const std::string& command)
    {
        std::string out
            = RunCommand("DISPLAY=" + server->Display() + " " + command + " 2>/dev/null").out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // xdotool gives up when a window it looks at goes away meanwhile, as the
    // last run's does while the server takes it down: it is asked again.
    static std::string FindWindow()
    {
        for (int attempt = 0; attempt < 60; ++attempt) {
            const std::string id
                = X("timeout 60 xdotool search --sync --name '^Quarvo SVN' | head -n 1");
            if (!id.empty())
                return id;
            usleep(100 * 1000);
        }
        return "";
    }
    Picture Capture(const std::string& window) const
    {
        const std::string path = m_home.File("shot.png");
        X("xwd -silent -id " + window + " | xwdtopnm 2>/dev/null | pnmtopng > " + path);
        return ReadPng(path);
    }
    // Captures until `done` holds (the time-out guards a run that never gets
    // there); the last capture otherwise.
    template <typename Done> Picture WaitForPicture(const std::string& window, Done done) const
    {
        Picture got;
        for (int attempt = 0; attempt < 100; ++attempt) {
            got = Capture(window);
            if (got.error.empty() && done(got))
                break;
            usleep(200 * 1000);
        }
        return got;
    }
    // What the 640 x 480 window shows at a picture position.
    static std::string TextAt(const Picture& shot, int x, int y, size_t cells)
    {
        auto lit = [&](int px, int py) {
            if (px < 0 || py < 0 || uint32_t(px) >= shot.width || uint32_t(py) >= shot.height)
                return false;
            const size_t at = 3 * (size_t(py) * shot.width + size_t(px));
            return shot.rgb[at] || shot.rgb[at + 1] || shot.rgb[at + 2];
        };
        return ReadFontText(lit, x, y, cells);
    }
    Picture WaitForText(const std::string& window, int x, int y, const std::string& text) const
    {
        return WaitForPicture(window, [&](const Picture& shot) {
            return shot.width == 640 && TextAt(shot, x, y, text.size() + 8) == text;
        });
    }
    static void Resize(const std::string& window, int width, int height)
    {
        X("xdotool windowsize " + window + " " + std::to_string(width) + " "
            + std::to_string(height));
    }
    // A click on a picture position in a window of the given size: the
    // picture keeps square pixels, centred (pillar- or letter-boxed).
    static void ClickPicture(const std::string& window, int px, int py, int width, int height)
    {
        const double scale = std::min(width / 640.0, height / 480.0);
        const int x = int((width - 640 * scale) / 2 + (px + 0.5) * scale);
        const int y = int((height - 480 * scale) / 2 + (py + 0.5) * scale);
        X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)
            + " click 1");
        usleep(300 * 1000);
    }

    static XvfbServer* server;
    TempFolder m_home;
};
XvfbServer* MapperEditorWindow::server = nullptr;

constexpr int EVENT_X = 2, EVENT_Y = 352, BIND_X = 2, BIND_Y = 367;

} // namespace

TEST_F(MapperEditorWindow, StartMapperEditsAndSavesTheBinds)
{
    QuarvoRun run(*server, m_home, {"-startmapper"});
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[TALU] SDL_SetVideoMode_Wrap 640 480 bpp=8\n")) << run.Log();
    Resize(window, 640, 480);

    const Picture want
        = ReadPng(std::string(QUARVO_SOURCE_DIR) + "/tests/frontend/golden/mapper_editor.png");
    ASSERT_TRUE(want.error.empty()) << want.error;
    size_t differing = 0, first = 0;
    const Picture opened = WaitForPicture(window, [&](const Picture& got) {
        if (got.width != want.width || got.height != want.height)
            return false;
        differing = 0;
        for (uint32_t y = 0; y < got.height; ++y) {
            for (uint32_t x = 0; x < got.width; ++x) {
                const size_t at = 3 * (size_t(y) * got.width + x);
                if (InHotkeyBlock(x, y))
                    continue;
                if (got.rgb[at] != want.rgb[at] || got.rgb[at + 1] != want.rgb[at + 1]
                    || got.rgb[at + 2] != want.rgb[at + 2]) {
                    if (differing++ == 0)
                        first = at / 3;
                }
            }
        }
        return differing == 0;
    });
    ASSERT_TRUE(opened.error.empty()) << opened.error;
    ASSERT_EQ(opened.width, 640u);
    ASSERT_EQ(opened.height, 480u);
    EXPECT_EQ(differing, 0u) << "first at " << first % 640 << ", " << first / 640;

    // Esc's button at 640 x 480: green, its bind and the bind controls shown.
    ClickPicture(window, 15, 20, 640, 480);
    Picture shot = WaitForText(window, EVENT_X, EVENT_Y, "EVENT:key_esc");
    EXPECT_EQ(TextAt(shot, BIND_X, BIND_Y, 28), "BIND:Key escape");
    const size_t esc_frame = 3 * (10 * 640 + 5);
    EXPECT_EQ(shot.rgb[esc_frame], 0);
    EXPECT_EQ(shot.rgb[esc_frame + 1], 255);
    EXPECT_EQ(shot.rgb[esc_frame + 2], 32);
    struct Control {
        int x, y;
        const char* text;
    };
    for (const Control& c : {Control {302, 382, "Del"}, Control {252, 402, "Next"},
             Control {22, 412, "mod1"}, Control {22, 434, "mod2"}, Control {22, 456, "mod3"},
             Control {102, 412, "hold"}, Control {252, 382, "Add"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextAt(shot, c.x, c.y, 4), c.text);
    }

    // At 960 x 540 (pillar-boxed): F1, Esc again, Add, the F2 key, Save.
    Resize(window, 960, 540);
    usleep(500 * 1000);
    ClickPicture(window, 70, 20, 960, 540);
    ClickPicture(window, 15, 20, 960, 540);
    ClickPicture(window, 270, 390, 960, 540);
    X("xdotool key F2");
    usleep(300 * 1000);
    ClickPicture(window, 420, 460, 960, 540);
    Resize(window, 640, 480);
    shot = WaitForText(window, 182, 352, "Mapper file saved.");
    EXPECT_EQ(TextAt(shot, EVENT_X, EVENT_Y, 22), "EVENT:key_esc");
    EXPECT_EQ(shot.rgb[3 * (10 * 640 + 61)], 255) << "F1's button white again";
    const std::string saved = ReadWholeFile(MapFile());
    EXPECT_NE(saved.find("\nkey_esc \"key 27\" \"key 283\" \n"), std::string::npos) << saved;

    // Del twice: the bind controls go.
    ClickPicture(window, 320, 390, 640, 480);
    ClickPicture(window, 320, 390, 640, 480);
    shot = WaitForPicture(window, [&](const Picture& got) {
        return got.width == 640 && TextAt(got, BIND_X, BIND_Y, 28).empty();
    });
    EXPECT_EQ(TextAt(shot, BIND_X, BIND_Y, 28), "");
    EXPECT_EQ(TextAt(shot, 302, 382, 4), "");
    EXPECT_EQ(TextAt(shot, 22, 412, 4), "");

    // Save with the file's folder gone: the log says so.
    ASSERT_EQ(RunCommand("rm -rf " + m_home.File("maps")).status, 0);
    ClickPicture(window, 420, 460, 640, 480);
    EXPECT_TRUE(run.WaitForLog("Can't open " + MapFile() + " for saving the mappings\n"))
        << run.Log();

    // A "Disabled" caption takes no click.
    ClickPicture(window, 300, 160, 640, 480);
    shot = Capture(window);
    EXPECT_EQ(TextAt(shot, EVENT_X, EVENT_Y, 22), "EVENT:key_esc");

    // Exit: the machine starts and sets its own mode.
    ClickPicture(window, 470, 460, 640, 480);
    EXPECT_TRUE(run.WaitForLog("[TALU] SDL_SetVideoMode_Wrap 640 400")) << run.Log();
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(run.Log().find("Exit to error"), std::string::npos);
}

TEST_F(MapperEditorWindow, CtrlF1OpensTheEditorOnlyAfterTheRelease)
{
    QuarvoRun run(*server, m_home, {});
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[TALU] SDL_SetVideoMode_Wrap 640 400")) << run.Log();
    const std::string editor_mode = "[TALU] SDL_SetVideoMode_Wrap 640 480 bpp=8\n";

    X("xdotool keydown ctrl+F1");
    usleep(1000 * 1000);
    EXPECT_EQ(run.Log().find(editor_mode), std::string::npos) << "opened on the press";
    X("xdotool keyup F1 ctrl");
    EXPECT_TRUE(run.WaitForLog(editor_mode)) << run.Log();
    Resize(window, 640, 480);
    Picture shot = WaitForText(window, EVENT_X, EVENT_Y, "EVENT:none");
    EXPECT_EQ(TextAt(shot, 182, 352, 30), "Select an event to change.");

    // Exit: the machine's own mode again, the run goes on.
    ClickPicture(window, 470, 460, 640, 480);
    EXPECT_TRUE(run.WaitForLog("[TALU] SDL_SetVideoMode_Wrap 640 400", 2)) << run.Log();
    EXPECT_EQ(run.Stop(), 0);
}
