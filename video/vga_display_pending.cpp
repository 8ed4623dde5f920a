// Stand-ins for the display timing and frame events, which are not built yet.
// They are weak: the real module replaces each of them. Until then nothing is
// drawn and the re-setup only ends the pending request.
#include "video/vga_display.h"
#include "video/vga_state.h"

__attribute__((weak)) void VGA_ConfigureDisplay(uintptr_t /*value*/)
{
    vga_state.setup_pending = 0;
}

__attribute__((weak)) void VGA_UpdateRowStride() { }

__attribute__((weak)) void VGA_SetBlinking(uint32_t /*enabled*/) { }
