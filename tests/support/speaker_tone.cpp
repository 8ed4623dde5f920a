/*
 * Measures a speaker tone in recorded samples and checks it against expected figures. A recording
 * is read or reduced to its left side, then SPEAKER_MeasureTone finds where the tone starts and
 * stops, takes frequency and level from its middle, and averages two spots after it.
 * SPEAKER_ExpectTone compares these results with fixed limits.
 */
#include "support/speaker_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "support/guest_wave.h"
#include "support/temp_folder.h"

namespace {

constexpr double RATE = 44100.0;
constexpr double FULL_SCALE = 32768.0;
constexpr size_t MARGIN = 441; // 10 ms

// The first index from `from` on where `length` samples in a row stay
// within +-limit.
size_t QuietFrom(const std::vector<int16_t>& samples, size_t from, size_t length, int limit)
{
    size_t run = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        // One loud sample starts the count again. With a length of 220 reached at index 1219, the
        // result is 1000, the start of the quiet stretch; the sample count means there was none.
        run = std::abs(samples[i]) < limit ? run + 1 : 0;
        if (run == length)
            return i + 1 - length;
    }
    return samples.size();
}

} // namespace

std::vector<int16_t> SPEAKER_LeftSide(const std::vector<int16_t>& frames)
{
    std::vector<int16_t> left;
    for (size_t i = 0; i < frames.size(); i += 2)
        left.push_back(frames[i]);
    return left;
}

SpeakerTone SPEAKER_MeasureTone(const std::vector<int16_t>& left)
{
    SpeakerTone tone;
    // The tone: from its first loud sample to the first 5 ms without one.
    const auto loud = std::find_if(left.begin(), left.end(), [](int16_t s) { return s > 4000; });
    if (loud == left.end())
        return tone;
    tone.start = size_t(loud - left.begin());
    tone.end = QuietFrom(left, tone.start, 220, 3000);
    // A tone that never falls quiet, or is shorter than 1764 samples (40 ms), counts as not found.
    // Cutting a margin off both ends thus leaves at least 882 samples, and left[i - 1] below stays
    // in range.
    if (tone.end >= left.size() || tone.end < tone.start + 4 * MARGIN)
        return tone;
    tone.found = true;

    // Rising zero crossings, placed between samples by linear interpolation.
    const size_t from = tone.start + MARGIN, to = tone.end - MARGIN;
    double first = 0, last = 0;
    int peak = 0;
    double squares = 0;
    for (size_t i = from; i < to; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) {
            // With -100 at index 10 and 300 at 11, the crossing lies at 10 + 100 / 400 = 10.25.
            // The divisor is above zero because the signs differ.
            last = double(i - 1) + double(-left[i - 1]) / (left[i] - left[i - 1]);
            if (tone.crossings++ == 0)
                first = last;
        }
        peak = std::max(peak, std::abs(int(left[i])));
        squares += double(left[i]) * left[i];
    }
    // Crossings enclose one period fewer than their number, so at least two are needed.
    if (tone.crossings > 1)
        tone.frequency = double(tone.crossings - 1) * RATE / (last - first);
    tone.peak = peak / FULL_SCALE;
    tone.rms = std::sqrt(squares / double(to - from)) / FULL_SCALE;

    const double plateau_ms[2] = {5, 25};
    for (int i = 0; i < 2; ++i) {
        const size_t at = tone.end + size_t(plateau_ms[i] * RATE / 1000);
        // A plateau whose 441 samples would run past the recording keeps its initial value.
        if (at + MARGIN <= left.size())
            tone.plateaus[i] = WAVE_Mean(left, at, at + MARGIN) / FULL_SCALE;
    }
    return tone;
}

void SPEAKER_ExpectTone(const SpeakerTone& tone)
{
    // A failed assertion leaves only this function; the caller goes on.
    ASSERT_TRUE(tone.found) << "no tone of 1000 ms";
    EXPECT_NEAR(double(tone.end - tone.start) / RATE, 1.0, 0.002);
    EXPECT_GT(tone.crossings, 900u);
    EXPECT_NEAR(tone.frequency, 1000.15, 0.1);
    // +-5000 of 32768, each edge a 0.07 ms ramp: 0.86 ms of full level and
    // 0.14 ms of ramps a period.
    EXPECT_NEAR(tone.peak, 0.1526, 0.1526 * 0.02);
    // A straight ramp through zero has a third of the full mean square: sqrt(0.86 + 0.14 / 3) x
    // 0.1526 gives 0.1453.
    EXPECT_NEAR(tone.rms, 0.1453, 0.1453 * 0.02);
    // Counts 60 and 20 give (60 - 40) x 125 and (20 - 40) x 125.
    EXPECT_NEAR(tone.plateaus[0], 0.0763, 0.0763 * 0.02);
    EXPECT_NEAR(tone.plateaus[1], -0.0763, 0.0763 * 0.02);
}

std::vector<int16_t> SPEAKER_ReadWave(const std::string& path)
{
    const std::string bytes = ReadWholeFile(path);
    if (bytes.size() < 44)
        return {};
    // Skips a 44-byte header and drops an incomplete last frame: 54 bytes leave 10, which hold two
    // frames, or four samples.
    std::vector<int16_t> frames((bytes.size() - 44) / 4 * 2);
    std::memcpy(frames.data(), bytes.data() + 44, frames.size() * 2);
    return frames;
}
