// The reference outputs of the cache-based scalers, written from the rules
// as published, independently of the scalers' own code.
#include "support/block_scaler_reference.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "render/scalers/hq2x.h"
#include "render/scalers/hq3x.h"

namespace {
// The colour fields of a depth, from the top down.
std::array<uint32_t, 3> Fields(int depth)
{
    // Five bits a field here; 16-bit pixels have six for green, and any other depth gets eight a
    // field with the top byte left out.
    if (depth == 15)
        return {0x7C00, 0x3E0, 0x1F};
    if (depth == 16)
        return {0xF800, 0x7E0, 0x1F};
    return {0xFF0000, 0xFF00, 0xFF};
}

// 5:3 of the neighbour and the pixel in each colour field, field by field.
uint32_t Blend(uint32_t n, uint32_t e, int depth)
{
    // Working in one field at a time keeps carries and remainders out of the neighbouring colour.
    // With 31 in n and 0 in e a five-bit field gives 155 / 8 = 19; the other way round, 93 / 8 =
    // 11.
    uint32_t out = 0;
    for (uint32_t m : Fields(depth)) {
        const int shift = __builtin_ctz(m);
        const uint32_t a = (n & m) >> shift, b = (e & m) >> shift;
        out |= ((5 * a + 3 * b) / 8) << shift;
    }
    return out;
}

// Weighted average of cells, field by field, rounded down; the bits outside
// the fields are lost.
uint32_t Average(std::initializer_list<std::pair<uint32_t, int>> parts, int depth)
{
    // The divisor is the sum of the weights given, which must not be 0. For a five-bit field, 31
    // and 0 at 1:1 give 15, and at 3:1 they give 93 / 4 = 23.
    uint32_t out = 0;
    for (uint32_t m : Fields(depth)) {
        const int shift = __builtin_ctz(m);
        uint32_t sum = 0;
        int weight = 0;
        for (const auto& [cell, w] : parts) {
            sum += ((cell & m) >> shift) * uint32_t(w);
            weight += w;
        }
        out |= (sum / uint32_t(weight)) << shift;
    }
    return out;
}

// Counts a pair's cells of colour `first` and of colour `second`: both of
// `first` vote -1, both of `second` +1, anything else 0.
int Vote(uint32_t first, uint32_t second, uint32_t p, uint32_t q)
{
    // Vote(B, A, H, N) is +1 when H and N both equal A, -1 when both equal B, and 0 for a mixed
    // pair. If both colours are the same, the first test wins.
    if (p == first && q == first)
        return -1;
    if (p != first && q != first && p == second && q == second)
        return 1;
    return 0;
}

// One pixel of the SaI family: {top-left, top-right, bottom-left,
// bottom-right} from the 4 x 4 neighbourhood n[row][column], A at n[1][1].
std::array<uint32_t, 4> SaiPixel(const uint32_t (&n)[4][4], BlockRule rule, int depth)
{
    // A, B, C and D form the 2 x 2 square whose top-left cell is being enlarged; the other twelve
    // cells surround it and serve to decide which way an edge runs.
    const uint32_t I = n[0][0], E = n[0][1], F = n[0][2], J = n[0][3];
    const uint32_t G = n[1][0], A = n[1][1], B = n[1][2], K = n[1][3];
    const uint32_t H = n[2][0], C = n[2][1], D = n[2][2], L = n[2][3];
    const uint32_t M = n[3][0], N = n[3][1], O = n[3][2], P = n[3][3];
    const auto half = [&](uint32_t x, uint32_t y) { return Average({{x, 1}, {y, 1}}, depth); };
    const auto three = [&](uint32_t x, uint32_t y) { return Average({{x, 3}, {y, 1}}, depth); };
    const auto four = [&](uint32_t w, uint32_t x, uint32_t y, uint32_t z) {
        return Average({{w, 1}, {x, 1}, {y, 1}, {z, 1}}, depth);
    };
    // At most one of the three holds: one diagonal of the square matches, the other does, or both
    // do. With none of them the code falls through to the general mixes.
    const bool falling = A == D && B != C, rising = B == C && A != D, both = A == D && B == C;
    if (rule == BlockRule::SAI_2X) {
        // These four find an edge that leaves the square although neither diagonal matches. The
        // new cell then copies one of its two neighbours instead of mixing them.
        const bool tr_a = A == C && A == F && B != E && B == J;
        const bool tr_b = B == E && B == D && A != F && A == I;
        const bool bl_a = A == B && A == H && G != C && C == M;
        const bool bl_c = C == G && C == D && A != H && A == I;
        if (falling)
            return {A, (A == E && B == L) || tr_a ? A : half(A, B),
                (A == G && C == O) || bl_a ? A : half(A, C), A};
        if (rising)
            return {A, (B == F && A == H) || tr_b ? B : half(A, B),
                (C == H && A == F) || bl_c ? C : half(A, C), B};
        if (both) {
            if (A == B)
                return {A, A, A, A};
            // Adds up to the number of outer pairs that are all B less those that are all A. The
            // colour rarer outside is taken as the line and wins: with G and E both B and the
            // other pairs mixed, r = 1 gives A.
            const int r = Vote(A, B, G, E) - Vote(B, A, K, F) - Vote(B, A, H, N) + Vote(A, B, L, O);
            return {A, half(A, B), half(A, C), r > 0 ? A : r < 0 ? B : four(A, B, C, D)};
        }
        return {A,
            tr_a       ? A
                : tr_b ? B
                       : half(A, B),
            bl_a       ? A
                : bl_c ? C
                       : half(A, C),
            four(A, B, C, D)};
    }
    // Here the sign is the other way round: pairs that are all A less pairs that are all B. It is
    // used only where both diagonals match, and a positive sum favours B, again the rarer colour.
    const int votes = Vote(B, A, H, N) + Vote(B, A, G, E) + Vote(B, A, O, L) + Vote(B, A, F, K);
    if (rule == BlockRule::SUPER_2XSAI) {
        // The right column is chosen by diagonals; the left column, below, keeps A and C unless an
        // edge passes through them.
        uint32_t tr, br;
        if (rising) {
            tr = br = C;
        } else if (falling) {
            tr = br = A;
        } else if (both) {
            tr = br = votes > 0 ? B : votes < 0 ? A : half(A, B);
        } else {
            // An edge running on vertically through one column pulls the mix towards that column,
            // 3:1; otherwise C and D are averaged evenly.
            if (B == D && D == N && C != O && D != M)
                br = three(D, C);
            else if (A == C && C == O && N != D && C != P)
                br = three(C, D);
            else
                br = half(C, D);
            if (B == D && B == E && A != F && B != I)
                tr = three(B, A);
            else if (A == C && A == F && E != B && A != J)
                tr = Average({{B, 1}, {A, 3}}, depth);
            else
                tr = half(A, B);
        }
        // Both flags lead to the same mix of C and A, one in the lower left cell and one in the
        // upper left.
        const bool bl_mix
            = (A == D && C != B && G == A && A != O) || (A == H && B == A && G != C && A != M);
        const bool tl_mix
            = (C == B && A != D && H == C && C != F) || (G == C && D == C && H != A && C != I);
        return {tl_mix ? half(C, A) : A, tr, bl_mix ? half(C, A) : C, br};
    }
    // SuperEagle. The nested two-cell mixes round twice.
    if (rising)
        return {H == C || B == F ? half(C, half(C, A)) : half(A, B), C, C,
            B == K || C == N ? half(C, half(C, D)) : half(C, D)};
    if (falling)
        return {A, E == A || D == L ? half(A, half(A, B)) : half(A, B),
            D == O || G == A ? half(A, half(A, C)) : half(C, D), A};
    if (both) {
        if (votes > 0)
            return {half(A, B), C, C, half(A, B)};
        if (votes < 0)
            return {A, half(A, B), half(A, B), A};
        return {A, C, C, A};
    }
    // Each cell keeps three parts of its own corner and takes one part of the average of the two
    // cells beside it: A = 31 with B = C = 0 gives 93 / 4 = 23.
    const uint32_t t = half(C, B), u = half(A, D);
    return {three(A, t), three(B, u), three(C, u), three(D, t)};
}

} // namespace

