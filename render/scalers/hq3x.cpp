// hq3x pattern kernels: the corner and edge grids expanded to all nine block
// pixels at compile time, one switch case of straight-line code per pattern.
#include "render/scalers/hq3x.h"

namespace {
constexpr HqBlockPixelSource HQ3X_SOURCES[9] = {
    {&HQ3X_CORNER, HQ_IDENTITY},          // (0,0)
    {&HQ3X_EDGE, HQ_IDENTITY},            // (0,1)
    {&HQ3X_CORNER, HQ_MIRROR_LEFT_RIGHT}, // (0,2)
    {&HQ3X_EDGE, HQ_MIRROR_DIAGONAL},     // (1,0)
    {&HQ_CENTRE_GRID, HQ_IDENTITY},       // (1,1)
    {&HQ3X_EDGE, HQ_MIRROR_ANTIDIAGONAL}, // (1,2)
    {&HQ3X_CORNER, HQ_MIRROR_TOP_BOTTOM}, // (2,0)
    {&HQ3X_EDGE, HQ_MIRROR_TOP_BOTTOM},   // (2,1)
    {&HQ3X_CORNER, HQ_HALF_TURN},         // (2,2)
};
constexpr HqBlockRules<9> HQ3X_RULES = HqExpandRules(HQ3X_SOURCES);
} // namespace

void SCALER_Hq3xKernel16(uint16_t* out0, uint16_t* out1, uint16_t* out2, const uint16_t* src)
{
    HqKernel<uint16_t, 3, HQ3X_RULES>(out0, out1, out2, src);
}

void SCALER_Hq3xKernel32(uint32_t* out0, uint32_t* out1, uint32_t* out2, const uint32_t* src)
{
    HqKernel<uint32_t, 3, HQ3X_RULES>(out0, out1, out2, src);
}
