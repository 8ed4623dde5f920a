// Host mouse input through the event pump to the mouse driver of a running
// machine: motion scaled by the sensitivity, the absolute position over the
// frame rectangle (a rectangle one pixel wide or high gives 0, not a division
// by zero), and the buttons the guest sees, in the order the driver queued
// them. The machine is in text mode 03h after its driver reset, so an
// absolute position of (a, b) puts the pointer at (640 a, 200 b) and a
// relative single step moves it by one mickey.
#include <cstdlib>
#include <vector>

#include <SDL.h>

#include <gtest/gtest.h>

#include "bios/mouse_state.h"
#include "frontend/event_pump.h"
#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"
#include "support/dos_machine.h"

namespace {

class EventPumpMouse : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
            m_video_started = true;
        }
        m_saved = gfx_state;
        gfx_state.autolock = false;
        gfx_state.autolock_armed = false;
    }
    void TearDown() override
    {
        gfx_state = m_saved;
        if (m_video_started)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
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
    // The queued event types, oldest first.
    static std::vector<int> QueuedTypes()
    {
        std::vector<int> types;
        for (int i = int(mouse.event_count) - 1; i >= 0; --i)
            types.push_back(mouse.events[i].type);
        return types;
    }

    dos_machine::DosMachine m_machine;
    GfxState m_saved;
    bool m_video_started = false;
};

TEST_F(EventPumpMouse, MotionOverTheFrame)
{
    struct Row {
        const char* what;
        SDL_Rect clip;
        int sensitivity;
        bool captured;
        int x, y, xrel, yrel;
        float mickey_x, mickey_y; // captured: the motion the driver counted
        float pos_x, pos_y;       // not captured: where the pointer went
    };
    const Row rows[] = {
        {"captured, single steps", {10, 20, 101, 51}, 100, true, 60, 45, 1, -1, 1, -1, 0, 0},
        {"captured, sensitivity 50 halves the steps", {10, 20, 101, 51}, 50, true, 110, 70, 4, 6, 2,
            3, 0, 0},
        {"middle of the frame", {10, 20, 101, 51}, 100, false, 60, 45, 0, 0, 0, 0, 320, 100},
        {"one pixel wide: X 0", {10, 20, 1, 51}, 100, false, 10, 70, 1, 1, 0, 0, 0, 199},
        {"one pixel high: Y 0", {10, 20, 101, 1}, 100, false, 110, 20, 0, 0, 0, 0, 639, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mouse.mickey_x = mouse.mickey_y = 0.0f;
        mouse.event_count = 0;
        gfx_state.mouse_captured = row.captured;
        gfx_state.clip = row.clip;
        gfx_state.sensitivity = row.sensitivity;
        PushMotion(row.x, row.y, row.xrel, row.yrel);
        GFX_PumpEvents();
        ASSERT_EQ(QueuedTypes(), std::vector<int>({MOUSE_MOVED}));
        if (row.captured) {
            // Steps above one carry the driver's sensitivity factor (1.0003).
            EXPECT_NEAR(mouse.mickey_x, row.mickey_x, 0.01);
            EXPECT_NEAR(mouse.mickey_y, row.mickey_y, 0.01);
        } else {
            EXPECT_FLOAT_EQ(mouse.x, row.pos_x);
            EXPECT_FLOAT_EQ(mouse.y, row.pos_y);
        }
    }

    // Not captured: dropped with "autolock" on, passed on without it.
    gfx_state.mouse_captured = false;
    gfx_state.autolock = true;
    gfx_state.clip = {10, 20, 101, 51};
    mouse.event_count = 0;
    PushMotion(60, 45, 1, 1);
    GFX_PumpEvents();
    EXPECT_TRUE(QueuedTypes().empty());
    gfx_state.autolock = false;
    PushMotion(60, 45, 1, 1);
    GFX_PumpEvents();
    EXPECT_EQ(QueuedTypes(), std::vector<int>({MOUSE_MOVED}));
}

TEST_F(EventPumpMouse, ButtonsTheGuestSees)
{
    gfx_state.mouse_captured = true;
    mouse.event_count = 0;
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
    EXPECT_EQ(QueuedTypes(),
        std::vector<int>(
            {MOUSE_LEFT_PRESSED, MOUSE_LEFT_RELEASED, MOUSE_RIGHT_PRESSED, MOUSE_RIGHT_RELEASED}));
    EXPECT_EQ(mouse.buttons, 0);
    EXPECT_FALSE(gfx_state.mouse_captured);

    // With "autolock" armed, the click that captures is not passed on; its
    // release is.
    mouse.event_count = 0;
    gfx_state.autolock = true;
    gfx_state.autolock_armed = true;
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    GFX_PumpEvents();
    EXPECT_TRUE(gfx_state.mouse_captured);
    EXPECT_EQ(QueuedTypes(), std::vector<int>({MOUSE_LEFT_RELEASED, MOUSE_LEFT_PRESSED}));
    EXPECT_EQ(mouse.buttons, 1) << "left held";
}
} // namespace
