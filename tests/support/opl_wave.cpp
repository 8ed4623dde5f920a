/*
 * Measures one channel of 16-bit samples. OPLWAVE_Side first takes that channel out of interleaved
 * stereo; the range measures then work on samples from begin up to, but not including, end, with
 * end cut to the sample count.
 */
#include "support/opl_wave.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

double OPLWAVE_Frequency(const std::vector<int16_t>& side, size_t begin, size_t end, double rate)
{
    end = std::min(end, side.size());
    double first = -1;
    double last = -1;
    size_t crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (side[i - 1] < 0 && side[i] >= 0) {
            // Linear interpolation places the crossing: samples -100 and 300 put it 100 / 400, a
            // quarter sample, after i - 1. The divisor is positive because only the left sample is
            // below zero.
            const double at = double(i - 1) + double(-side[i - 1]) / double(side[i] - side[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    // N crossings enclose N - 1 whole periods: crossings at 10, 20 and 30 with rate 1000 give 2 *
    // 1000 / 20 = 100.
    return double(crossings - 1) * rate / (last - first);
}

int32_t OPLWAVE_Peak(const std::vector<int16_t>& side, size_t begin, size_t end)
{
    int32_t peak = 0;
    for (size_t i = begin; i < std::min(end, side.size()); ++i)
        peak = std::max(peak, std::abs(int32_t(side[i])));
    return peak;
}

double OPLWAVE_Rms(const std::vector<int16_t>& side, size_t begin, size_t end)
{
    end = std::min(end, side.size());
    if (end <= begin)
        return 0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(side[i]) * side[i];
    return std::sqrt(sum / double(end - begin));
}

size_t OPLWAVE_Onset(const std::vector<int16_t>& side, int32_t threshold)
{
    for (size_t i = 0; i < side.size(); ++i)
        if (std::abs(int32_t(side[i])) > threshold)
            return i;
    return side.size();
}

std::vector<int16_t> OPLWAVE_Side(const std::vector<int16_t>& frames, size_t side)
{
    std::vector<int16_t> out;
    out.reserve(frames.size() / 2);
    for (size_t i = side; i < frames.size(); i += 2)
        out.push_back(frames[i]);
    return out;
}
