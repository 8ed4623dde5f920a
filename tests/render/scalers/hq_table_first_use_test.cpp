// The YUV table is built by the first call of whichever hq kernel runs first and
// shared by all four from then on. Its own test program, so that no other test
// has built the table before.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/scalers/hq2x.h"
#include "render/scalers/hq3x.h"

TEST(HqTableFirstUse, FirstKernelCallBuildsTheTableOnceForAllFour)
{
    constexpr int L = HQ_CACHE_LINE_PIXELS;
    std::vector<uint16_t> cache16(3 * L, 0x1234);
    std::vector<uint32_t> cache32(3 * L, 0x00123456);
    uint16_t out16[3][3];
    uint32_t out32[3][3];

    EXPECT_EQ(scaler_yuv_table, nullptr);
    SCALER_Hq3xKernel32(out32[0], out32[1], out32[2], cache32.data() + L + 1);
    const uint32_t* built = scaler_yuv_table;
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built[0xFFFF], 0xBB8081u);

    SCALER_Hq2xKernel16(out16[0], out16[1], cache16.data() + L + 1);
    SCALER_Hq2xKernel32(out32[0], out32[1], cache32.data() + L + 1);
    SCALER_Hq3xKernel16(out16[0], out16[1], out16[2], cache16.data() + L + 1);
    EXPECT_EQ(scaler_yuv_table, built);
    EXPECT_EQ(out16[2][2], 0x1234); // the table the calls used was complete
}
