// frontend/event_pump.h -- host events into the machine (quit, focus, mouse
// capture, the launcher's Left-Alt keys, keys to the mapper) and the actions
// behind the front end's hot keys.
#pragma once

#include <string>
#include <vector>

// The quit request: unwinds every run loop up to main, which ends the run in
// order. 1 from the quit hot keys and Left-Alt+Q, 0 for a closed window or a
// termination signal.
struct QuitRequest {
    int code;
};

[[noreturn]] void GFX_ThrowQuit();

// Hot-key handlers; each acts when the key goes down.
void GFX_QuitKey(bool pressed);
void GFX_GrabKey(bool pressed);
void GFX_FullscreenKey(bool pressed);
void GFX_RestartKey(bool pressed);
void GFX_PauseKey(bool pressed);

void GFX_ToggleMouseCapture();
// Grab and cursor again for the current capture state.
void GFX_ReapplyMouseCapture();
// hide: the guest's mouse driver is in use and its cursor replaces the host's.
void GFX_SetCursorVisible(bool hide);
void GFX_ToggleFullscreen();
void GFX_LeaveFullscreenOnFocusLoss();
// Starts the program anew with these arguments (program name first).
[[noreturn]] void GFX_RestartProgram(const std::vector<std::string>& arguments);
// The arguments the process was started with, for the restart.
void GFX_SetStartupArguments(const std::vector<std::string>& argv);
void GFX_ForgetAltKeys();

// SIGTERM and SIGHUP set a flag that the next GFX_PumpEvents turns into the
// quit request, so the run ends in order.
void GFX_InstallSignalHandlers();
