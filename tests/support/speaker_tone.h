// tests/support/speaker_tone.h -- the test sound of the guest speaker
// programs (tests/guest/speaker_tone.inc) measured in 44100 Hz stereo: a
// 1000.15 Hz square wave of +-5000 for 1000 ms, then 20 ms each of the
// pulse-width levels +2500 and -2500. For sound from capture, a WAV file or
// the host's device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SpeakerTone {
    bool found = false;
    size_t start = 0, end = 0; // frames: the first loud one, the first of 5 ms without one
    size_t crossings = 0;      // rising zero crossings 10 ms inside either end
    double frequency = 0;      // Hz, from the first to the last of them
    double peak = 0, rms = 0;  // of full scale, 10 ms inside either end
    double plateaus[2] = {};   // mean of 10 ms from 5 and from 25 ms after the tone
};

// The left side of interleaved stereo frames.
std::vector<int16_t> SPEAKER_LeftSide(const std::vector<int16_t>& frames);

SpeakerTone SPEAKER_MeasureTone(const std::vector<int16_t>& left);

// Checks the measurements against the sound the program makes: length
// 1000 ms, frequency 1000.15 +-0.1 Hz, peak 0.1526 and RMS 0.1453 (+-5000
// with 0.07 ms edges) +-2 %, plateaus of +-0.0763 +-2 %.
void SPEAKER_ExpectTone(const SpeakerTone& tone);

// The frames of a 16-bit stereo WAV file with the 44-byte header (empty when
// the file cannot be read or is shorter).
std::vector<int16_t> SPEAKER_ReadWave(const std::string& path);
