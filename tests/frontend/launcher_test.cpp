// The launcher layer: environment, viewport rules, stretch, the Left-Alt gate,
// window creation on a headless driver and the screenshot paths.
#include "frontend/launcher.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include "machine/host_clock.h"
#include "support/temp_folder.h"

namespace {
// The fixture clears this whole list before and after each test, so a value left in the
// developer's shell or by an earlier test can't change a result. A variable missing from the list
// would keep whatever the shell had given it.
const char* const TALU_VARIABLES[] = {"TALU_BORDER", "TALU_STRETCH", "TALU_FULLSCREEN_MODE",
    "TALU_FULLSCREEN_RECT", "TALU_GEOMETRY", "TALU_WINDOW_CENTER", "TALU_VSYNC", "TALU_VIEWPORT",
    "TALU_SCREENSHOTS_DIR", "TALU_SCREENSHOTS_BASE", "TALU_WINDOW_TITLE"};

// Each test gets a cleared environment, SDL on its dummy video driver and a default talu_state.
// The launcher works on that one global state, so tests stay independent only because it is reset
// on both sides of each test.
class Launcher : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : TALU_VARIABLES)
            unsetenv(name);
        // SDL picks its driver inside SDL_Init, so the name has to be in the environment before
        // that call. The dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Without the parachute SDL installs no handlers for fatal signals, so a crash reaches the
        // test runner as itself.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        talu_state = TaluState {};
    }
    void TearDown() override
    {
        // The launcher shuts down while its state and SDL still exist. Resetting talu_state first
        // would take away what it has to release, and SDL_Quit first would end the video system
        // under it.
        TALU_Shutdown();
        talu_state = TaluState {};
        SDL_Quit();
        for (const char* name : TALU_VARIABLES)
            unsetenv(name);
    }
    // Reads the environment and returns the log.
    static std::string ReadEnvironment()
    {
        // The launcher logs to standard output, so the capture has to start before the call and be
        // collected after it. Collecting also ends the capture, which lets a test start another
        // one.
        testing::internal::CaptureStdout();
        TALU_ReadEnvironment();
        return testing::internal::GetCapturedStdout();
    }
    // SDL reports the desktop size here only until the first video mode is set; after that the
    // same fields hold the size of the current mode. Call this before creating a window.
    static void Desktop(int& width, int& height)
    {
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        width = info->current_w;
        height = info->current_h;
    }
};
} // namespace

