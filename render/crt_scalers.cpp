// Scalers that mimic a monitor's look; they compute with the colour fields, so
// they serve only RGB outputs of 15, 16 and 32 bits.
//   TV: the lines below a source line are the same colours dimmed to 5/8
//       (and 5/16 for the third line).
//   Scan: the lines below a source line are black, as the gaps between the
//       beam's lines.
//   RGB: the output pixels of a source pixel show its red, green and blue
//       fields apart, as the phosphor dots of a shadow mask.
#include "render/line_scaler.h"

const LineScalerSet scaler_tv_2x = RENDER_SimpleSet<PixelRule::TV, 2, 2>("TV2x", SCALER_RGB_DEPTHS);
const LineScalerSet scaler_tv_3x = RENDER_SimpleSet<PixelRule::TV, 3, 3>("TV3x", SCALER_RGB_DEPTHS);
const LineScalerSet scaler_scan_2x
    = RENDER_SimpleSet<PixelRule::SCAN, 2, 2>("Scan2x", SCALER_RGB_DEPTHS);
const LineScalerSet scaler_scan_3x
    = RENDER_SimpleSet<PixelRule::SCAN, 3, 3>("Scan3x", SCALER_RGB_DEPTHS);
const LineScalerSet scaler_rgb_2x
    = RENDER_SimpleSet<PixelRule::RGB, 2, 2>("RGB2x", SCALER_RGB_DEPTHS);
const LineScalerSet scaler_rgb_3x
    = RENDER_SimpleSet<PixelRule::RGB, 3, 3>("RGB3x", SCALER_RGB_DEPTHS);
