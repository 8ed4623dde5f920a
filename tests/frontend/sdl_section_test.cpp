// The "sdl" section and GUI_Startup on a headless video driver.
#include "frontend/sdl_section.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include <gtest/gtest.h>

#include "config/config_registry.h"
#include "config/section.h"
#include "frontend/gfx_state.h"
#include "frontend/launcher.h"
#include "frontend/mapper_events.h"

namespace {
// GUI_Startup and GUI_AddSdlSection work through globals, so each test gets its own registry and
// freshly reset state. SetUp publishes the registry and looks the section up in it, Start feeds
// lines and runs the start-up, and TearDown undoes it all. Start may be called repeatedly on the
// same section, and a property keeps its value until a later line changes it.
class SdlSection : public testing::Test {
protected:
    void SetUp() override
    {
        // This has to come before SDL_Init, which reads the variable to pick its driver. The final
        // 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Without the parachute SDL installs no handlers for fatal signals, so a crash shows up as
        // one.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        gfx_state = GfxState {};
        talu_state = TaluState {};
        // GUI_AddSdlSection takes no argument and finds the registry through this global, so it
        // must be set first.
        config_registry = &m_registry;
        GUI_AddSdlSection();
        m_sdl = static_cast<Section_prop*>(m_registry.FindSection("sdl"));
        ASSERT_NE(m_sdl, nullptr);
    }
    void TearDown() override
    {
        // Destroying the registry runs the section's shut-down, which releases the output and the
        // mouse. It therefore precedes the state resets and SDL_Quit.
        m_registry.Destroy();
        config_registry = nullptr;
        TALU_Shutdown();
        talu_state = TaluState {};
        gfx_state = GfxState {};
        SDL_Quit();
    }
    // Runs the section's start-up with these lines; returns its log.
    std::string Start(std::initializer_list<const char*> lines)
    {
        for (const char* line : lines)
            EXPECT_TRUE(m_sdl->HandleLine(line)) << line;
        // Capture starts after the lines are parsed, so the returned log holds only what
        // GUI_Startup prints.
        testing::internal::CaptureStdout();
        GUI_Startup(m_sdl);
        return testing::internal::GetCapturedStdout();
    }
    ConfigRegistry m_registry {nullptr};
    Section_prop* m_sdl = nullptr;
};
} // namespace

TEST_F(SdlSection, PropertiesInOrderWithHelp)
{
    const char* const names[]
        = {"fullscreen", "fulldouble", "fullresolution", "windowresolution", "output", "autolock",
            "sensitivity", "waitonerror", "priority", "mapperfile", "usescancodes"};
    // A wrong count stops the test here, before the loop could ask for a property past the end.
    ASSERT_EQ(m_sdl->PropertyCount(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const Property* property = m_sdl->PropertyAt(i);
        EXPECT_EQ(property->Name(), names[i]);
        EXPECT_NE(property->GetHelpText(), nullptr);
        EXPECT_GT(std::strlen(property->GetHelpText()), 0u);
        EXPECT_EQ(property->Policy(), CHANGE_ALWAYS);
    }
    EXPECT_EQ(m_sdl->ValueText("priority"), "higher,normal");
    EXPECT_EQ(m_sdl->ValueText("mapperfile"), "mapper-SVN.map");
    EXPECT_EQ(m_sdl->ValueText("output"), "surface");
    testing::internal::CaptureStdout();
    // An output name the property does not accept must leave the earlier value in place. The
    // capture around the call only keeps its message out of the test's own output.
    m_sdl->HandleLine("output=nosuch");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_sdl->ValueText("output"), "surface");
    // GUI_Startup, then the mapper's settings reader.
    EXPECT_EQ(m_sdl->InitFunctions().size(), 2u);
}

TEST_F(SdlSection, Resolutions)
{
    struct Case {
        const char* full;
        const char* window;
        int full_w, full_h; // -1: the desktop's size
        bool full_fixed;
        int window_w, window_h;
        const char* why;
    };
    // Each row sets both keys, so nothing carries over from the row before. The "800x" row expects
    // the desktop's width as well as its height: the 800 is not kept.
    const Case cases[] = {
        {"original", "original", -1, -1, false, 0, 0, "defaults: desktop size, not fixed"},
        {"1024X768", "800x600", 1024, 768, true, 800, 600, "lower-cased before the search"},
        {"desktop", "desktop", -1, -1, true, 0, 0, "desktop: fixed; window desktop = original"},
        {"big", "big", -1, -1, true, 0, 0, "no 'x': desktop size, fixed"},
        {"800x", "x", -1, -1, true, 0, 0, "a missing height takes the desktop size"},
        {"99999x70000", "1x1", 65535, 65535, true, 1, 1, "clamped to what 16 bits hold"},
    };
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The temporary strings live until the end of this full expression, so the pointers stay
        // valid throughout Start.
        Start({(std::string("fullresolution=") + c.full).c_str(),
            (std::string("windowresolution=") + c.window).c_str()});
        EXPECT_EQ(gfx_state.full_width, c.full_w < 0 ? info->current_w : c.full_w);
        EXPECT_EQ(gfx_state.full_height, c.full_h < 0 ? info->current_h : c.full_h);
        EXPECT_EQ(gfx_state.full_fixed, c.full_fixed);
        EXPECT_EQ(gfx_state.window_width, c.window_w);
        EXPECT_EQ(gfx_state.window_height, c.window_h);
    }
}

