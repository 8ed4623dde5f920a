// frontend/event_pump.h -- host events into the machine (quit, focus, mouse
// capture, the launcher's Left-Alt keys, keys to the mapper) and the actions
// behind the front end's hot keys.
#pragma once

#include <string>
#include <vector>

#include "config/fatal_error.h"

// Raises the quit request (QuitRequest) with 1.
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
