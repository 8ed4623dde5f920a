/*
 * Records a guest's sound to a WAV file and measures it, or measures raw frames from the host's
 * audio device. Most measurements take a half-open range of sample indexes and cut its end to the
 * data. Frequencies come from rising crossings placed between samples by linear interpolation, so
 * they are finer than whole samples allow.
 */
#include "support/guest_wave.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "support/speaker_tone.h"

GuestWave GUEST_RunWithWaveCapture(
    const TempFolder& folder, const std::string& image, const std::string& arguments)
{
    GuestWave result;
    const std::string log = folder.File("log.txt");
    // The log's redirection comes last, so standard error goes to the file and RunCommand's output
    // holds only what is written to standard output.
    result.run = RunCommand(std::string("env SDL_AUDIODRIVER=dummy ") + QUARVO_BINARY_DIR
        + "/bare-machine --floppy '" + image + "' --set quarvo.captures='" + folder.File("captures")
        + "' --hotkey recwave " + arguments + " 2>'" + log + "'");
    result.log = ReadWholeFile(log);
    result.wave = folder.File("captures/quarvo_000.wav");
    result.left = SPEAKER_LeftSide(SPEAKER_ReadWave(result.wave));
    return result;
}

size_t WAVE_FindLoud(const std::vector<int16_t>& samples, size_t from, int level)
{
    for (size_t i = from; i < samples.size(); ++i) {
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        if (std::abs(int(samples[i])) > level)
            return i;
    }
    return samples.size();
}

double WAVE_CrossingFrequency(
    const std::vector<int16_t>& samples, size_t from, size_t to, double level)
{
    to = std::min(to, samples.size());
    double first = -1, last = -1;
    size_t count = 0;
    // Starts at 1 at the lowest, since each step also looks at the sample before; that one may lie
    // just ahead of `from`.
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        const double a = samples[i - 1], b = samples[i];
        if (a < level && b >= level) {
            // With a = -100, b = 300 and level 0, the crossing lies a quarter of the way from
            // sample i - 1 to sample i.
            last = double(i - 1) + (level - a) / (b - a);
            if (count++ == 0)
                first = last;
        }
    }
    if (count < 2)
        return 0;
    // Crossings enclose one period fewer than their number: 3 crossings over 882 samples are 2
    // periods, which gives 100 Hz.
    return double(count - 1) * 44100.0 / (last - first);
}

int32_t WAVE_Peak(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    int32_t peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(int32_t(samples[i])));
    return peak;
}

double WAVE_Rms(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    // An empty range gives 0 instead of a division by zero.
    if (to <= from)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

std::vector<int16_t> WAVE_Side(const std::vector<int16_t>& frames, size_t side)
{
    std::vector<int16_t> samples;
    for (size_t i = side; i < frames.size(); i += 2)
        samples.push_back(frames[i]);
    return samples;
}

double WAVE_Mean(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    if (to <= from)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += samples[i];
    return sum / double(to - from);
}

double WAVE_SoxStat(
    const std::string& wave, size_t from, size_t to, const std::string& row, int side)
{
    // The "s" suffix makes sox count samples, not seconds, and remix leaves one channel, so the
    // row holds a single value.
    const CommandRun stats = RunCommand("sox '" + wave + "' -n trim " + std::to_string(from) + "s "
        + std::to_string(to - from) + "s remix " + std::to_string(side) + " stats 2>&1");
    const size_t at = stats.out.find(row);
    if (stats.status != 0 || at == std::string::npos)
        return std::numeric_limits<double>::quiet_NaN();
    // The number follows the row's name; stod skips the blanks between them and stops at the
    // line's end.
    return std::stod(stats.out.substr(at + row.size()));
}

DeviceSound WAVE_ReadDeviceFile(const std::string& path)
{
    DeviceSound sound;
    std::ifstream file(path, std::ios::binary);
    int16_t frame[2];
    while (file.read(reinterpret_cast<char*>(frame), sizeof(frame))) {
        sound.left.push_back(frame[0]);
        sound.right.push_back(frame[1]);
    }
    return sound;
}

// Walks the range once, offering each gap-free piece when a gap ends it. Shorter runs of zeros
// stay inside a piece, as a tone's own zero samples may. The earliest of equally long pieces wins.
WaveStretch WAVE_LongestWithoutGap(const DeviceSound& sound, WaveStretch range)
{
    constexpr size_t GAP = 16;
    range.end = std::min({range.end, sound.left.size(), sound.right.size()});
    WaveStretch best {range.start, range.start};
    const auto offer = [&best](size_t from, size_t to) {
        if (to - from > best.end - best.start)
            best = {from, to};
    };
    size_t piece = range.start; // where the current gap-free piece began
    size_t zeros = 0;           // the run of silent frames up to here
    for (size_t i = range.start; i < range.end; ++i) {
        if (sound.left[i] == 0 && sound.right[i] == 0) {
            // Equality makes the offer once per gap. If frames 100 to 115 are silent, the 16th
            // zero is at i = 115 and the piece ends at 100, before the gap.
            if (++zeros == GAP)
                offer(piece, i + 1 - GAP);
            continue;
        }
        if (zeros >= GAP)
            piece = i;
        zeros = 0;
    }
    // A gap reaching the range's end has already closed the last piece; fewer zeros still belong
    // to it.
    if (zeros < GAP)
        offer(piece, range.end);
    return best;
}

double WAVE_MedianFrequency(
    const std::vector<int16_t>& samples, size_t from, size_t to, size_t periods)
{
    to = std::min(to, samples.size());
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(
                double(i - 1) + double(-samples[i - 1]) / (samples[i] - samples[i - 1]));
    }
    // A span of `periods` periods needs one crossing more than that.
    if (periods == 0 || crossings.size() <= periods)
        return 0;
    std::vector<double> spans;
    for (size_t i = periods; i < crossings.size(); ++i)
        spans.push_back(crossings[i] - crossings[i - periods]);
    // Only the middle element has to be in place, so a full sort is not needed; an even number of
    // spans yields the upper of the two middle ones.
    std::nth_element(spans.begin(), spans.begin() + long(spans.size() / 2), spans.end());
    return 44100.0 * double(periods) / spans[spans.size() / 2];
}
