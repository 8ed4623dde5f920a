// Stand-ins for the output's creation and frame presentation, which are not
// built yet. Weak, so the real output replaces each of them. They answer as the
// surface path does on a 32-bit desktop with a software surface: the frame goes
// into a host buffer of the negotiated depth that may be read back, nothing is
// stretched and nothing reaches the screen.
#include <cstdint>

#include "frontend/gfx_state.h"
#include "frontend/output.h"
#include "render/render.h"

namespace {
uint32_t output_depth_bit = 0; // of the buffer made last
RenderPaletteEntry host_palette[256];

uint32_t BytesPerPixel(uint32_t depth_bit)
{
    return depth_bit == GFXCAP_32BIT ? 4 : depth_bit == GFXCAP_8BIT ? 1 : 2;
}
} // namespace

__attribute__((weak)) uint32_t GFX_ChooseOutputFlags(uint32_t flags)
{
    constexpr uint32_t DEPTHS = GFXCAP_8BIT | GFXCAP_15BIT | GFXCAP_16BIT | GFXCAP_32BIT;
    if ((flags & DEPTHS) == 0)
        return 0;
    // The desktop is 32 bits deep: a scaler that can give 32 bits gets them.
    if (flags & GFXCAP_32BIT)
        flags = (flags & ~DEPTHS) | GFXCAP_32BIT;
    return flags | GFXCAP_RANDOM_ACCESS;
}

__attribute__((weak)) uint32_t GFX_ConfigureOutput(uint64_t width, uint64_t height, uint32_t flags,
    double scale_x, double scale_y, GfxOutputCallback callback)
{
    GfxState& gfx = gfx_state;
    gfx.frame_open = false;
    gfx.frame_width = uint32_t(width);
    gfx.frame_height = uint32_t(height);
    gfx.frame_flags = flags;
    gfx.scale_x = scale_x;
    gfx.scale_y = scale_y;
    gfx.output_callback = callback;
    // The highest depth the request allows, as a surface would be made.
    output_depth_bit = 0;
    for (uint32_t depth : {GFXCAP_32BIT, GFXCAP_16BIT, GFXCAP_15BIT, GFXCAP_8BIT}) {
        if (flags & depth) {
            output_depth_bit = depth;
            break;
        }
    }
    if (output_depth_bit == 0)
        return 0;
    gfx.frame_pitch = width * BytesPerPixel(output_depth_bit);
    gfx.frame_pixels.assign(gfx.frame_pitch * height, 0);
    gfx.output_active = true;
    return output_depth_bit;
}

__attribute__((weak)) bool GFX_BeginFrame(uint8_t*& pixels, uint64_t& pitch)
{
    GfxState& gfx = gfx_state;
    if (!gfx.output_active || gfx.frame_open || gfx.frame_pixels.empty())
        return false;
    pixels = gfx.frame_pixels.data();
    pitch = gfx.frame_pitch;
    gfx.frame_open = true;
    return true;
}

__attribute__((weak)) void GFX_PresentFrame(const uint16_t* /*changed_lines*/)
{
    gfx_state.frame_open = false;
}

__attribute__((weak)) uint32_t GFX_PackColor(uint8_t red, uint8_t green, uint8_t blue)
{
    switch (output_depth_bit) {
    case GFXCAP_15BIT:
        return uint32_t((red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
    case GFXCAP_16BIT:
        return uint32_t((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
    default:
        return uint32_t(red << 16 | green << 8 | blue);
    }
}

__attribute__((weak)) void GFX_SetPaletteColors(
    uint32_t first, uint32_t count, const RenderPaletteEntry* colors)
{
    for (uint32_t i = 0; i < count && first + i < 256; ++i)
        host_palette[first + i] = colors[i];
}
