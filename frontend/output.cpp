// The output's mode requests, reset and release, and the small accessors of
// the output state. Frames go to the launcher's OpenGL window; every mode
// request is answered with the launcher's off-screen 32-bit frame surface.
#include "frontend/output.h"

#include <cstdio>

#include <SDL.h>

#include "frontend/event_pump.h"
#include "frontend/gfx_state.h"
#include "frontend/launcher.h"
#include "machine/cpu/cpu_module.h"

SDL_Surface* SDL_SetVideoMode_Wrap(int width, int height, int depth, uint32_t flags)
{
    GfxState& gfx = gfx_state;
    if (gfx.surface && uint32_t(width) == gfx.mode_width && uint32_t(height) == gfx.mode_height
        && uint32_t(depth) == gfx.mode_bpp && flags == gfx.mode_flags)
        return gfx.surface;
    std::printf("[TALU] SDL_SetVideoMode_Wrap %d %d bpp=%d\n", width, height, depth);
    std::fflush(stdout);
    TALU_SetFullscreen(gfx.fullscreen ? 1 : 0);
    // The frame surface is always 32 bits deep, whatever was asked for.
    SDL_Surface* surface = TALU_CreateFrameSurface(width, height, 32);
    if (surface) {
        gfx.mode_width = uint32_t(width);
        gfx.mode_height = uint32_t(height);
        gfx.mode_bpp = uint32_t(depth);
        gfx.mode_flags = flags;
    }
    // The previous surface was freed by the launcher: never hand it out again.
    gfx.surface = surface;
    return surface;
}

void GFX_ResetOutput()
{
    GfxState& gfx = gfx_state;
    if (gfx.frame_open)
        GFX_PresentFrame(nullptr);
    gfx.output_active = false;
    if (gfx.output_callback) {
        gfx.output_callback(GFX_CallBackReset);
    } else {
        // No render pipeline has taken the output yet, so no mode request
        // would follow: the window follows the full-screen flag at once.
        TALU_SetFullscreen(gfx.fullscreen ? 1 : 0);
    }
    gfx.output_active = true;
    CPU_ClearAutoCyclesCounters();
}

void GFX_ReleaseOutput(Section* /*section*/)
{
    GfxState& gfx = gfx_state;
    if (gfx.frame_open)
        GFX_PresentFrame(nullptr);
    gfx.output_active = false;
    if (gfx.output_callback)
        gfx.output_callback(GFX_CallBackHalt);
    if (gfx.mouse_captured)
        GFX_ToggleMouseCapture();
}

bool GFX_IsWindibDriver()
{
    return gfx_state.windib_driver;
}

bool GFX_IsFullscreen()
{
    return gfx_state.fullscreen;
}

bool GFX_GetOutputSize(uint32_t& width, uint32_t& height, bool& fullscreen)
{
    width = gfx_state.frame_width;
    height = gfx_state.frame_height;
    fullscreen = gfx_state.fullscreen;
    return fullscreen;
}

void GFX_FlipFullscreenFlag()
{
    gfx_state.fullscreen = !gfx_state.fullscreen;
}

void GFX_SetFullscreenLock(bool locked)
{
    gfx_state.fullscreen_locked = locked;
    gfx_state.fullscreen_lock_flag = false;
}

bool GFX_FullscreenLockFlag()
{
    return gfx_state.fullscreen_locked && gfx_state.fullscreen_lock_flag;
}

void GFX_StartUpdates()
{
    gfx_state.output_active = true;
}

void GFX_StopUpdates()
{
    if (gfx_state.frame_open)
        GFX_PresentFrame(nullptr);
    gfx_state.output_active = false;
}

void GFX_FreeBlitSurface()
{
    GfxState& gfx = gfx_state;
    if (gfx.frame_open)
        GFX_PresentFrame(nullptr);
    if (gfx.blit_surface) {
        SDL_FreeSurface(gfx.blit_surface);
        gfx.blit_surface = nullptr;
    }
}

void GFX_ReconfigureOutput()
{
    const GfxState& gfx = gfx_state;
    GFX_ConfigureOutput(gfx.frame_width, gfx.frame_height, gfx.frame_flags, gfx.scale_x,
        gfx.scale_y, gfx.output_callback);
    GFX_ReapplyMouseCapture();
}
