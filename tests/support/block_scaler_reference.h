// tests/support/block_scaler_reference.h -- the output of the cache-based
// scalers computed pixel by pixel from their published rules, for the tests
// that compare the real scalers' output with it: AdvMame (Scale2x, Scale3x),
// AdvInterp (the same edges, corners blended 5:3) and hq (the pattern kernels
// called on a bordered copy of the frame).
#pragma once

#include <cstdint>
#include <vector>

enum class BlockRule { MAME, INTERP, HQ, SAI_2X, SUPER_2XSAI, SUPER_EAGLE };

// The output of one frame of cells (width x height, row-major; palette
// indices, or pixels of the given output depth 15, 16 or 32) at scale 2 or 3,
// with zero cells around the frame: (width x scale) x (height x scale) cells.
std::vector<uint32_t> BlockScalerReference(const std::vector<uint32_t>& cells, uint64_t width,
    uint64_t height, int scale, BlockRule rule, int depth);
