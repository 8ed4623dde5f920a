// tests/support/opl_wave.h -- measures of the FM test sound: frequency by
// rising zero crossings, peak and RMS over a stretch of one side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rising zero crossings from begin to end (interpolated between samples):
// (crossings - 1) / time from the first to the last; 0 with fewer than two.
double OPLWAVE_Frequency(const std::vector<int16_t>& side, size_t begin, size_t end, double rate);
int32_t OPLWAVE_Peak(const std::vector<int16_t>& side, size_t begin, size_t end);
double OPLWAVE_Rms(const std::vector<int16_t>& side, size_t begin, size_t end);
// The first sample whose magnitude exceeds threshold, or side.size().
size_t OPLWAVE_Onset(const std::vector<int16_t>& side, int32_t threshold);
// One side of interleaved stereo frames (0 left, 1 right).
std::vector<int16_t> OPLWAVE_Side(const std::vector<int16_t>& frames, size_t side);