TEST_F(Launcher, DefaultsWithoutVariables)
{
    // The whole log is compared, so any extra line, such as a warning about an unset variable,
    // fails the test.
    EXPECT_EQ(ReadEnvironment(), "[TALU] Init\n");
    int w, h;
    Desktop(w, h);
    EXPECT_EQ(talu_state.border_mode, 0);
    EXPECT_EQ(talu_state.stretch_mode, STRETCH_SQUARE_PIXELS);
    // With no rectangle given, full screen covers the desktop at its current size.
    EXPECT_EQ(talu_state.full_width, w);
    EXPECT_EQ(talu_state.full_height, h);
    EXPECT_TRUE(talu_state.viewport_rules.empty());

    testing::internal::CaptureStdout();
    // The argument is the full-screen flag, which the log repeats as fullscreen=0. The default
    // window is 960x540.
    TALU_CreateWindow(0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[TALU] Create window fullscreen=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[TALU] Setting OpenGL swap interval to 0\n"), std::string::npos);
    EXPECT_NE(log.find("[TALU] Size is now 960x540 (wanted 960x540)\n"), std::string::npos);
    // A per cent sign straight after the equals sign would be a format string logged without its
    // numbers.
    EXPECT_EQ(log.find("SDL_VIDEO_WINDOW_POS=%"), std::string::npos);
    EXPECT_EQ(talu_state.current_width, 960);
    EXPECT_EQ(talu_state.current_height, 540);
    // The dummy driver has no OpenGL: no window, and GL is never touched.
    EXPECT_FALSE(talu_state.window_open);
}

TEST_F(Launcher, EnvironmentValues)
{
    int desk_w, desk_h;
    Desktop(desk_w, desk_h);
    // Each row sets one variable but lists the complete expected result, so a variable that also
    // disturbs a neighbouring setting is caught.
    struct Case {
        const char* name;
        const char* value;
        int border, stretch, full_x, full_y, full_w, full_h, centre_x, centre_y;
        const char* why;
    };
    // A rectangle's position and size are judged apart. In "5,6,800,99999999999" the height is out
    // of range, so the 800 is dropped with it and the desktop size stays, while the position 5,6
    // is kept.
    const Case cases[] = {
        {"TALU_BORDER", "2x", 2, 0, 0, 0, desk_w, desk_h, 0, 0, "first character 2"},
        {"TALU_BORDER", "3", 0, 0, 0, 0, desk_w, desk_h, 0, 0, "other characters leave 0"},
        {"TALU_STRETCH", "1", 0, 1, 0, 0, desk_w, desk_h, 0, 0, "fill"},
        {"TALU_STRETCH", "2", 0, 2, 0, 0, desk_w, desk_h, 0, 0, "aspect"},
        {"TALU_FULLSCREEN_RECT", "10,20", 0, 0, 10, 20, desk_w, desk_h, 0, 0,
            "no size: the desktop's"},
        {"TALU_FULLSCREEN_RECT", "5,6,800,600", 0, 0, 5, 6, 800, 600, 0, 0, "all four"},
        {"TALU_FULLSCREEN_RECT", "5,6,800,99999999999", 0, 0, 5, 6, desk_w, desk_h, 0, 0,
            "a number out of range is refused"},
        {"TALU_WINDOW_CENTER", "800,0", 0, 0, 0, 0, desk_w, desk_h, 800, 0, "missing is 0"},
        {"TALU_WINDOW_CENTER", "x", 0, 0, 0, 0, desk_w, desk_h, 0, 0, "no number at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The columns count from the defaults, so values read for the previous row have to go
        // first.
        talu_state = TaluState {};
        setenv(c.name, c.value, 1);
        ReadEnvironment();
        unsetenv(c.name);
        EXPECT_EQ(talu_state.border_mode, c.border);
        EXPECT_EQ(talu_state.stretch_mode, c.stretch);
        EXPECT_EQ(talu_state.full_x, c.full_x);
        EXPECT_EQ(talu_state.full_y, c.full_y);
        EXPECT_EQ(talu_state.full_width, c.full_w);
        EXPECT_EQ(talu_state.full_height, c.full_h);
        EXPECT_EQ(talu_state.centre_x, c.centre_x);
        EXPECT_EQ(talu_state.centre_y, c.centre_y);
    }
}

TEST_F(Launcher, WindowCentringAppliesOnceAndGeometryOverrides)
{
    // The point is the middle of the window. For a 960x540 window the corner is 1000 - 960 / 2 =
    // 520 and 600 - 540 / 2 = 330, the position expected in the log below.
    setenv("TALU_WINDOW_CENTER", "1000,600", 1);
    setenv("TALU_GEOMETRY", "1,2,300,200", 1);
    setenv("TALU_VSYNC", "1", 1);
    testing::internal::CaptureStdout();
    // The test doesn't call TALU_ReadEnvironment: creating the window picks up the three variables
    // by itself.
    TALU_CreateWindow(0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[TALU] SDL_VIDEO_WINDOW_POS=520,330\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[TALU] Setting OpenGL swap interval to 1\n"), std::string::npos);
    // The position is emptied once the window exists, because SDL would otherwise read it again at
    // the next mode change.
    EXPECT_STREQ(getenv("SDL_VIDEO_WINDOW_POS"), "");
    EXPECT_EQ(talu_state.full_x, 1);
    EXPECT_EQ(talu_state.full_width, 300);

    // Full screen goes to the rectangle; back in a window, no second centring.
    testing::internal::CaptureStdout();
    // The rectangle comes from TALU_GEOMETRY, so full screen is 300x200 placed at 1,2. Leaving it
    // has to bring back the 960x540 window size, not keep the rectangle's.
    TALU_SetFullscreen(1);
    TALU_SetFullscreen(0);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[TALU] Fullscreen = 1\n[TALU] SDL_VIDEO_WINDOW_POS=1,2\n"
                       "[TALU] Size is now 300x200 (wanted 300x200)\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("520,330"), std::string::npos) << log;
    EXPECT_EQ(talu_state.current_width, 960);
}

TEST_F(Launcher, ViewportRules)
{
    struct Case {
        const char* text;
        const char* log;
        size_t rules;
        const char* why;
    };
    // A star is stored as -1, as the second row's log shows. Numbers have at most three digits: in
    // "1000" the fourth digit is the unexpected byte, 48 being the code of '0'. Byte 124 is '|'.
    // Text that simply ends gives the parsing error without an unexpected byte, and a rule
    // completed before an error stays in the list.
    const Case cases[] = {
        {"0 0 320 200 => 0 0 640 400; * * * * = 0 0 320 200",
            "[TALU] Viewport transformation:   0   0 320 200 =>   0   0 640 400\n"
            "[TALU] Viewport transformation:  -1  -1  -1  -1 =>   0   0 320 200\n",
            2, "two rules, '=>' and '='"},
        {"0 0 1000 200 => 0 0 640 400",
            "[TALU] Error parsing wiewport transformation\n"
            "[TALU] Unexpected byte (48) while parsing viewport option\n",
            0, "1000 has one digit too many"},
        {"0 0 320", "[TALU] Error parsing wiewport transformation\n", 0,
            "the text ends where a number is due"},
        {"1 2 3 4 => 5 6 7 8 | x",
            "[TALU] Viewport transformation:   1   2   3   4 =>   5   6   7   8\n"
            "[TALU] Unexpected byte (124) while parsing viewport option\n",
            1, "a bad separator ends parsing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Parsing appends to the list, so the rule count of a row is right only from an empty one.
        talu_state.viewport_rules.clear();
        testing::internal::CaptureStdout();
        TALU_ParseViewport(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        EXPECT_EQ(talu_state.viewport_rules.size(), c.rules);
    }
}

TEST_F(Launcher, Stretch)
{
    struct Case {
        int mode;
        double aspect;
        int window_w, window_h, frame_w, frame_h;
        double scale_x, scale_y, picture_scale;
        const char* why;
    };
    // The scales are the fractions of the window that the picture fills. A 640x480 frame is 4:3,
    // and 4/3 divided by 16/9 gives 0.75 of the width. A 640x400 frame in a square window fills
    // 400 / 640 = 0.625 of the height. With a pixel aspect of 1.2 the 400 lines count as 480,
    // which makes 4:3 again. The picture scale equals the horizontal scale in each row.
    const Case cases[] = {
        {STRETCH_SQUARE_PIXELS, 1.0, 1920, 1080, 640, 480, 0.75, 1.0, 0.75,
            "4:3 in 16:9: pillar-box"},
        {STRETCH_SQUARE_PIXELS, 1.0, 800, 800, 640, 400, 1.0, 0.625, 1.0, "letter-box"},
        {STRETCH_FILL, 1.0, 1920, 1080, 640, 480, 1.0, 1.0, 1.0, "fill: no scaling"},
        {STRETCH_ASPECT, 1.2, 1920, 1080, 640, 400, 0.75, 1.0, 0.75,
            "aspect: 640x400 at 1.2 is 4:3"},
        {STRETCH_SQUARE_PIXELS, 1.0, 1600, 1000, 640, 400, 1.0, 1.0, 1.0, "same ratio: no bands"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        talu_state.stretch_mode = c.mode;
        talu_state.pixel_aspect = c.aspect;
        // TALU_ComputeStretch is given only the frame size; mode, pixel aspect and viewport size
        // have to be in place before it runs.
        TALU_SetViewportSize(c.window_w, c.window_h);
        double sx = 0, sy = 0;
        TALU_ComputeStretch(c.frame_w, c.frame_h, sx, sy);
        EXPECT_DOUBLE_EQ(sx, c.scale_x);
        EXPECT_DOUBLE_EQ(sy, c.scale_y);
        EXPECT_DOUBLE_EQ(talu_state.picture_scale, c.picture_scale);
    }
}

TEST_F(Launcher, CyclingStretchAndBorder)
{
    struct StretchCase {
        int from;
        double aspect;
        int to;
    };
    // The mode steps down by one. From 0 it wraps to 2 when the pixel aspect differs from 1, and
    // otherwise to 1, since the aspect mode would then look like square pixels. NaN compares
    // unequal to 1 and so counts as differing. The unknown mode 7 goes to 0.
    const StretchCase stretch[]
        = {{1, 1.0, 0}, {2, 1.0, 1}, {0, 1.0, 1}, {0, 1.2, 2}, {0, std::nan(""), 2}, {7, 1.0, 0}};
    for (const auto& c : stretch) {
        SCOPED_TRACE(testing::Message() << "stretch " << c.from << " aspect " << c.aspect);
        talu_state.stretch_mode = c.from;
        talu_state.pixel_aspect = c.aspect;
        testing::internal::CaptureStdout();
        TALU_CycleStretch();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[TALU] Stretch = " + std::to_string(c.to) + "\n");
        EXPECT_EQ(talu_state.stretch_mode, c.to);
    }
    // Border modes step down too and wrap from 0 to 2 unconditionally. Unlike the stretch mode, an
    // unknown value such as 9 lands on 1.
    const int border[][2] = {{0, 2}, {1, 0}, {2, 1}, {9, 1}};
    for (const auto& c : border) {
        SCOPED_TRACE(testing::Message() << "border " << c[0]);
        talu_state.border_mode = c[0];
        TALU_CycleBorder();
        EXPECT_EQ(talu_state.border_mode, c[1]);
    }
}

TEST_F(Launcher, LeftAltGate)
{
    struct Case {
        int mod;
        bool launcher_key;
        const char* why;
    };
    // Lock states sit in the same mask as the held modifiers, so comparing the whole mask with
    // Left Alt would shut the gate whenever Num Lock is on.
    const Case cases[] = {
        {KMOD_LALT, true, "Left Alt alone"},
        {KMOD_LALT | KMOD_CAPS | KMOD_NUM, true, "lock keys do not count"},
        {KMOD_LALT | KMOD_LSHIFT, false, "with Shift"},
        {KMOD_LALT | KMOD_LCTRL, false, "with Ctrl"},
        {KMOD_LALT | KMOD_RALT, false, "with Right Alt"},
        {KMOD_RALT, false, "Right Alt alone"},
        {KMOD_NONE, false, "no modifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SDL_KeyboardEvent key {};
        key.type = SDL_KEYDOWN;
        // The key is the same in each row, which leaves the modifiers alone to decide.
        key.keysym.sym = SDLK_a;
        // Combining flags with | gives an int, which C++ doesn't turn back into the enum without a
        // cast.
        key.keysym.mod = SDLMod(c.mod);
        EXPECT_EQ(TALU_OnlyLeftAltHeld(key), c.launcher_key);
    }
}

TEST_F(Launcher, ResizeSetsTheWindowSize)
{
    TALU_CreateWindow(0);
    SDL_Event event {};
    event.type = SDL_VIDEORESIZE;
    event.resize.w = 1200;
    event.resize.h = 700;
    testing::internal::CaptureStdout();
    EXPECT_EQ(TALU_OnVideoResize(event), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[TALU] Set Video Mode 1200 700 (SDL_VIDEORESIZE)\n"), std::string::npos);
    // The new size has to reach both the remembered window size and the current size; one
    // dimension of each is checked.
    EXPECT_EQ(talu_state.window_width, 1200);
    EXPECT_EQ(talu_state.current_height, 700);

    SDL_Event other {};
    other.type = SDL_KEYDOWN;
    // An event of another type is accepted by the same handler and gives the same 0.
    EXPECT_EQ(TALU_OnVideoResize(other), 0);
}

TEST_F(Launcher, FrameSurfaceIsReplaced)
{
    SDL_Surface* first = TALU_CreateFrameSurface(320, 200, 32);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->format->BitsPerPixel, 32);
    // The state keeps one frame surface, so after this call the first pointer is no longer the
    // current one and isn't used again.
    SDL_Surface* second = TALU_CreateFrameSurface(640, 480, 32);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->w, 640);
    EXPECT_EQ(talu_state.frame_surface, second);
}

TEST_F(Launcher, ScreenshotPaths)
{
    // A fixed time makes the file names predictable: 2027-03-04 05:06 becomes 2703040506, with two
    // digits for each part including the year.
    ManualHostClock clock;
    HostLocalTime now;
    now.year = 2027;
    now.month = 3;
    now.day = 4;
    now.hour = 5;
    now.minute = 6;
    clock.SetLocalTime(now);
    HOST_SetClock(&clock);

    // Without TALU_SCREENSHOTS_DIR a screenshot goes to the captures folder.
    testing::internal::CaptureStdout();
    // Without a base variable the name starts with "screenshot". The number at the end is a
    // counter, here at 01.
    EXPECT_EQ(TALU_MakeScreenshotPath("full", "/home/u/capture"),
        "/home/u/capture/screenshot-full-2703040506-01.png");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "[TALU] Screenshot: /home/u/capture/screenshot-full-2703040506-01.png\n");

    // Only [a-z0-9_-] of the base reach the file name: no way out of the folder.
    TempFolder dir;
    setenv("TALU_SCREENSHOTS_DIR", dir.Path().c_str(), 1);
    // The dots, the slash and the space are dropped and capitals become lower case, which leaves
    // "mygame".
    setenv("TALU_SCREENSHOTS_BASE", "../My Game", 1);
    testing::internal::CaptureStdout();
    // With the variable set, the capture folder passed in is ignored. The counter runs on to 02
    // although the folder and base name have changed.
    EXPECT_EQ(TALU_MakeScreenshotPath("full", "/home/u/capture"),
        dir.Path() + "/mygame-full-2703040506-02.png");

    // Files are created exclusively: an existing name, or a symbolic link
    // planted under the next name, steps the counter.
    const std::string taken = dir.Path() + "/mygame-full-2703040506-03.png";
    dir.Write("mygame-full-2703040506-03.png", "old");
    ASSERT_EQ(
        symlink("/tmp/elsewhere", (dir.Path() + "/mygame-full-2703040506-04.png").c_str()), 0);
    std::string path;
    // The call tries 03, which is a file, then 04, which is a link, and creates 05. It returns an
    // open descriptor that the caller has to close, and the path it used through the last
    // argument.
    const int fd = TALU_CreateScreenshotFile("full", "/home/u/capture", path);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(path, dir.Path() + "/mygame-full-2703040506-05.png");
    EXPECT_EQ(ReadWholeFile(taken), "old");
    // The clock is a local object, so the global pointer to it has to be taken back before the
    // test returns.
    HOST_SetClock(nullptr);
}
