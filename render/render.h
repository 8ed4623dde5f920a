// render/render.h -- the render pipeline as the video adapter reaches it.
#pragma once

#include <cstdint>

struct RenderPaletteEntry {
    uint8_t red, green, blue; // 8 bits each
    uint8_t spare;
};

// An output index of an 8-bit source changed colour. Only records it; the
// pipeline applies palette changes at the start of the next frame.
void RENDER_StorePaletteColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// The colours as last stored, until the pipeline itself keeps them.
extern RenderPaletteEntry render_stored_colors[256];
