// The host event pump and the front end's hot-key actions.
#include "frontend/event_pump.h"

#include <cstdio>
#include <unistd.h>

#include <SDL.h>

#include "bios/keyboard_controller.h"
#include "bios/mouse.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/termination.h"
#include "frontend/console.h"
#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"
#include "frontend/host_joystick.h"
#include "frontend/launcher.h"
#include "frontend/mapper.h"
#include "frontend/sdl_section.h"
#include "machine/cpu/cpu_module.h"
#include "machine/host_clock.h"
#include "machine/main_loop.h"
#include "video/vga_frames.h"

namespace {

// Kept for GFX_RestartKey, which has no other source for the command line.
std::vector<std::string> startup_arguments;

constexpr uint32_t JOYSTICK_POLL_MS = 20;
constexpr uint32_t PAUSE_KEY_SETTLE_MS = 500;
constexpr uint8_t ACTIVE_FOCUS_OR_APP = SDL_APPINPUTFOCUS | SDL_APPACTIVE;

// Brings SDL's grab and cursor in line with gfx.mouse_captured without changing it, so it can be
// called again at will.
void ApplyCapture()
{
    GfxState& gfx = gfx_state;
    if (gfx.mouse_captured) {
        SDL_WM_GrabInput(SDL_GRAB_ON);
        SDL_ShowCursor(SDL_DISABLE);
    } else {
        SDL_WM_GrabInput(SDL_GRAB_OFF);
        // Without autolock a cursor the guest has hidden stays hidden after release; with autolock
        // the host cursor comes back, since the user needs it for the capturing click.
        if (gfx.autolock || !gfx.cursor_hidden_by_guest)
            SDL_ShowCursor(SDL_ENABLE);
    }
    gfx_mouse_captured = gfx.mouse_captured;
}

// A termination signal reaches a paused machine within this time: SDL 1.2's
// own wait for an event cannot be woken by a signal, so the pause polls.
constexpr uint32_t PAUSE_POLL_MS = 10;

// Waits for host events until resumes(event) holds, with "PAUSED" in the
// caption meanwhile; each event is first offered to the launcher. A closed
// window ends the run with quit_status, a termination signal with 0.
template <typename Resumes> void WaitWhilePaused(int quit_status, Resumes resumes)
{
    // Termination is checked on each round, also while events keep arriving. Both ways of ending
    // the run leave by exception, so the caption is reset only when the machine really resumes.
    SDL_Event event;
    for (;;) {
        HOST_QuitOnTermination();
        if (!SDL_PollEvent(&event)) {
            HOST_Sleep(PAUSE_POLL_MS);
            continue;
        }
        TALU_OnVideoResize(event);
        if (event.type == SDL_QUIT)
            throw QuitRequest {quit_status};
        if (resumes(event))
            break;
    }
    GFX_UpdateWindowCaption(-1, -1, false);
}

// The host may deliver no Alt release while the window is away.
void ReleaseEmulatedAltKeys()
{
    KBC_QueueKeyEvent(KBD_leftalt, false);
    KBC_QueueKeyEvent(KBD_rightalt, false);
}

// Stops the machine until the window is active again.
void PauseUntilActive()
{
    GFX_UpdateWindowCaption(-1, -1, true);
    KBC_FlushBuffer();
    // Only a gain of input focus or of the active state resumes. A further loss while waiting
    // lifts the Alt keys again and keeps waiting.
    WaitWhilePaused(0, [](const SDL_Event& event) {
        if (event.type != SDL_ACTIVEEVENT || !(event.active.state & ACTIVE_FOCUS_OR_APP))
            return false;
        if (event.active.gain)
            return true;
        ReleaseEmulatedAltKeys();
        return false;
    });
    ReleaseEmulatedAltKeys();
}

// Losing focus undoes what gaining it sets up: mouse capture, process priority and automatic
// cycles. The pause comes last, so capture is released and the Alt state cleared before the
// machine stops.
void HandleFocus(const SDL_ActiveEvent& active)
{
    GfxState& gfx = gfx_state;
    if (active.state & SDL_APPINPUTFOCUS) {
        if (active.gain) {
            // The time is noted for HandleKey, which drops a Tab arriving right with the focus. In
            // fullscreen the mouse is captured again instead.
            if (!gfx.fullscreen)
                gfx.focus_gained_at = SDL_GetTicks();
            else if (!gfx.mouse_captured)
                GFX_ToggleMouseCapture();
            GFX_ApplyPriorityLevel(gfx.priority_focused);
            CPU_ResumeAutoCycles();
        } else {
            if (gfx.mouse_captured) {
                if (gfx.fullscreen) {
                    // Drawing stops before the output is reset under it, and capture is released
                    // after the mode change.
                    VGA_StopDrawing();
                    GFX_LeaveFullscreenOnFocusLoss();
                }
                GFX_ToggleMouseCapture();
            }
            GFX_ApplyPriorityLevel(gfx.priority_unfocused);
            GFX_ForgetAltKeys();
            CPU_PauseAutoCycles();
        }
    }
    // Priority "pause" for the unfocused window stops the machine until it is back.
    if (gfx.priority_unfocused == 0 && (active.state & ACTIVE_FOCUS_OR_APP) && !active.gain)
        PauseUntilActive();
}

// Tracks both Alt keys by the type of their last event, then passes the event to the mapper unless
// it is a Tab that belongs to the host.
void HandleKey(const SDL_Event& event)
{
    GfxState& gfx = gfx_state;
    const SDL_KeyboardEvent& key = event.key;
    if (key.keysym.sym == SDLK_LALT)
        gfx.left_alt_state = key.type;
    else if (key.keysym.sym == SDLK_RALT)
        gfx.right_alt_state = key.type;
    else if (key.keysym.sym == SDLK_TAB) {
        // The Alt+Tab that switches host windows never reaches the machine.
        const bool alt_held = gfx.left_alt_state == SDL_KEYDOWN
            || gfx.right_alt_state == SDL_KEYDOWN || (key.keysym.mod & KMOD_ALT);
        // The unsigned difference survives the wrap of the tick counter: focus gained at
        // 0xFFFFFFFF and a Tab at tick 0 give 1, so the Tab is still dropped.
        if (alt_held || uint32_t(SDL_GetTicks() - gfx.focus_gained_at) <= 1)
            return;
    }
    MAPPER_DispatchEvent(event);
}

// Position within the frame, 0..1; a frame one pixel wide gives 0.
float FramePosition(int position, int origin, int size)
{
    // The last pixel maps to exactly 1: with origin 40 and size 640, position 679 gives 639 / 639.
    // Size 1 would divide by zero.
    if (size <= 1)
        return 0.0f;
    return float(position - origin) / float(size - 1);
}

void HandleMouseMotion(const SDL_MouseMotionEvent& motion)
{
    const GfxState& gfx = gfx_state;
    // With autolock the machine sees no motion until the mouse is captured; without it, uncaptured
    // motion is passed on too.
    if (!gfx.mouse_captured && gfx.autolock)
        return;
    // Sensitivity is a percentage: at 50, a move of 10 pixels is reported as 5. The same factor
    // scales the frame position.
    const float scale = float(gfx.sensitivity) / 100.0f;
    MOUSE_HostMotion(float(motion.xrel) * scale, float(motion.yrel) * scale,
        FramePosition(motion.x, gfx.clip.x, gfx.clip.w) * scale,
        FramePosition(motion.y, gfx.clip.y, gfx.clip.h) * scale, gfx.mouse_captured);
}

void HandleMouseButton(const SDL_MouseButtonEvent& button)
{
    GfxState& gfx = gfx_state;
    // Releases are handled before the capture checks, so a button let go after capture ended still
    // comes up in the machine.
    if (button.type != SDL_MOUSEBUTTONDOWN) {
        if (button.button == SDL_BUTTON_LEFT)
            MOUSE_HostButtonUp(0);
        else if (button.button == SDL_BUTTON_RIGHT)
            MOUSE_HostButtonUp(1);
        return;
    }
    // GFX_SetCursorVisible arms this when the guest hides its cursor under autolock.
    if (gfx.autolock_armed && !gfx.mouse_captured) {
        GFX_ToggleMouseCapture(); // the click that captures stays with the host
        return;
    }
    if (button.button == SDL_BUTTON_MIDDLE)
        GFX_ToggleMouseCapture();
    else if (button.button == SDL_BUTTON_RIGHT)
        MOUSE_HostButtonDown(1);
    else if (button.button == SDL_BUTTON_LEFT)
        MOUSE_HostButtonDown(0);
}

// The launcher's Left-Alt keys; true when the event is consumed.
bool HandleLauncherKey(const SDL_KeyboardEvent& key)
{
    // Returning false lets the key go on to HandleKey as well, so G and W act here and still reach
    // the mapper. Q does not return: GFX_ThrowQuit throws.
    switch (key.keysym.sym) {
    case SDLK_q:
        GFX_ThrowQuit();
    case SDLK_a:
        TALU_CycleStretch();
        return true;
    case SDLK_b:
        TALU_CycleBorder();
        return true;
    case SDLK_g:
        GFX_ToggleMouseCapture();
        return false;
    case SDLK_w:
        gfx_state.fast_forward_toggle = !gfx_state.fast_forward_toggle;
        MACHINE_FastForwardHotkey(gfx_state.fast_forward_toggle);
        return false;
    default:
        return false;
    }
}

} // namespace