std::vector<uint32_t> BlockScalerReference(const std::vector<uint32_t>& cells, uint64_t w,
    uint64_t h, int scale, BlockRule rule, int depth)
{
    std::vector<uint32_t> out(w * scale * h * scale);
    // Signed coordinates let callers ask for x - 1 at the left edge and get 0; unsigned ones would
    // wrap.
    const auto at = [&](int64_t x, int64_t y) -> uint32_t {
        if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h))
            return 0;
        return cells[y * w + x];
    };
    // i and j are the column and row inside the enlarged pixel. With w = 320 and scale 2, pixel
    // (5, 1) at i = 1, j = 0 lands at 2 * 640 + 10 + 1 = 1291.
    const auto put = [&](uint64_t x, uint64_t y, int i, int j, uint32_t v) {
        out[(y * scale + j) * w * scale + x * scale + i] = v;
    };
    // The kernels read the 800-cell rows of the block cache.
    std::vector<uint16_t> grid16;
    std::vector<uint32_t> grid32;
    // The frame is copied one cell in and one row down, so the kernels find zeros all round it. A
    // width of up to 798 leaves room for both side borders in a row of 800.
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
                // The kernels get a pointer to the middle cell: pixel (0, 0) is at 801, with its
                // neighbours from 0 to 1602.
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
            // These rules make 2 x 2 blocks, so the scale has to be 2; at 3 the remaining cells
            // would stay 0.
            if (rule == BlockRule::SAI_2X || rule == BlockRule::SUPER_2XSAI
                || rule == BlockRule::SUPER_EAGLE) {
                // The window starts one cell up and to the left and reaches two beyond, which puts
                // the pixel itself at n[1][1].
                uint32_t n[4][4];
                for (int j = 0; j < 4; ++j) {
                    for (int i = 0; i < 4; ++i)
                        n[j][i] = at(int64_t(x) + i - 1, int64_t(y) + j - 1);
                }
                const std::array<uint32_t, 4> block = SaiPixel(n, rule, depth);
                for (int k = 0; k < 4; ++k)
                    put(x, y, k % 2, k / 2, block[k]);
                continue;
            }
            const int64_t X = int64_t(x), Y = int64_t(y);
            const uint32_t A = at(X - 1, Y - 1), B = at(X, Y - 1), C = at(X + 1, Y - 1);
            const uint32_t D = at(X - 1, Y), E = at(X, Y), F = at(X + 1, Y);
            const uint32_t G = at(X - 1, Y + 1), H = at(X, Y + 1), I = at(X + 1, Y + 1);
            // Only corner cells are blended under INTERP; the edge cells at scale 3 take the plain
            // neighbour under both rules.
            const auto corner
                = [&](uint32_t n) { return rule == BlockRule::INTERP ? Blend(n, E, depth) : n; };
            // Each cell starts as the pixel itself, so a pixel without an edge is simply enlarged,
            // and the middle cell e[4] at scale 3 stays as it is.
            uint32_t e[9];
            for (uint32_t& v : e)
                v = E;
            // Equal cells above and below, or left and right, mean that no corner can be rounded.
            // At pixel (0, 0) B and D are both the zero border, so with H and F not 0 the top-left
            // cell is cut by it.
            if (B != H && D != F) {
                if (scale == 2) {
                    e[0] = D == B ? corner(D) : E;
                    e[1] = B == F ? corner(F) : E;
                    e[2] = D == H ? corner(D) : E;
                    e[3] = H == F ? corner(F) : E;
                } else {
                    e[0] = D == B ? corner(D) : E;
                    // An edge cell changes if a corner next to it does, unless the pixel goes on
                    // past that corner: with D == B, E == C leaves this cell alone.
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
