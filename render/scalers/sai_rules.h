// render/scalers/sai_rules.h -- the pixel steps of the SaI family as their
// author published them (2xSaI, Super2xSaI, SuperEagle, Derek Liauw Kie Fa):
// each turns a pixel into a 2 x 2 block chosen or mixed from the 4 x 4 cells
// around it, following runs of equal colour along the diagonals of the square
// A B / C D.
//
// Neighbourhood of A in the block cache (rows 800 cells apart):
//     I E F J
//     G A B K
//     H C D L
//     M N O P
// Output: top-left, top-right in row0; bottom-left, bottom-right in row1.
// Cells compare by their whole value; a value taken from a cell keeps every
// bit, a mixed one only the bits under the depth's masks.
#pragma once

#include <cstdint>

#include "render/render_state.h"
#include "render/scalers/sai_mix.h"

template <typename Cell> struct SaiCells {
    Cell I, E, F, J, G, A, B, K, H, C, D, L, M, N, O, P;
    [[gnu::always_inline]] explicit SaiCells(const Cell* s)
    {
        constexpr int64_t ROW = SCALER_BLOCK_CACHE_PIXELS;
        I = s[-ROW - 1], E = s[-ROW], F = s[-ROW + 1], J = s[-ROW + 2];
        G = s[-1], A = s[0], B = s[1], K = s[2];
        H = s[ROW - 1], C = s[ROW], D = s[ROW + 1], L = s[ROW + 2];
        M = s[2 * ROW - 1], N = s[2 * ROW], O = s[2 * ROW + 1], P = s[2 * ROW + 2];
    }
};

template <typename Cell, int DEPTH> struct Sai2xStep {
    static constexpr uint64_t REACH = 2;
    [[gnu::always_inline]] static void Pixel(Cell* row0, Cell* row1, Cell*, const Cell* source)
    {
        const SaiCells<Cell> n(source);
        const Cell I = n.I, E = n.E, F = n.F, J = n.J, G = n.G, A = n.A, B = n.B, K = n.K;
        const Cell H = n.H, C = n.C, D = n.D, L = n.L, M = n.M, N = n.N, O = n.O;
        const auto mix2 = [](Cell x, Cell y) { return Cell(SCALER_SaiMix2<DEPTH>(x, y)); };
        if (A == B && A == C && A == D) {
            // A flat square: the third case, all four outputs A.
            row0[0] = row0[1] = row1[0] = row1[1] = A;
            return;
        }
        Cell top_right, bottom_left, bottom_right;
        if (A == D && B != C) {
            // The falling diagonal.
            top_right
                = (A == E && B == L) || (A == C && A == F && B != E && B == J) ? A : mix2(A, B);
            bottom_left
                = (A == G && C == O) || (A == B && A == H && G != C && C == M) ? A : mix2(A, C);
            bottom_right = A;
        } else if (B == C && A != D) {
            // The rising diagonal.
            top_right
                = (B == F && A == H) || (B == E && B == D && A != F && A == I) ? B : mix2(A, B);
            bottom_left
                = (C == H && A == F) || (C == G && C == D && A != H && A == I) ? C : mix2(A, C);
            bottom_right = B;
        } else if (A == D && B == C) {
            if (A == B) {
                top_right = bottom_left = bottom_right = A;
            } else {
                top_right = mix2(A, B);
                bottom_left = mix2(A, C);
                const int32_t r = SCALER_SaiVote(A, B, G, E) - SCALER_SaiVote(B, A, K, F)
                    - SCALER_SaiVote(B, A, H, N) + SCALER_SaiVote(A, B, L, O);
                bottom_right = r > 0 ? A : r < 0 ? B : Cell(SCALER_SaiMix4<DEPTH>(A, B, C, D));
            }
        } else {
            bottom_right = Cell(SCALER_SaiMix4<DEPTH>(A, B, C, D));
            top_right = A == C && A == F && B != E && B == J ? A
                : B == E && B == D && A != F && A == I       ? B
                                                             : mix2(A, B);
            bottom_left = A == B && A == H && G != C && C == M ? A
                : C == G && C == D && A != H && A == I         ? C
                                                               : mix2(A, C);
        }
        row0[0] = A;
        row0[1] = top_right;
        row1[0] = bottom_left;
        row1[1] = bottom_right;
    }
};

// The vote of Super2xSaI and SuperEagle: positive where the pairs around the
// square hold A's colour, negative where they hold B's.
template <typename Cell>
[[gnu::always_inline]] inline int32_t SaiVoteAround(const SaiCells<Cell>& n)
{
    return SCALER_SaiVote(n.B, n.A, n.H, n.N) + SCALER_SaiVote(n.B, n.A, n.G, n.E)
        + SCALER_SaiVote(n.B, n.A, n.O, n.L) + SCALER_SaiVote(n.B, n.A, n.F, n.K);
}

// The same vote where A, B, C and D are one colour (the common case of flat
// areas): each pair of two cells of A's colour counts -1, none counts +1, so
// the sum is negative exactly when one such pair exists.
template <typename Cell>
[[gnu::always_inline]] inline bool SaiFlatVoteNegative(const SaiCells<Cell>& n)
{
    const Cell A = n.A;
    return (n.H == A && n.N == A) | (n.G == A && n.E == A) | (n.O == A && n.L == A)
        | (n.F == A && n.K == A);
}

