// The AdvInterp2x and AdvInterp3x line functions: the AdvMame edge decisions
// with the corner cells blended 5:3 with the pixel, so each depth has its own
// function for its colour masks.
#include <cstdint>

#include "render/scalers/adv_rules.h"
#include "render/scalers/block_frame.h"
#include "render/scalers/block_scalers.h"

namespace {
using Interp15x2 = AdvStep<uint16_t, 2, AdvBlend15>;
using Interp16x2 = AdvStep<uint16_t, 2, AdvBlend16>;
using Interp32x2 = AdvStep<uint32_t, 2, AdvBlend32>;
using Interp15x3 = AdvStep<uint16_t, 3, AdvBlend15>;
using Interp16x3 = AdvStep<uint16_t, 3, AdvBlend16>;
using Interp32x3 = AdvStep<uint32_t, 3, AdvBlend32>;
} // namespace

// Instantiates the shared block line routine once for each depth, scale and kind of output. The
// cell type sets the pixel width, the step type brings the edge rule with its colour masks, and
// the boolean is true for the Linear functions and false for the Random ones.
void SCALER_AdvInterp2xLinear15()
{
    SCALER_BlockLine<uint16_t, 2, true, Interp15x2>();
}
void SCALER_AdvInterp2xRandom15()
{
    SCALER_BlockLine<uint16_t, 2, false, Interp15x2>();
}
void SCALER_AdvInterp2xLinear16()
{
    SCALER_BlockLine<uint16_t, 2, true, Interp16x2>();
}
void SCALER_AdvInterp2xRandom16()
{
    SCALER_BlockLine<uint16_t, 2, false, Interp16x2>();
}
// At 32 bits a corner between neighbour field FFh and pixel field 0 becomes 255 x 5 / 8 = 159.
void SCALER_AdvInterp2xLinear32()
{
    SCALER_BlockLine<uint32_t, 2, true, Interp32x2>();
}
void SCALER_AdvInterp2xRandom32()
{
    SCALER_BlockLine<uint32_t, 2, false, Interp32x2>();
}
// At 3x only the four corners are blended; edge cells copy a neighbour whole and the centre keeps
// the pixel.
void SCALER_AdvInterp3xLinear15()
{
    SCALER_BlockLine<uint16_t, 3, true, Interp15x3>();
}
void SCALER_AdvInterp3xRandom15()
{
    SCALER_BlockLine<uint16_t, 3, false, Interp15x3>();
}
void SCALER_AdvInterp3xLinear16()
{
    SCALER_BlockLine<uint16_t, 3, true, Interp16x3>();
}
void SCALER_AdvInterp3xRandom16()
{
    SCALER_BlockLine<uint16_t, 3, false, Interp16x3>();
}
void SCALER_AdvInterp3xLinear32()
{
    SCALER_BlockLine<uint32_t, 3, true, Interp32x3>();
}
void SCALER_AdvInterp3xRandom32()
{
    SCALER_BlockLine<uint32_t, 3, false, Interp32x3>();
}
