// The reference outputs of the cache-based scalers, written from the rules
// as published, independently of the scalers' own code.
#include "support/block_scaler_reference.h"

#include "render/scalers/hq2x.h"
#include "render/scalers/hq3x.h"

namespace {
// 5:3 of the neighbour and the pixel in each colour field, field by field.
uint32_t Blend(uint32_t n, uint32_t e, int depth)
{
    const std::vector<uint32_t> fields = depth == 15 ? std::vector<uint32_t> {0x7C00, 0x3E0, 0x1F}
        : depth == 16                                ? std::vector<uint32_t> {0xF800, 0x7E0, 0x1F}
                      : std::vector<uint32_t> {0xFF0000, 0xFF00, 0xFF};
    uint32_t out = 0;
    for (uint32_t m : fields) {
        const int shift = __builtin_ctz(m);
        const uint32_t a = (n & m) >> shift, b = (e & m) >> shift;
        out |= ((5 * a + 3 * b) / 8) << shift;
    }
    return out;
}

} // namespace

std::vector<uint32_t> BlockScalerReference(const std::vector<uint32_t>& cells, uint64_t w,
    uint64_t h, int scale, BlockRule rule, int depth)
{
    std::vector<uint32_t> out(w * scale * h * scale);
    const auto at = [&](int64_t x, int64_t y) -> uint32_t {
        if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h))
            return 0;
        return cells[y * w + x];
    };
    const auto put = [&](uint64_t x, uint64_t y, int i, int j, uint32_t v) {
        out[(y * scale + j) * w * scale + x * scale + i] = v;
    };
    // The kernels read the 800-cell rows of the block cache.
    std::vector<uint16_t> grid16;
    std::vector<uint32_t> grid32;
    if (rule == BlockRule::HQ) {
        grid16.assign((h + 2) * 800, 0);
        grid32.assign((h + 2) * 800, 0);
        for (uint64_t y = 0; y < h; ++y) {
            for (uint64_t x = 0; x < w; ++x) {
                grid16[(y + 1) * 800 + x + 1] = uint16_t(at(x, y));
                grid32[(y + 1) * 800 + x + 1] = at(x, y);
            }
        }
    }
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            if (rule == BlockRule::HQ) {
                const uint64_t c = (y + 1) * 800 + x + 1;
                uint32_t r32[3][3];
                uint16_t r16[3][3];
                if (depth == 32 && scale == 2)
                    SCALER_Hq2xKernel32(r32[0], r32[1], &grid32[c]);
                else if (depth == 32)
                    SCALER_Hq3xKernel32(r32[0], r32[1], r32[2], &grid32[c]);
                else if (scale == 2)
                    SCALER_Hq2xKernel16(r16[0], r16[1], &grid16[c]);
                else
                    SCALER_Hq3xKernel16(r16[0], r16[1], r16[2], &grid16[c]);
                for (int j = 0; j < scale; ++j) {
                    for (int i = 0; i < scale; ++i)
                        put(x, y, i, j, depth == 32 ? r32[j][i] : r16[j][i]);
                }
                continue;
            }
            const int64_t X = int64_t(x), Y = int64_t(y);
            const uint32_t A = at(X - 1, Y - 1), B = at(X, Y - 1), C = at(X + 1, Y - 1);
            const uint32_t D = at(X - 1, Y), E = at(X, Y), F = at(X + 1, Y);
            const uint32_t G = at(X - 1, Y + 1), H = at(X, Y + 1), I = at(X + 1, Y + 1);
            const auto corner
                = [&](uint32_t n) { return rule == BlockRule::INTERP ? Blend(n, E, depth) : n; };
            uint32_t e[9];
            for (uint32_t& v : e)
                v = E;
            if (B != H && D != F) {
                if (scale == 2) {
                    e[0] = D == B ? corner(D) : E;
                    e[1] = B == F ? corner(F) : E;
                    e[2] = D == H ? corner(D) : E;
                    e[3] = H == F ? corner(F) : E;
                } else {
                    e[0] = D == B ? corner(D) : E;
                    e[1] = (D == B && E != C) || (B == F && E != A) ? B : E;
                    e[2] = B == F ? corner(F) : E;
                    e[3] = (D == B && E != G) || (D == H && E != A) ? D : E;
                    e[5] = (B == F && E != I) || (H == F && E != C) ? F : E;
                    e[6] = D == H ? corner(D) : E;
                    e[7] = (D == H && E != I) || (H == F && E != G) ? H : E;
                    e[8] = H == F ? corner(F) : E;
                }
            }
            for (int j = 0; j < scale; ++j) {
                for (int i = 0; i < scale; ++i)
                    put(x, y, i, j, e[j * scale + i]);
            }
        }
    }
    return out;
}