template <typename Cell, int DEPTH> struct Super2xSaIStep {
    static constexpr uint64_t REACH = 2;
    [[gnu::always_inline]] static void Pixel(Cell* row0, Cell* row1, Cell*, const Cell* source)
    {
        const SaiCells<Cell> n(source);
        const Cell I = n.I, E = n.E, F = n.F, J = n.J, G = n.G, A = n.A, B = n.B;
        const Cell H = n.H, C = n.C, D = n.D, M = n.M, N = n.N, O = n.O, P = n.P;
        const auto mix2 = [](Cell x, Cell y) { return Cell(SCALER_SaiMix2<DEPTH>(x, y)); };
        const auto mix4 = [](Cell w, Cell x, Cell y, Cell z) {
            return Cell(SCALER_SaiMix4<DEPTH>(w, x, y, z));
        };
        if (A == B && A == C && A == D) {
            // A flat square (the third case with one colour): the rule's
            // conditions with A, B, C and D replaced by A.
            const Cell self = Cell(SCALER_SaiMixSelf<DEPTH>(A));
            row0[0] = G == A && H != A && I != A ? self : A;
            row0[1] = row1[1] = SaiFlatVoteNegative(n) ? A : self;
            row1[0] = H == A && G != A && M != A ? self : A;
            return;
        }
        Cell top_right, bottom_right;
        if (C == B && A != D) {
            top_right = bottom_right = C;
        } else if (A == D && C != B) {
            top_right = bottom_right = A;
        } else if (A == D && C == B) {
            const int32_t r = SaiVoteAround(n);
            top_right = bottom_right = r > 0 ? B : r < 0 ? A : mix2(A, B);
        } else {
            bottom_right = B == D && D == N && C != O && D != M ? mix4(D, D, D, C)
                : A == C && C == O && N != D && C != P          ? mix4(C, C, C, D)
                                                                : mix2(C, D);
            top_right = B == D && B == E && A != F && B != I ? mix4(B, B, B, A)
                : A == C && A == F && E != B && A != J       ? mix4(B, A, A, A)
                                                             : mix2(A, B);
        }
        const bool soften_bottom
            = (A == D && C != B && G == A && A != O) || (A == H && B == A && G != C && A != M);
        const bool soften_top
            = (C == B && A != D && H == C && C != F) || (G == C && D == C && H != A && C != I);
        row0[0] = soften_top ? mix2(C, A) : A;
        row0[1] = top_right;
        row1[0] = soften_bottom ? mix2(C, A) : C;
        row1[1] = bottom_right;
    }
};

template <typename Cell, int DEPTH> struct SuperEagleStep {
    static constexpr uint64_t REACH = 2;
    [[gnu::always_inline]] static void Pixel(Cell* row0, Cell* row1, Cell*, const Cell* source)
    {
        const SaiCells<Cell> n(source);
        const Cell E = n.E, F = n.F, G = n.G, A = n.A, B = n.B, K = n.K;
        const Cell H = n.H, C = n.C, D = n.D, L = n.L, N = n.N, O = n.O;
        const auto mix2 = [](Cell x, Cell y) { return Cell(SCALER_SaiMix2<DEPTH>(x, y)); };
        Cell top_left, top_right, bottom_left, bottom_right;
        if (C == B && A != D) {
            top_right = bottom_left = C;
            top_left = H == C || B == F ? mix2(C, mix2(C, A)) : mix2(A, B);
            bottom_right = B == K || C == N ? mix2(C, mix2(C, D)) : mix2(C, D);
        } else if (A == D && C != B) {
            top_left = bottom_right = A;
            top_right = E == A || D == L ? mix2(A, mix2(A, B)) : mix2(A, B);
            bottom_left = D == O || G == A ? mix2(A, mix2(A, C)) : mix2(C, D);
        } else if (A == D && C == B && A == B) {
            top_left = bottom_right = A;
            top_right = bottom_left
                = SaiFlatVoteNegative(n) ? Cell(SCALER_SaiMixSelf<DEPTH>(A)) : A;
        } else if (A == D && C == B) {
            const int32_t r = SaiVoteAround(n);
            if (r > 0) {
                top_right = bottom_left = C;
                top_left = bottom_right = mix2(A, B);
            } else if (r < 0) {
                top_left = bottom_right = A;
                top_right = bottom_left = mix2(A, B);
            } else {
                top_left = bottom_right = A;
                top_right = bottom_left = C;
            }
        } else {
            const Cell t = mix2(C, B), u = mix2(A, D);
            bottom_right = Cell(SCALER_SaiMix4<DEPTH>(D, D, D, t));
            top_left = Cell(SCALER_SaiMix4<DEPTH>(A, A, A, t));
            bottom_left = Cell(SCALER_SaiMix4<DEPTH>(C, C, C, u));
            top_right = Cell(SCALER_SaiMix4<DEPTH>(B, B, B, u));
        }
        row0[0] = top_left;
        row0[1] = top_right;
        row1[0] = bottom_left;
        row1[1] = bottom_right;
    }
};
