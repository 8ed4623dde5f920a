// hq2x pattern kernels: the corner grid expanded to all four block pixels at
// compile time, one switch case of straight-line code per pattern.
#include "render/scalers/hq2x.h"

namespace {
constexpr HqBlockPixelSource HQ2X_SOURCES[4] = {
    {&HQ2X_CORNER, HQ_IDENTITY},          // (0,0)
    {&HQ2X_CORNER, HQ_MIRROR_LEFT_RIGHT}, // (0,1)
    {&HQ2X_CORNER, HQ_MIRROR_TOP_BOTTOM}, // (1,0)
    {&HQ2X_CORNER, HQ_HALF_TURN},         // (1,1)
};
constexpr HqBlockRules<4> HQ2X_RULES = HqExpandRules(HQ2X_SOURCES);
} // namespace

void SCALER_Hq2xKernel16(uint16_t* out0, uint16_t* out1, const uint16_t* src)
{
    HqKernel<uint16_t, 2, HQ2X_RULES>(out0, out1, nullptr, src);
}

void SCALER_Hq2xKernel32(uint32_t* out0, uint32_t* out1, const uint32_t* src)
{
    HqKernel<uint32_t, 2, HQ2X_RULES>(out0, out1, nullptr, src);
}
