// tests/support/guest_wave.h -- a guest image run under bare-machine with the
// "recwave" hot key pressed before the guest starts, and measurements of the
// 44100 Hz capture it leaves: level crossings placed between samples, and
// sox's statistics of a stretch. Also what the host's audio device got, as
// SDL's disk driver writes it, and the parts of it a busy host left whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

struct GuestWave {
    CommandRun run;   // standard output: the guest's
    std::string log;  // standard error
    std::string wave; // the capture file
    std::vector<int16_t> left;
};

// Runs image with the arguments (and SDL's dummy audio driver), capturing into
// a folder inside `folder`.
GuestWave GUEST_RunWithWaveCapture(
    const TempFolder& folder, const std::string& image, const std::string& arguments);

// The first sample at or after `from` whose magnitude exceeds `level`;
// samples.size() when none does.
size_t WAVE_FindLoud(const std::vector<int16_t>& samples, size_t from, int level);

// Frequency in Hz at 44100 Hz of the rising crossings of `level` between the
// samples from and to, from the first crossing to the last; 0 with fewer
// than two.
double WAVE_CrossingFrequency(
    const std::vector<int16_t>& samples, size_t from, size_t to, double level);

// The largest magnitude and the RMS of the samples from and to.
int32_t WAVE_Peak(const std::vector<int16_t>& samples, size_t from, size_t to);
double WAVE_Rms(const std::vector<int16_t>& samples, size_t from, size_t to);
// One side of interleaved stereo frames: 0 left, 1 right.
std::vector<int16_t> WAVE_Side(const std::vector<int16_t>& frames, size_t side);

// The mean of the samples from and to.
double WAVE_Mean(const std::vector<int16_t>& samples, size_t from, size_t to);

// sox's "stats" value of the named row (such as "DC offset" or "RMS lev dB")
// for the frames from and to of a WAV file, of the left side (1) or the
// right (2); NaN when sox fails.
double WAVE_SoxStat(
    const std::string& wave, size_t from, size_t to, const std::string& row, int side = 1);

// What the host's audio device got from SDL's disk driver (SDL_AUDIODRIVER=disk
// with SDL_DISKAUDIOFILE): every buffer the callback filled, signed 16-bit
// stereo at 44100 Hz.
struct DeviceSound {
    std::vector<int16_t> left, right;
};
DeviceSound WAVE_ReadDeviceFile(const std::string& path);

struct WaveStretch {
    size_t start = 0, end = 0; // frames [start, end)
};

// The longest part of `range` without a buffer the device got no frames for:
// a busy host can leave one silent (16 or more frames of exact zeros on both
// sides), which no tone sample stays at.
WaveStretch WAVE_LongestWithoutGap(const DeviceSound& sound, WaveStretch range);

// The frequency in Hz at 44100 Hz of the rising zero crossings between
// samples from and to (placed between samples): the median over spans of
// `periods` periods, since a busy host may make the device's callback stretch
// or drop a frame here and there; 0 without such a span.
double WAVE_MedianFrequency(
    const std::vector<int16_t>& samples, size_t from, size_t to, size_t periods);
