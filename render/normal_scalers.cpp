// The Normal scalers: every source pixel repeated X times across and Y times
// down, at any output depth.
#include "render/line_scaler.h"

// The first three share one name and differ in their scales.
const LineScalerSet scaler_normal_1x1
    = RENDER_SimpleSet<PixelRule::NORMAL, 1, 1>("Normal", SCALER_ANY_DEPTH);
const LineScalerSet scaler_normal_2x1
    = RENDER_SimpleSet<PixelRule::NORMAL, 2, 1>("Normal", SCALER_ANY_DEPTH);
const LineScalerSet scaler_normal_1x2
    = RENDER_SimpleSet<PixelRule::NORMAL, 1, 2>("Normal", SCALER_ANY_DEPTH);
const LineScalerSet scaler_normal_2x
    = RENDER_SimpleSet<PixelRule::NORMAL, 2, 2>("Normal2x", SCALER_ANY_DEPTH);
const LineScalerSet scaler_normal_3x
    = RENDER_SimpleSet<PixelRule::NORMAL, 3, 3>("Normal3x", SCALER_ANY_DEPTH);
