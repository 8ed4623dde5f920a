// The RGB565-to-YUV table of the hq scalers.
//
// Each channel is widened by a shift alone (r = R5 * 8, g = G6 * 4, b = B5 * 8,
// without copying the high bits into the new low bits), then
//     Y = (r + g + b) / 4,  U = 128 + (r - b) / 4,  V = 128 + (2g - r - b) / 8.
// All three divisions are exact for these widened values, so in channel terms
// Y = 2 R5 + G6 + 2 B5, U = 128 + 2 (R5 - B5), V = 128 + G6 - R5 - B5.
#include "render/scalers/hq_common.h"

namespace {
// Static storage: the table needs no allocation and so no failure path.
alignas(64) uint32_t hq_yuv_storage[65536];
} // namespace

const uint32_t* scaler_yuv_table = nullptr;

void SCALER_HqBuildYuvTable()
{
    for (uint32_t i = 0; i < 65536; ++i) {
        const int r5 = int(i >> 11);
        const int g6 = int((i >> 5) & 0x3F);
        const int b5 = int(i & 0x1F);
        const uint32_t y = uint32_t(2 * r5 + g6 + 2 * b5);
        const uint32_t u = uint32_t(128 + 2 * (r5 - b5));
        const uint32_t v = uint32_t(128 + g6 - r5 - b5);
        hq_yuv_storage[i] = (y << 16) | (u << 8) | v;
    }
    scaler_yuv_table = hq_yuv_storage;
}

HqCodePath SCALER_HqBestCodePath()
{
    __builtin_cpu_init(); // may run before the library's own start-up code
    return __builtin_cpu_supports("sse4.1") ? HqCodePath::Sse41 : HqCodePath::Baseline;
}

HqCodePath scaler_hq_code_path = SCALER_HqBestCodePath();