TEST_F(SdlSection, PrioritiesAndSettings)
{
    struct Case {
        const char* priority;
        int focused, unfocused;
    };
    // The names map to 0 for pause, then lowest 1, lower 2, normal 3, higher 4 and highest 5. The
    // first name is for the focused window and the second for the unfocused one, so "lowest,pause"
    // gives 1 and 0.
    const Case cases[] = {{"higher,normal", 4, 3}, {"lowest,pause", 1, 0}, {"pause,highest", 0, 5},
        {"lower,lower", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        Start({(std::string("priority=") + c.priority).c_str()});
        EXPECT_EQ(gfx_state.priority_focused, c.focused);
        EXPECT_EQ(gfx_state.priority_unfocused, c.unfocused);
    }
    const std::string log = Start({"fullscreen=true", "waitonerror=false", "autolock=false",
        "sensitivity=250", "priority=normal,normal"});
    EXPECT_TRUE(gfx_state.fullscreen);
    EXPECT_FALSE(gfx_state.wait_on_error);
    EXPECT_FALSE(gfx_state.autolock);
    EXPECT_EQ(gfx_state.sensitivity, 250);
    EXPECT_NE(log.find("[TALU] Create window fullscreen=1\n"), std::string::npos) << log;
}

TEST_F(SdlSection, StartUpOpensTheOutputAndRegistersHotkeys)
{
    // With no lines, the section starts up on its defaults.
    const std::string log = Start({});
    // "output" stays "surface", yet the OpenGL path is configured.
    EXPECT_EQ(gfx_state.configured_output, OUTPUT_OPENGL);
    // Both lines are searched for as one string, so nothing may be logged between them.
    EXPECT_NE(log.find("[TALU] SDL_SetVideoMode in GUI_Startup\n"
                       "[TALU] SDL_SetVideoMode_Wrap 640 400 bpp=0\n"),
        std::string::npos)
        << log;
    ASSERT_NE(gfx_state.surface, nullptr);
    // The two states must share one surface, not hold equal copies.
    EXPECT_EQ(gfx_state.surface, talu_state.frame_surface);
    EXPECT_EQ(gfx_state.desktop_depth, 32);
    EXPECT_FALSE(gfx_state.output_active);
    EXPECT_TRUE(gfx_state.mouse_captured);
    // The capture flag exists both in gfx_state and as a separate global, and the two have to
    // agree.
    EXPECT_TRUE(gfx_mouse_captured);
    char* title = nullptr;
    char* icon = nullptr;
    // SDL hands out pointers to its own strings here, so they are not freed.
    SDL_WM_GetCaption(&title, &icon);
    EXPECT_STREQ(title, "Quarvo");
    EXPECT_STREQ(icon, "SVN");
    EXPECT_EQ(m_sdl->ShutdownCount(), 1u);

    struct Hotkey {
        const char* button;
        const char* name;
        int key, modifiers;
    };
    // The order matters, as rows are compared by index with the start of the event list. Four rows
    // share the name "hand_shutdown" and are told apart by button text and key.
    const Hotkey expected[] = {
        {"ShutDownAltQ", "hand_shutdown", HK_Q, MAPPER_MOD2},
        {"ShutDownAltF4", "hand_shutdown", HK_F4, MAPPER_MOD2},
        {"ShutDownCtrlEscape", "hand_shutdown", HK_ESCAPE, MAPPER_MOD1},
        {"ShutDown", "hand_shutdown", HK_F9, MAPPER_MOD1},
        {"Cap Mouse", "hand_capmouse", HK_F10, MAPPER_MOD1},
        {"Fullscreen", "hand_fullscr", HK_RETURN, MAPPER_MOD2},
        {"Restart", "hand_restart", HK_ESCAPE2, MAPPER_MOD1 | MAPPER_MOD2},
        {"Pause Quar", "hand_pause", HK_PAUSE, MAPPER_MOD2},
    };
    const auto& events = MAPPER_HandlerEvents();
    // More events may follow these eight, but fewer would make the indexing below run past the
    // end.
    ASSERT_GE(events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].button);
        EXPECT_STREQ(events[i]->ButtonText(), expected[i].button);
        EXPECT_STREQ(events[i]->Name(), expected[i].name);
        EXPECT_EQ(events[i]->DefaultKey(), expected[i].key);
        EXPECT_EQ(events[i]->DefaultModifiers(), expected[i].modifiers);
    }

    // The section's shut-down releases the output and the mouse.
    m_registry.Destroy();
    EXPECT_FALSE(gfx_state.mouse_captured);
    EXPECT_FALSE(gfx_mouse_captured);
}
