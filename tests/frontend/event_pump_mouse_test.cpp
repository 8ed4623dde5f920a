// Host mouse input through the event pump to the mouse driver: motion scaled
// by the sensitivity, the absolute position over the frame rectangle (a
// rectangle one pixel wide or high gives 0, not a division by zero), and the
// buttons the guest sees. The driver's entries are this test's own recorders.
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include <gtest/gtest.h>

#include "bios/mouse.h"
#include "frontend/event_pump.h"
#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"

namespace {
struct Motion {
    float rel_x, rel_y, abs_x, abs_y;
    bool captured;
};
std::vector<Motion> motions;
std::vector<std::string> buttons;
} // namespace

void MOUSE_HostMotion(float rel_x, float rel_y, float abs_x, float abs_y, bool captured)
{
    motions.push_back({rel_x, rel_y, abs_x, abs_y, captured});
}

void MOUSE_HostButtonDown(int button)
{
    buttons.push_back("down " + std::to_string(button));
}

void MOUSE_HostButtonUp(int button)
{
    buttons.push_back("up " + std::to_string(button));
}

namespace {
class EventPumpMouse : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        gfx_state = GfxState {};
        motions.clear();
        buttons.clear();
    }
    void TearDown() override
    {
        gfx_state = GfxState {};
        SDL_Quit();
    }
    static void PushMotion(int x, int y, int xrel, int yrel)
    {
        SDL_Event event {};
        event.type = SDL_MOUSEMOTION;
        event.motion.type = SDL_MOUSEMOTION;
        event.motion.x = uint16_t(x);
        event.motion.y = uint16_t(y);
        event.motion.xrel = int16_t(xrel);
        event.motion.yrel = int16_t(yrel);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
    static void PushButton(uint8_t type, uint8_t button)
    {
        SDL_Event event {};
        event.type = type;
        event.button.type = type;
        event.button.button = button;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
};

TEST_F(EventPumpMouse, MotionOverTheFrame)
{
    struct Row {
        const char* what;
        SDL_Rect clip;
        int sensitivity;
        int x, y, xrel, yrel;
        Motion want;
    };
    const Row rows[] = {
        {"middle of the frame", {10, 20, 101, 51}, 100, 60, 45, 3, -2, {3, -2, 0.5f, 0.5f, true}},
        {"sensitivity 50", {10, 20, 101, 51}, 50, 110, 70, 4, 6, {2, 3, 0.5f, 0.5f, true}},
        {"one pixel wide", {10, 20, 1, 51}, 100, 10, 70, 1, 1, {1, 1, 0.0f, 1.0f, true}},
        {"one pixel high", {10, 20, 101, 1}, 100, 110, 20, 0, 0, {0, 0, 1.0f, 0.0f, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        motions.clear();
        gfx_state.mouse_captured = true;
        gfx_state.clip = row.clip;
        gfx_state.sensitivity = row.sensitivity;
        PushMotion(row.x, row.y, row.xrel, row.yrel);
        GFX_PumpEvents();
        ASSERT_EQ(motions.size(), 1u);
        EXPECT_FLOAT_EQ(motions[0].rel_x, row.want.rel_x);
        EXPECT_FLOAT_EQ(motions[0].rel_y, row.want.rel_y);
        EXPECT_FLOAT_EQ(motions[0].abs_x, row.want.abs_x);
        EXPECT_FLOAT_EQ(motions[0].abs_y, row.want.abs_y);
        EXPECT_TRUE(motions[0].captured);
    }

    // Not captured: dropped with "autolock" on, passed on without it.
    gfx_state.mouse_captured = false;
    gfx_state.autolock = true;
    motions.clear();
    PushMotion(60, 45, 1, 1);
    GFX_PumpEvents();
    EXPECT_TRUE(motions.empty());
    gfx_state.autolock = false;
    PushMotion(60, 45, 1, 1);
    GFX_PumpEvents();
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_FALSE(motions[0].captured);
}

TEST_F(EventPumpMouse, ButtonsTheGuestSees)
{
    gfx_state.mouse_captured = true;
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELUP);
    // The middle button toggles the capture and stays with the host.
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE);
    GFX_PumpEvents();
    EXPECT_EQ(buttons, std::vector<std::string>({"down 0", "up 0", "down 1", "up 1"}));
    EXPECT_FALSE(gfx_state.mouse_captured);

    // With "autolock" armed, the click that captures is not passed on; its
    // release is.
    buttons.clear();
    gfx_state.autolock = true;
    gfx_state.autolock_armed = true;
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    GFX_PumpEvents();
    EXPECT_TRUE(gfx_state.mouse_captured);
    EXPECT_EQ(buttons, std::vector<std::string>({"up 0", "down 0"}));
}
} // namespace
