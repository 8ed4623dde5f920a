// The window caption: emulated CPU speed, frame skip and the running program.
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"
#include "machine/cpu/cpu_globals.h"

// Name of the running DOS program (at most 8 characters), kept by DOS.
extern const char* dos_running_program_name;

void GFX_UpdateWindowCaption(int cycles, int frameskip, bool paused)
{
    GfxState& gfx = gfx_state;
    if (cycles == -1)
        cycles = gfx.caption_cycles;
    else
        gfx.caption_cycles = cycles;
    if (frameskip == -1)
        frameskip = gfx.caption_frameskip;
    else
        gfx.caption_frameskip = frameskip;

    const char* program = dos_running_program_name ? dos_running_program_name : "";
    char title[200];
    if (cpu_max_mode)
        std::snprintf(title, sizeof(title),
            "Quarvo %s, CPU speed: max %3d%% cycles, Frameskip %2d, Program: %8s", "SVN", cycles,
            frameskip, program);
    else
        std::snprintf(title, sizeof(title),
            "Quarvo %s, CPU speed: %8d cycles, Frameskip %2d, Program: %8s", "SVN", cycles,
            frameskip, program);
    if (paused) {
        const size_t length = std::strlen(title);
        std::snprintf(title + length, sizeof(title) - length, " PAUSED");
    }
    SDL_WM_SetCaption(title, "SVN");
}
