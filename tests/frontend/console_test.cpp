// The log line, the window caption and the warning screen's line breaks.
#include "frontend/console.h"

#include <cstdlib>
#include <string>

#include <SDL.h>

#include <gtest/gtest.h>

#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"
#include "frontend/warning_screen.h"
#include "machine/cpu/cpu_globals.h"

// CONSOLE_PrintLine adds its line feed without looking at how the text ends, so a text that brings
// its own gives two. Stdout is captured anew for each case, which keeps one case's output out of
// the next comparison.
TEST(Console, OneLinePerCall)
{
    struct Case {
        const char* text;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"plain", "plain\n", "a line feed is appended"},
        {"ends in a line feed\n", "ends in a line feed\n\n", "which gives an empty line"},
        {"", "\n", "an empty text is an empty line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testing::internal::CaptureStdout();
        CONSOLE_PrintLine("%s", c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}

// The cut applies to the text and not to the line feed: 700 characters in give 510 and then the
// line feed, 511 bytes in all.
TEST(Console, LongTextIsCutAt510Characters)
{
    const std::string long_text(700, 'x');
    testing::internal::CaptureStdout();
    CONSOLE_PrintLine("%s", long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(510, 'x') + "\n");
}

TEST(Console, LostOutputWritesNothing)
{
    // The flag sits in the global gfx_state, so it is put back before the check; left set, it
    // would silence CONSOLE_PrintLine for later tests in the same process.
    gfx_state.console_output_lost = true;
    testing::internal::CaptureStdout();
    CONSOLE_PrintLine("not shown");
    const std::string out = testing::internal::GetCapturedStdout();
    gfx_state.console_output_lost = false;
    EXPECT_EQ(out, "");
}

class WindowCaption : public testing::Test {
protected:
    void SetUp() override
    {
        // SDL picks its video driver during SDL_Init, so the variable has to be set first; the 1
        // replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        cpu_max_mode = false;
    }
    void TearDown() override
    {
        // The test ends in max mode and the flag is global, so it is cleared here for whatever
        // runs next.
        cpu_max_mode = false;
        SDL_Quit();
    }
    static std::string Title()
    {
        // SDL hands out pointers to its own strings: they are not freed here, and the title is
        // copied into the returned string. A null title reads as empty.
        char* title = nullptr;
        char* icon = nullptr;
        SDL_WM_GetCaption(&title, &icon);
        EXPECT_STREQ(icon, "SVN");
        return title ? title : "";
    }
};

TEST_F(WindowCaption, FormatsKeepAndPause)
{
    // The calls build on one another, since a later -1 relies on the values stored here. Numbers
    // are padded on the left: 3000 fills eight columns, the frameskip two.
    GFX_UpdateWindowCaption(3000, 0, false);
    EXPECT_EQ(Title(), "Quarvo SVN, CPU speed:     3000 cycles, Frameskip  0, Program:   QUARVO");

    // -1 keeps the last values; paused appends " PAUSED", a later call removes it.
    GFX_UpdateWindowCaption(-1, 2, true);
    EXPECT_EQ(
        Title(), "Quarvo SVN, CPU speed:     3000 cycles, Frameskip  2, Program:   QUARVO PAUSED");
    // Both numbers are kept, 3000 and 2, but the pause state is not: it follows the argument of
    // each call.
    GFX_UpdateWindowCaption(-1, -1, false);
    EXPECT_EQ(Title(), "Quarvo SVN, CPU speed:     3000 cycles, Frameskip  2, Program:   QUARVO");

    // In max mode the value is the percentage the caller passes.
    cpu_max_mode = true;
    GFX_UpdateWindowCaption(90, -1, false);
    EXPECT_EQ(Title(), "Quarvo SVN, CPU speed: max  90% cycles, Frameskip  2, Program:   QUARVO");
}

// A line feed ends a line, and a final one adds no empty line. A longer stretch breaks at a blank,
// which is dropped: the 57 characters of the first sentence split at offset 46, before
// "directory.". In the mapper warning the blank at offset 49 still counts, giving a line of 49
// characters.
TEST(WarningScreen, LineBreaks)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        const char* why;
    };
    const Case cases[] = {
        {"Warning: quarvo.conf exists in current working directory.\n"
         "This will override the configuration file at runtime.\n",
            {"Warning: quarvo.conf exists in current working", "directory.",
                "This will override the configuration file at", "runtime."},
            "the configuration warning: four lines"},
        {"Warning: quarvo.conf exists in current working directory.\n"
         "Keymapping might not be properly reset.\n"
         "Please reset configuration as well and delete the quarvo.conf.\n",
            {"Warning: quarvo.conf exists in current working", "directory.",
                "Keymapping might not be properly reset.",
                "Please reset configuration as well and delete the", "quarvo.conf."},
            "the mapper warning"},
        {std::string(45, 'a') + " " + std::string(14, 'b'),
            {std::string(45, 'a'), std::string(14, 'b')},
            "60 characters without a line feed break at the last blank before column 50"},
        {std::string(60, 'c'), {std::string(60, 'c')}, "no blank and no line feed: one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(GFX_BreakWarningText(c.text), c.lines);
    }
}

TEST(WarningScreen, HeadlessWritesTheTextAndReturns)
{
    // No window can be opened with the dummy driver: the text still reaches
    // standard output and the call returns without waiting.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Starting from a fresh state means that sdl_started, checked below, was set by this call.
    gfx_state = GfxState {};
    testing::internal::CaptureStdout();
    GFX_ShowWarningScreen("Warning: test text.\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: test text.\n"), std::string::npos) << out;
    EXPECT_TRUE(gfx_state.sdl_started);
    // The call leaves SDL running, so the test shuts it down and then resets the state, which
    // would otherwise still say that SDL is started.
    SDL_Quit();
    gfx_state = GfxState {};
}
