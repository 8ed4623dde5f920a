// render/scalers/hq3x.h -- the hq3x pattern kernels: one cache pixel magnified
// into a 3x3 block by the published hq3x rules, at 16 bits (RGB565, also serving
// 15-bit output) and at 32 bits.
#pragma once

#include <cstdint>

#include "render/scalers/hq_rules.h"

// out0, out1 and out2 point at the block's left pixel in output lines 0, 1 and 2
// (three pixels are written at each, nothing else); src points at the centre
// pixel in the scaler cache, whose eight neighbours must be readable (one pixel
// to either side, lines 800 pixels apart). The first call of any hq kernel builds
// the YUV table.
void SCALER_Hq3xKernel16(uint16_t* out0, uint16_t* out1, uint16_t* out2, const uint16_t* src);
void SCALER_Hq3xKernel32(uint32_t* out0, uint32_t* out1, uint32_t* out2, const uint32_t* src);

// Block pixel (1,1) is always a copy of w5. The corners take the corner grid:
// (0,0) as it stands, (0,2) through the left-right mirror, (2,0) top-bottom,
// (2,2) the half turn. The edge pixels take the edge grid: (0,1) as it stands,
// (1,0) through the mirror in the w1-w5-w9 diagonal, (1,2) in the w3-w5-w7
// diagonal, (2,1) top-bottom. The corner grid is its own transpose about the
// w1-w5-w9 diagonal, the edge grid its own left-right mirror.

// Block pixel (0,0), decided by w1, w2 and w4: both edge neighbours similar
// give A; one differing with w1 similar gives B; with w1 different too the pixel
// leans towards the similar edge neighbour (C, M; I and L ask about the edge
// neighbour beyond); when w2 and w4 both differ the rest of the pattern chooses
// how much of them to take in if they match each other.
inline constexpr HqGrid HQ3X_CORNER = {
    {
        "AABCAABCBMEFBMGH", // 00
        "AABIAABIBMFFBMBF", // 10
        "AABCAABCBMGHBMJK", // 20
        "AABIAABIBMJFBMBK", // 30
        "AABCAABCBLFFBLJF", // 40
        "AABCAABCBMJFBMJF", // 50
        "AABCAABCBLBFBLBK", // 60
        "AABCAABIBMJFBLBK", // 70
        "AABCAABCBMEFBMGH", // 80
        "AABCAABCBMJFBMJF", // 90
        "AABCAABCBMGHBMJK", // A0
        "AABCAABCBMJHBMBK", // B0
        "AABCAABCBMJFBMJH", // C0
        "AABCAABCBMJFBMBF", // D0
        "AABCAABCBMJFBMBK", // E0
        "AABCAABCBMBFBMBK", // F0
    },
    {
        // (2 w5 + w2 + w4) / 4
        {'A', HqAlways(HqMix(HqOp::Mix211, 5, 2, 4))},
        // (3 w5 + w1) / 4
        {'B', HqAlways(HqMix(HqOp::Mix31, 5, 1))},
        // (3 w5 + w4) / 4
        {'C', HqAlways(HqMix(HqOp::Mix31, 5, 4))},
        // (3 w5 + w2) / 4
        {'M', HqAlways(HqMix(HqOp::Mix31, 5, 2))},
        // D(w2,w4) ? (3 w5 + w1) / 4 : (2 w5 + 7 w2 + 7 w4) / 16
        {'E', HqIfDiffer(2, 4, HqMix(HqOp::Mix31, 5, 1), HqMix(HqOp::Mix277, 5, 2, 4))},
        // D(w2,w4) ? w5 : (2 w5 + 7 w2 + 7 w4) / 16
        {'F', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix277, 5, 2, 4))},
        // D(w2,w4) ? (3 w5 + w1) / 4 : (w2 + w4) / 2
        {'G', HqIfDiffer(2, 4, HqMix(HqOp::Mix31, 5, 1), HqMix(HqOp::Mix11, 2, 4))},
        // D(w2,w4) ? w5 : (w2 + w4) / 2
        {'H', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix11, 2, 4))},
        // D(w2,w6) ? (3 w5 + w4) / 4 : (2 w5 + w2 + w4) / 4
        {'I', HqIfDiffer(2, 6, HqMix(HqOp::Mix31, 5, 4), HqMix(HqOp::Mix211, 5, 2, 4))},
        // D(w2,w4) ? (3 w5 + w1) / 4 : (2 w5 + w2 + w4) / 4
        {'J', HqIfDiffer(2, 4, HqMix(HqOp::Mix31, 5, 1), HqMix(HqOp::Mix211, 5, 2, 4))},
        // D(w2,w4) ? w5 : (2 w5 + w2 + w4) / 4
        {'K', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix211, 5, 2, 4))},
        // D(w4,w8) ? (3 w5 + w2) / 4 : (2 w5 + w2 + w4) / 4
        {'L', HqIfDiffer(4, 8, HqMix(HqOp::Mix31, 5, 2), HqMix(HqOp::Mix211, 5, 2, 4))},
    },
};

// Block pixel (0,1), decided by w2 and the edge neighbours beside it: w2
// similar gives A; otherwise the centre, or a conditional that gives the centre
// when its pair differs and leans towards w2 when the pair matches.
inline constexpr HqGrid HQ3X_EDGE = {
    {
        "AABBAABBAACCAAII", // 00
        "AAEFAAEFAABCAAEB", // 10
        "AABBAABBAAGGAABB", // 20
        "AAEFAAEFAABCAAEB", // 30
        "AABBAABBAACCAABC", // 40
        "AAEBAAEEAABCAAEB", // 50
        "AABBAABBAABCAABB", // 60
        "AABBAAEFAABCAAEC", // 70
        "AABBAABBAACCAAII", // 80
        "AAHBAAHBAABCAAEB", // 90
        "AABBAABBAAGGAABB", // A0
        "AAHBAAHBAABGAAHB", // B0
        "AABBAABBAABCAABI", // C0
        "AABBAAEBAABCAAEE", // D0
        "AABBAABBAABCAABB", // E0
        "AABBAAEBAABCAAEB", // F0
    },
    {
        // (3 w5 + w2) / 4
        {'A', HqAlways(HqMix(HqOp::Mix31, 5, 2))},
        // w5
        {'B', HqAlways(HQ_W5)},
        // D(w2,w4) ? w5 : (7 w5 + w2) / 8
        {'C', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix71, 5, 2))},
        // D(w2,w4) ? w5 : (w5 + 3 w2) / 4
        {'I', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix31, 2, 5))},
        // D(w2,w6) ? w5 : (7 w5 + w2) / 8
        {'E', HqIfDiffer(2, 6, HQ_W5, HqMix(HqOp::Mix71, 5, 2))},
        // D(w2,w6) ? w5 : (w5 + 3 w2) / 4
        {'F', HqIfDiffer(2, 6, HQ_W5, HqMix(HqOp::Mix31, 2, 5))},
        // D(w2,w4) ? w5 : (3 w5 + w2) / 4
        {'G', HqIfDiffer(2, 4, HQ_W5, HqMix(HqOp::Mix31, 5, 2))},
        // D(w2,w6) ? w5 : (3 w5 + w2) / 4
        {'H', HqIfDiffer(2, 6, HQ_W5, HqMix(HqOp::Mix31, 5, 2))},
    },
};
