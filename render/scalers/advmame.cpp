// The AdvMame2x and AdvMame3x line functions: the Scale2x and Scale3x rules in
// the block frame. They only copy cells, so one function serves 15- and
// 16-bit output, and 8-bit output works on palette indices.
#include <cstdint>

#include "render/scalers/adv_rules.h"
#include "render/scalers/block_frame.h"
#include "render/scalers/block_scalers.h"

namespace {
template <typename Cell, int SCALE> using Mame = AdvStep<Cell, SCALE, AdvCopyCorner>;
} // namespace

void SCALER_AdvMame2xLinear8()
{
    SCALER_BlockLine<uint8_t, 2, true, Mame<uint8_t, 2>>();
}
void SCALER_AdvMame2xRandom8()
{
    SCALER_BlockLine<uint8_t, 2, false, Mame<uint8_t, 2>>();
}
void SCALER_AdvMame2xLinear16()
{
    SCALER_BlockLine<uint16_t, 2, true, Mame<uint16_t, 2>>();
}
void SCALER_AdvMame2xRandom16()
{
    SCALER_BlockLine<uint16_t, 2, false, Mame<uint16_t, 2>>();
}
void SCALER_AdvMame2xLinear32()
{
    SCALER_BlockLine<uint32_t, 2, true, Mame<uint32_t, 2>>();
}
void SCALER_AdvMame2xRandom32()
{
    SCALER_BlockLine<uint32_t, 2, false, Mame<uint32_t, 2>>();
}
void SCALER_AdvMame3xLinear8()
{
    SCALER_BlockLine<uint8_t, 3, true, Mame<uint8_t, 3>>();
}
void SCALER_AdvMame3xRandom8()
{
    SCALER_BlockLine<uint8_t, 3, false, Mame<uint8_t, 3>>();
}
void SCALER_AdvMame3xLinear16()
{
    SCALER_BlockLine<uint16_t, 3, true, Mame<uint16_t, 3>>();
}
void SCALER_AdvMame3xRandom16()
{
    SCALER_BlockLine<uint16_t, 3, false, Mame<uint16_t, 3>>();
}
void SCALER_AdvMame3xLinear32()
{
    SCALER_BlockLine<uint32_t, 3, true, Mame<uint32_t, 3>>();
}
void SCALER_AdvMame3xRandom32()
{
    SCALER_BlockLine<uint32_t, 3, false, Mame<uint32_t, 3>>();
}
