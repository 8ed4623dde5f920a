// render/render_host.h -- the front-end operations the render pipeline calls,
// once per source definition or frame, gathered in one table: the output's
// creation, the frame buffer, colours and the frame hand-off to capture. The
// table starts with the front end's own functions; tests put an output of
// their own in its place.
#pragma once

#include <cstdint>

#include "frontend/output.h"
#include "render/render.h"

struct RenderHost {
    uint32_t (*choose_output_flags)(uint32_t flags);
    uint32_t (*configure_output)(uint64_t width, uint64_t height, uint32_t flags, double scale_x,
        double scale_y, GfxOutputCallback callback);
    bool (*begin_frame)(uint8_t*& pixels, uint64_t& pitch);
    void (*present_frame)(const uint16_t* changed_lines);
    uint32_t (*pack_color)(uint8_t red, uint8_t green, uint8_t blue);
    void (*set_palette_colors)(uint32_t first, uint32_t count, const RenderPaletteEntry* colors);
    void (*write_frame)(uint64_t width, uint64_t height, uint64_t bpp, uint64_t pitch,
        uint32_t flags, float fps, const uint8_t* pixels, const RenderPaletteEntry* palette);
};

extern RenderHost render_host;

// The front end's functions, as render_host holds them at start.
RenderHost RENDER_FrontEndHost();
