// The event pump on a headless video driver: quit requests, the launcher's
// Left-Alt keys, focus changes, Alt+Tab and the termination signals.
#include "frontend/event_pump.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <SDL.h>

#include <gtest/gtest.h>

#include "config/termination.h"
#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"
#include "frontend/launcher.h"
#include "machine/main_loop.h"

namespace {
class EventPump : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        gfx_state = GfxState {};
        gfx_state.autolock = true;
        gfx_state.priority_focused = 3;
        gfx_state.priority_unfocused = 3;
        talu_state = TaluState {};
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        MACHINE_SetFastForward(false);
        testing::internal::GetCapturedStdout();
        talu_state = TaluState {};
        gfx_state = GfxState {};
        SDL_Quit();
    }
    static void PushKey(uint8_t type, SDLKey key, int mod)
    {
        SDL_Event event {};
        event.type = type;
        event.key.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = SDLMod(mod);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
    static void PushFocus(bool gain)
    {
        SDL_Event event {};
        event.type = SDL_ACTIVEEVENT;
        event.active.gain = gain ? 1 : 0;
        event.active.state = SDL_APPINPUTFOCUS;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
    // The quit request's value, or -1 when the pump returned.
    static int PumpForQuit()
    {
        try {
            testing::internal::CaptureStdout();
            GFX_PumpEvents();
            testing::internal::GetCapturedStdout();
        } catch (const QuitRequest& quit) {
            testing::internal::GetCapturedStdout();
            return quit.code;
        }
        return -1;
    }
};
} // namespace

TEST_F(EventPump, QuitRequests)
{
    EXPECT_EQ(PumpForQuit(), -1) << "nothing pending";

    SDL_Event quit {};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    EXPECT_EQ(PumpForQuit(), 0) << "a closed window";

    PushKey(SDL_KEYDOWN, SDLK_q, KMOD_LALT | KMOD_NUM);
    EXPECT_EQ(PumpForQuit(), 1) << "Left-Alt+Q, Num Lock on";

    PushKey(SDL_KEYDOWN, SDLK_q, KMOD_LALT | KMOD_LSHIFT);
    EXPECT_EQ(PumpForQuit(), -1) << "Left-Alt+Shift+Q is no launcher key";

    // A termination signal becomes the quit request at the next pump (the
    // test may have been started with SIGHUP or SIGINT ignored).
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    HOST_InstallTerminationHandlers();
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(PumpForQuit(), 0);
        EXPECT_EQ(PumpForQuit(), -1) << "the request is taken once";
    }

    // Started under nohup: SIGHUP stays ignored, SIGTERM is still taken.
    std::signal(SIGHUP, SIG_IGN);
    HOST_InstallTerminationHandlers();
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(PumpForQuit(), -1) << "an ignored SIGHUP";
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(PumpForQuit(), 0);
    std::signal(SIGHUP, SIG_DFL);
}

TEST_F(EventPump, LauncherKeys)
{
    talu_state.pixel_aspect = 1.0;
    PushKey(SDL_KEYDOWN, SDLK_a, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_b, KMOD_LALT);
    PushKey(SDL_KEYUP, SDLK_a, KMOD_LALT); // key-up events are not launcher keys
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_EQ(talu_state.stretch_mode, STRETCH_FILL);
    EXPECT_EQ(talu_state.border_mode, 2);

    // G toggles the capture; W latches fast-forward on, then off.
    PushKey(SDL_KEYDOWN, SDLK_g, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_w, KMOD_LALT);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_TRUE(gfx_state.mouse_captured);
    EXPECT_TRUE(gfx_state.fast_forward_toggle);
    EXPECT_TRUE(machine_fast_forward.load());
    PushKey(SDL_KEYDOWN, SDLK_w, KMOD_LALT);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_FALSE(machine_fast_forward.load());
}

TEST_F(EventPump, FocusAndAltKeys)
{
    PushKey(SDL_KEYDOWN, SDLK_LALT, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDLK_RALT, KMOD_NONE);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_EQ(gfx_state.left_alt_state, SDL_KEYDOWN);
    EXPECT_EQ(gfx_state.right_alt_state, SDL_KEYDOWN);

    // Losing the focus releases the mouse and forgets the held Alt keys.
    GFX_ToggleMouseCapture();
    ASSERT_TRUE(gfx_state.mouse_captured);
    PushFocus(false);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_FALSE(gfx_state.mouse_captured);
    EXPECT_FALSE(gfx_mouse_captured);
    EXPECT_EQ(gfx_state.left_alt_state, SDL_KEYUP);
    EXPECT_EQ(gfx_state.right_alt_state, SDL_KEYUP);

    // Regaining it in a window notes the time (for the Tab filter) and leaves
    // the mouse free.
    gfx_state.focus_gained_at = 0;
    PushFocus(true);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_FALSE(gfx_state.mouse_captured);
}

TEST_F(EventPump, MiddleButtonAndArmedClickCapture)
{
    SDL_Event press {};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_MIDDLE;
    ASSERT_EQ(SDL_PushEvent(&press), 0);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_TRUE(gfx_state.mouse_captured);
    ASSERT_EQ(SDL_PushEvent(&press), 0);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_FALSE(gfx_state.mouse_captured);

    // The guest's mouse driver hides the cursor: with autolock the next click captures.
    GFX_SetCursorVisible(true);
    EXPECT_TRUE(gfx_state.autolock_armed);
    press.button.button = SDL_BUTTON_LEFT;
    ASSERT_EQ(SDL_PushEvent(&press), 0);
    EXPECT_EQ(PumpForQuit(), -1);
    EXPECT_TRUE(gfx_state.mouse_captured);
}

TEST_F(EventPump, QuitHotkeyHandlersActOnPress)
{
    EXPECT_NO_THROW(GFX_QuitKey(false));
    try {
        GFX_QuitKey(true);
        FAIL() << "no quit request";
    } catch (const QuitRequest& quit) {
        EXPECT_EQ(quit.code, 1);
    }
    gfx_state.fullscreen_locked = true;
    testing::internal::CaptureStdout();
    GFX_FullscreenKey(true);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(), "GFX LF: fullscreen switching not supported\n");
    EXPECT_FALSE(gfx_state.fullscreen);
}

TEST_F(EventPump, PausedWhileUnfocused)
{
    // Priority "pause" for the unfocused window: the pump waits for the
    // window to come back; a closed window or a signal ends the run from there.
    gfx_state.priority_unfocused = 0;
    HOST_InstallTerminationHandlers();
    struct Case {
        int ending; // 0 focus regained, 1 window closed, 2 termination signal
        int quit;
        const char* why;
    };
    const Case cases[] = {
        {0, -1, "the window is back: the pump returns"},
        {1, 0, "closed while paused"},
        {2, 0, "a pending termination signal ends the run before any pause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PushFocus(false);
        if (c.ending == 0) {
            PushFocus(true);
        } else if (c.ending == 1) {
            SDL_Event quit {};
            quit.type = SDL_QUIT;
            ASSERT_EQ(SDL_PushEvent(&quit), 0);
        } else {
            ASSERT_EQ(raise(SIGTERM), 0);
        }
        EXPECT_EQ(PumpForQuit(), c.quit);
        char* title = nullptr;
        char* icon = nullptr;
        SDL_WM_GetCaption(&title, &icon);
        if (c.ending == 0) {
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(std::string(title).find("PAUSED"), std::string::npos) << title;
        }
    }
}
