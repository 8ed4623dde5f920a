// render/scalers/hq2x.h -- the hq2x pattern kernels: one cache pixel magnified
// into a 2x2 block by the published hq2x rules, at 16 bits (RGB565, also serving
// 15-bit output) and at 32 bits.
#pragma once

#include <cstdint>

#include "render/scalers/hq_rules.h"

// out0 and out1 point at the block's left pixel in output lines 0 and 1 (two
// pixels are written at each, nothing else); src points at the centre pixel in
// the scaler cache, whose eight neighbours must be readable (one pixel to either
// side, lines 800 pixels apart). The first call of any hq kernel builds the YUV
// table.
void SCALER_Hq2xKernel16(uint16_t* out0, uint16_t* out1, const uint16_t* src);
void SCALER_Hq2xKernel32(uint32_t* out0, uint32_t* out1, const uint32_t* src);

// The rules of block pixel (0,0) by pattern. The other three pixels take these
// rules through a mirror: (0,1) left-right, (1,0) top-bottom, (1,1) the half
// turn. The grid is its own transpose about the w1-w5-w9 diagonal.
//
// When only one of w2 and w4 differs from the centre, the pixel blends the centre
// with the similar neighbours on its side (B, P), or leans towards the similar
// edge neighbour when w1 differs too (C, E); J and N also ask whether the
// differing edge neighbour matches the one beyond it. When w2 and w4 both differ,
// every rule but K asks whether they differ from each other: if so the pixel
// keeps to the centre, if not (an edge running past the corner) it takes in w2
// and w4 with a weight that the rest of the pattern sets.
inline constexpr HqGrid HQ2X_CORNER = {
    {
        "AABCAABCPEFGPEHI", // 00
        "AABJAABJPEGGPEKG", // 10
        "AABCAABCPEHIPELM", // 20
        "AABJAABJPELGPEKM", // 30
        "AABCAABCPNGGPNLG", // 40
        "AABCAABCPELGPELG", // 50
        "AABCAABCPNKGPNKM", // 60
        "AABCAABJPELGPNKM", // 70
        "AABCAABCPEFGPEHI", // 80
        "AABCAABCPELGPELG", // 90
        "AABCAABCPEHIPELM", // A0
        "AABCAABCPELIPEKM", // B0
        "AABCAABCPELGPELI", // C0
        "AABCAABCPELGPEKG", // D0
        "AABCAABCPELGPEKM", // E0
        "AABCAABCPEKGPEKM", // F0
    },
    {
        // (2 w5 + w2 + w4) / 4
        {'A', HqAlways(HqMix(HqOp::Mix211, 5, 2, 4))},
        // (2 w5 + w1 + w4) / 4
        {'B', HqAlways(HqMix(HqOp::Mix211, 5, 1, 4))},
        // (3 w5 + w4) / 4
        {'C', HqAlways(HqMix(HqOp::Mix31, 5, 4))},
        // (2 w5 + w1 + w2) / 4
        {'P', HqAlways(HqMix(HqOp::Mix211, 5, 1, 2))},
        // (3 w5 + w2) / 4
        {'E', HqAlways(HqMix(HqOp::Mix31, 5, 2))},
        // D(w2,w4) ? (3 w5 + w1) / 4 : (2 w5 + w2 + w4) / 4
        {'F', HqIfDiffer(2, 4, HqMix(HqOp::Mix31, 5, 1), HqMix(HqOp::Mix211, 5, 2, 4))},
        // D(w2,w4) ? w5 : (2 w5 + w2 + w4) / 4
        {'G', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix211, 5, 2, 4))},
        // D(w2,w4) ? (3 w5 + w1) / 4 : (2 w5 + 3 w2 + 3 w4) / 8
        {'H', HqIfDiffer(2, 4, HqMix(HqOp::Mix31, 5, 1), HqMix(HqOp::Mix233, 5, 2, 4))},
        // D(w2,w4) ? w5 : (2 w5 + 3 w2 + 3 w4) / 8
        {'I', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix233, 5, 2, 4))},
        // D(w2,w6) ? (3 w5 + w4) / 4 : (5 w5 + 2 w2 + w4) / 8
        {'J', HqIfDiffer(2, 6, HqMix(HqOp::Mix31, 5, 4), HqMix(HqOp::Mix521, 5, 2, 4))},
        // (3 w5 + w1) / 4
        {'K', HqAlways(HqMix(HqOp::Mix31, 5, 1))},
        // D(w2,w4) ? (3 w5 + w1) / 4 : (6 w5 + w2 + w4) / 8
        {'L', HqIfDiffer(2, 4, HqMix(HqOp::Mix31, 5, 1), HqMix(HqOp::Mix611, 5, 2, 4))},
        // D(w2,w4) ? w5 : (14 w5 + w2 + w4) / 16
        {'M', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix1411, 5, 2, 4))},
        // D(w4,w8) ? (3 w5 + w2) / 4 : (5 w5 + 2 w4 + w2) / 8
        {'N', HqIfDiffer(4, 8, HqMix(HqOp::Mix31, 5, 2), HqMix(HqOp::Mix521, 5, 4, 2))},
    },
};