// Polls the joysticks at intervals, then drains the SDL queue. Each event is offered to the
// launcher's resize handling first, then to its Left-Alt keys, and only what neither consumes is
// dispatched by type. A QuitRequest can leave from here with events still queued.
void GFX_PumpEvents()
{
    GfxState& gfx = gfx_state;
    HOST_QuitOnTermination();
    const uint32_t now = SDL_GetTicks();
    // Unsigned subtraction keeps the interval right when the tick counter wraps.
    if (uint32_t(now - gfx.last_joystick_poll) > JOYSTICK_POLL_MS) {
        gfx.last_joystick_poll = now;
        if (gfx.joystick_count)
            HOST_Joysticks().Update();
        MAPPER_PollJoysticks();
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (TALU_OnVideoResize(event))
            continue;
        if (event.type == SDL_KEYDOWN && TALU_OnlyLeftAltHeld(event.key)
            && HandleLauncherKey(event.key))
            continue;
        switch (event.type) {
        case SDL_ACTIVEEVENT:
            HandleFocus(event.active);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            HandleKey(event);
            break;
        case SDL_MOUSEMOTION:
            HandleMouseMotion(event.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            HandleMouseButton(event.button);
            break;
        case SDL_QUIT:
            throw QuitRequest {0};
        case SDL_VIDEORESIZE:
            break;
        case SDL_VIDEOEXPOSE:
            if (gfx.output_callback)
                gfx.output_callback(GFX_CallBackRepaint);
            break;
        default:
            // Event types not handled above, such as joystick events, are left to the mapper.
            MAPPER_DispatchEvent(event);
            break;
        }
    }
}

void GFX_ThrowQuit()
{
    // Status 1 sets a quit by key apart from a closed window, which gives 0 in GFX_PumpEvents.
    throw QuitRequest {1};
}

void GFX_QuitKey(bool pressed)
{
    if (pressed)
        GFX_ThrowQuit();
}

void GFX_GrabKey(bool pressed)
{
    if (pressed)
        GFX_ToggleMouseCapture();
}

void GFX_FullscreenKey(bool pressed)
{
    if (!pressed)
        return;
    if (gfx_state.fullscreen_locked)
        CONSOLE_PrintLine("GFX LF: fullscreen switching not supported");
    else
        GFX_ToggleFullscreen();
}

void GFX_RestartKey(bool /*pressed*/)
{
    GFX_RestartProgram(startup_arguments);
}

// Holds the machine inside this call until Pause is pressed or released again, or the run ends.
void GFX_PauseKey(bool pressed)
{
    if (!pressed)
        return;
    GFX_UpdateWindowCaption(-1, -1, true);
    KBC_FlushBuffer();
    // The Pause key's own release and repeats pass meanwhile.
    if (!HOST_SleepUnlessTerminated(PAUSE_KEY_SETTLE_MS))
        HOST_QuitOnTermination();
    SDL_Event event;
    // Events that piled up during the wait are taken off the queue; otherwise the first press's
    // own release would meet the condition below and end the pause at once.
    while (SDL_PollEvent(&event))
        TALU_OnVideoResize(event);
    WaitWhilePaused(1, [](const SDL_Event& event) {
        return (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            && event.key.keysym.sym == SDLK_PAUSE;
    });
}

// The flag changes first, because ApplyCapture reads the new state from it.
void GFX_ToggleMouseCapture()
{
    gfx_state.mouse_captured = !gfx_state.mouse_captured;
    ApplyCapture();
}

void GFX_ReapplyMouseCapture()
{
    ApplyCapture();
    CPU_ClearAutoCyclesCounters();
    GFX_UpdateWindowCaption(-1, -1, false);
}

// A true argument hides the cursor. With autolock the host cursor is not touched here; hiding only
// arms the next click to capture, and showing disarms it.
void GFX_SetCursorVisible(bool hide)
{
    GfxState& gfx = gfx_state;
    gfx.cursor_hidden_by_guest = hide;
    if (gfx.autolock) {
        gfx.autolock_armed = hide;
    } else {
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
        gfx.autolock_armed = false;
    }
}

// Capture follows the mode: entering fullscreen takes the mouse, leaving it frees it. The output
// is reset last, with the new flag already in place.
void GFX_ToggleFullscreen()
{
    GfxState& gfx = gfx_state;
    gfx.fullscreen = !gfx.fullscreen;
    if (gfx.fullscreen) {
        if (!gfx.mouse_captured)
            GFX_ToggleMouseCapture();
        GFX_GuardStickyKeys(false);
    } else {
        if (gfx.mouse_captured)
            GFX_ToggleMouseCapture();
        GFX_GuardStickyKeys(true);
    }
    GFX_ResetOutput();
}

// Leaves mouse capture alone; HandleFocus releases it right after this call. A locked fullscreen
// stays as it is.
void GFX_LeaveFullscreenOnFocusLoss()
{
    if (gfx_state.fullscreen_locked) {
        CONSOLE_PrintLine("GFX LF: invalid screen change");
        return;
    }
    gfx_state.fullscreen = false;
    GFX_ResetOutput();
}

void GFX_SetStartupArguments(const std::vector<std::string>& argv)
{
    startup_arguments = argv;
}

// The program is started again from its own executable (/proc/self/exe). exec
// takes each argument as it is, so the double quotes that the saved argument
// lists put around arguments holding a blank are taken off again.
void GFX_RestartProgram(const std::vector<std::string>& arguments)
{
    std::vector<std::string> plain;
    for (const std::string& argument : arguments) {
        // Quotes come off only around an argument with a blank: "a b" becomes a b, while "ab"
        // keeps its quotes.
        const bool wrapped = argument.size() >= 2 && argument.front() == '"'
            && argument.back() == '"' && argument.find(' ') != std::string::npos;
        plain.push_back(wrapped ? argument.substr(1, argument.size() - 2) : argument);
    }
    // The pointers refer into the strings of plain, so they are gathered only once plain is
    // complete, and plain must stay unchanged until execv.
    std::vector<char*> argv;
    for (std::string& argument : plain)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    SDL_CloseAudio();
    SDL_Delay(50);
    SDL_Quit();
    gfx_state.sdl_started = false;
    // A successful execv replaces the process without flushing stdio, so buffered text would be
    // lost.
    std::fflush(nullptr);
    if (!plain.empty())
        execv("/proc/self/exe", argv.data());
    // Reached when execv fails, since it returns only then, or when the argument list is empty.
    // SDL is already shut down, so there is no way back.
    UTIL_FatalError("Restarting failed");
}

// Called on focus loss, when an Alt release may never arrive. A stale pressed state would make
// HandleKey swallow each later Tab.
void GFX_ForgetAltKeys()
{
    gfx_state.left_alt_state = SDL_KEYUP;
    gfx_state.right_alt_state = SDL_KEYUP;
    MAPPER_ReleaseHeldKeys();
}
