// frontend/mapper.h -- what the rest of the front end uses of the key and
// joystick mapper.
#pragma once

#include <SDL.h>

class Section;

// Second init function of "sdl": reads "mapperfile" and "usescancodes".
void MAPPER_ReadSettings(Section* section);
// Builds the events and the binds (mapper file or defaults) before the machine runs.
void MAPPER_PrepareBindings();
// Part of the orderly shut-down, before SDL goes: takes every bind and bind
// group apart and closes the host joysticks the groups hold open.
void MAPPER_ReleaseBindings();
// The mapper editor screen (-startmapper, the mapper hot key).
void MAPPER_RunEditor();
// A host key or joystick event.
void MAPPER_DispatchEvent(const SDL_Event& event);
// Copies the host joysticks into the emulated joystick port.
void MAPPER_PollJoysticks();
// Releases every held event but Caps Lock and Num Lock (the window lost focus).
void MAPPER_ReleaseHeldKeys();
