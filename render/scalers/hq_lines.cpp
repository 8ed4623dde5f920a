// The hq2x and hq3x line functions: the block frame calls the pattern kernel
// once per pixel it redraws. The 16-bit kernels read 5-6-5 cells, and the
// same functions serve 15-bit output, whose 5-5-5 cells they read as 5-6-5.
#include <cstdint>

#include "render/scalers/block_frame.h"
#include "render/scalers/block_scalers.h"
#include "render/scalers/hq2x.h"
#include "render/scalers/hq3x.h"

namespace {
template <typename Cell> struct Hq2xStep {
    [[gnu::always_inline]] static void Pixel(
        Cell* row0, Cell* row1, Cell* /*row2*/, const Cell* source)
    {
        if constexpr (sizeof(Cell) == 2)
            SCALER_Hq2xKernel16(row0, row1, source);
        else
            SCALER_Hq2xKernel32(row0, row1, source);
    }
};
template <typename Cell> struct Hq3xStep {
    [[gnu::always_inline]] static void Pixel(Cell* row0, Cell* row1, Cell* row2, const Cell* source)
    {
        if constexpr (sizeof(Cell) == 2)
            SCALER_Hq3xKernel16(row0, row1, row2, source);
        else
            SCALER_Hq3xKernel32(row0, row1, row2, source);
    }
};
} // namespace

void SCALER_Hq2xLinear16()
{
    SCALER_BlockLine<uint16_t, 2, true, Hq2xStep<uint16_t>>();
}
void SCALER_Hq2xRandom16()
{
    SCALER_BlockLine<uint16_t, 2, false, Hq2xStep<uint16_t>>();
}
void SCALER_Hq2xLinear32()
{
    SCALER_BlockLine<uint32_t, 2, true, Hq2xStep<uint32_t>>();
}
void SCALER_Hq2xRandom32()
{
    SCALER_BlockLine<uint32_t, 2, false, Hq2xStep<uint32_t>>();
}
void SCALER_Hq3xLinear16()
{
    SCALER_BlockLine<uint16_t, 3, true, Hq3xStep<uint16_t>>();
}
void SCALER_Hq3xRandom16()
{
    SCALER_BlockLine<uint16_t, 3, false, Hq3xStep<uint16_t>>();
}
void SCALER_Hq3xLinear32()
{
    SCALER_BlockLine<uint32_t, 3, true, Hq3xStep<uint32_t>>();
}
void SCALER_Hq3xRandom32()
{
    SCALER_BlockLine<uint32_t, 3, false, Hq3xStep<uint32_t>>();
}
