// frontend/output.h -- the host output as the render pipeline and the rest of
// the front end see it: the capability word, the output events, the one way to
// obtain a screen surface, and the output's reset and release.
#pragma once

#include <cstdint>

struct SDL_Surface;
class Section;

// Bits passed between the render pipeline and the output.
enum GfxCapability : uint32_t {
    GFXCAP_8BIT = 0x1,
    GFXCAP_15BIT = 0x2,
    GFXCAP_16BIT = 0x4,
    GFXCAP_32BIT = 0x8,
    GFXCAP_PREFER_8 = 0x10,
    GFXCAP_PREFER_15 = 0x20,
    GFXCAP_PREFER_16 = 0x40,
    GFXCAP_PREFER_32 = 0x80,
    GFXCAP_RGB_ONLY = 0x100,
    GFXCAP_SCALING = 0x1000,      // the output stretches the frame itself
    GFXCAP_HARDWARE = 0x2000,     // the buffer is only written, never read back
    GFXCAP_RANDOM_ACCESS = 0x4000 // the buffer may be read as well as written
};

// Argument of the render pipeline's output-event handler.
enum GfxCallbackKind : int {
    GFX_CallBackReset = 0,  // the output was re-created: rebuild the set-up
    GFX_CallBackHalt = 1,   // the output goes away: stop drawing
    GFX_CallBackRepaint = 2 // draw the whole next frame
};

// The only way any part of the program obtains a screen surface: the launcher
// switches its window to the current full-screen state and hands out its
// off-screen 32-bit frame surface of the size asked for. Asking again with the
// same four arguments returns the same surface.
SDL_Surface* SDL_SetVideoMode_Wrap(int width, int height, int depth, uint32_t flags);

// Re-creates the output through the render pipeline (full-screen switch, focus loss).
void GFX_ResetOutput();
// Shut-down function of the "sdl" section: stops drawing and releases the mouse.
void GFX_ReleaseOutput(Section* section);

bool GFX_IsWindibDriver();
bool GFX_IsFullscreen();
