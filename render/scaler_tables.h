// render/scaler_tables.h -- the constant records that describe every scaler:
// name, the output capabilities it needs, its magnification and its line
// functions by source kind and output depth, in a half for outputs that may
// only be written (linear) and one for outputs that may also be read (random).
#pragma once

#include <array>
#include <cstdint>

#include "frontend/output.h"
#include "render/render_state.h"

// Flag words of the sets: any output depth, or RGB outputs only (the pixel
// rule computes with the colour fields, or writes black as the value 0).
constexpr uint32_t SCALER_ANY_DEPTH = GFXCAP_8BIT | GFXCAP_15BIT | GFXCAP_16BIT | GFXCAP_32BIT;
constexpr uint32_t SCALER_RGB_DEPTHS = GFXCAP_15BIT | GFXCAP_16BIT | GFXCAP_32BIT | GFXCAP_RGB_ONLY;

// [ScalerSourceKind][ScalerOutputDepth]; null where the pair is not served.
using LineScalerTable = std::array<std::array<RenderLineFn, 4>, 5>;

// A simple line scaler: every source line becomes y_scale output lines of
// x_scale output pixels per source pixel.
struct LineScalerSet {
    const char* name;
    uint32_t flags; // GfxCapability bits
    uint64_t x_scale, y_scale;
    LineScalerTable linear;
    LineScalerTable random;
};

// A cache-based scaler: its block line functions by output depth. It is fed
// by the cache-copy functions below.
struct BlockScalerSet {
    const char* name;
    uint32_t flags;
    uint64_t x_scale, y_scale;
    std::array<BlockScalerLineFn, 4> linear;
    std::array<BlockScalerLineFn, 4> random;
    uint64_t reach = 1; // rows below and cells right of a pixel that its rule reads
};

extern const LineScalerSet scaler_normal_1x1;
extern const LineScalerSet scaler_normal_2x1;
extern const LineScalerSet scaler_normal_1x2;
extern const LineScalerSet scaler_normal_2x;
extern const LineScalerSet scaler_normal_3x;
extern const LineScalerSet scaler_tv_2x;
extern const LineScalerSet scaler_tv_3x;
extern const LineScalerSet scaler_scan_2x;
extern const LineScalerSet scaler_scan_3x;
extern const LineScalerSet scaler_rgb_2x;
extern const LineScalerSet scaler_rgb_3x;

extern const BlockScalerSet scaler_advmame_2x;
extern const BlockScalerSet scaler_advmame_3x;
extern const BlockScalerSet scaler_advinterp_2x;
extern const BlockScalerSet scaler_advinterp_3x;
extern const BlockScalerSet scaler_hq_2x;
extern const BlockScalerSet scaler_hq_3x;
extern const BlockScalerSet scaler_2xsai;
extern const BlockScalerSet scaler_super2xsai;
extern const BlockScalerSet scaler_supereagle;

// The line functions that store changed 16-pixel blocks into the block cache
// for a cache-based scaler and mark them; one half serves both kinds of output.
extern const LineScalerTable render_cache_copy_table;
