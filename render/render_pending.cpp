// Stand-in for the render pipeline, which is not built yet; weak, so the real
// pipeline replaces it. It keeps every colour the adapter stores, so that the
// palette path can be followed before anything is shown.
#include "render/render.h"

RenderPaletteEntry render_stored_colors[256];

__attribute__((weak)) void RENDER_StorePaletteColor(
    uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    render_stored_colors[index] = {red, green, blue, 0};
}
