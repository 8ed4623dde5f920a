// frontend/output.h -- the host output as the render pipeline and the rest of
// the front end see it: the capability word, the output events, the output's
// creation, the frame buffer and colours, the one way to obtain a screen
// surface, and the output's reset and release.
#pragma once

#include <cstdint>

struct RenderPaletteEntry;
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

// The render pipeline's handler of output events.
using GfxOutputCallback = void (*)(GfxCallbackKind kind);

// Narrows a scaler's capability word to what the host output can offer for it;
// 0 when no output is possible.
uint32_t GFX_ChooseOutputFlags(uint32_t flags);
// Creates the output for frames of width x height pixels, to be stretched by
// scale_x and scale_y on the screen. The result holds the depth bit of the
// output made (none: failure), GFXCAP_SCALING when it stretches by itself and
// GFXCAP_HARDWARE when its buffer may only be written.
uint32_t GFX_ConfigureOutput(uint64_t width, uint64_t height, uint32_t flags, double scale_x,
    double scale_y, GfxOutputCallback callback);
// Opens the output buffer: the first pixel of line 0 and the bytes from one line
// to the next. False when nothing may be drawn now.
bool GFX_BeginFrame(uint8_t*& pixels, uint64_t& pitch);
// Ends the frame. changed_lines: runs of output lines, unchanged and changed in
// turn, starting with an unchanged run; null when nothing is to be shown.
void GFX_PresentFrame(const uint16_t* changed_lines);
// The output pixel of a colour; 15- and 16-bit outputs use the low 16 bits.
uint32_t GFX_PackColor(uint8_t red, uint8_t green, uint8_t blue);
// Host palette entries first .. first + count - 1 of an 8-bit output.
void GFX_SetPaletteColors(uint32_t first, uint32_t count, const RenderPaletteEntry* colors);

// The only way any part of the program obtains a screen surface: the launcher
// switches its window to the current full-screen state and hands out its
// off-screen 32-bit frame surface of the size asked for. Asking again with the
// same four arguments returns the same surface.
SDL_Surface* SDL_SetVideoMode_Wrap(int width, int height, int depth, uint32_t flags);

// Re-creates the output through the render pipeline (full-screen switch, focus loss).
void GFX_ResetOutput();
// Shut-down function of the "sdl" section: stops drawing and releases the mouse.
void GFX_ReleaseOutput(Section* section);

// The window (or full-screen mode) for the current frame size and scale on the
// OpenGL path: its size follows "windowresolution" / "fullresolution", the
// frame's place in it goes to gfx_state.clip.
SDL_Surface* GFX_OpenScaledWindow(uint32_t sdl_flags, int depth);

bool GFX_IsWindibDriver();
bool GFX_IsFullscreen();
// The frame size; returns (and gives) the full-screen flag.
bool GFX_GetOutputSize(uint32_t& width, uint32_t& height, bool& fullscreen);
// Inverts the full-screen flag without touching the output.
void GFX_FlipFullscreenFlag();
void GFX_SetFullscreenLock(bool locked);
// The lock flag while full-screen switching is locked, else false.
bool GFX_FullscreenLockFlag();
// Frames may be drawn again / no longer (an open frame is ended first).
void GFX_StartUpdates();
void GFX_StopUpdates();
// Ends an open frame and frees the intermediate surface.
void GFX_FreeBlitSurface();
// The output again for the last request's size, flags and scale; then the
// mouse capture again.
void GFX_ReconfigureOutput();
