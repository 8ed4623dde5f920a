// frontend/capture_internal.h -- what the capture writers share among
// themselves: little-endian stores, checked writes, the finishing of each kind
// of capture, and the video half of the frame hand-off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/capture.h"

// Where a capture file is finished and continued in the next numbered one: a
// WAV before its data passes what the 32-bit RIFF sizes can hold (4 GiB, less
// the headers and a buffer), an AVI before the file passes 1 GiB (the size
// readers of AVI files without an OpenDML index take). Tests lower them to
// see the roll-over without writing gigabytes.
struct CaptureFileLimits {
    uint64_t wave_data_bytes = 0xFFFF0000u;
    uint64_t video_file_bytes = uint64_t(1) << 30;
};
extern CaptureFileLimits capture_file_limits;

// Little-endian stores into a file header being built.
inline void CAPTURE_Put16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

inline void CAPTURE_Put32(uint8_t* at, uint32_t value)
{
    CAPTURE_Put16(at, value & 0xFFFF);
    CAPTURE_Put16(at + 2, value >> 16);
}

// Writes all count bytes at the file position; false when fewer reached the
// file (written, when given, gets how many did).
bool CAPTURE_WriteAll(int fd, const void* data, size_t count, size_t* written = nullptr);
// Writes all count bytes at the offset, leaving the file position alone.
bool CAPTURE_WriteAt(int fd, uint64_t offset, const void* data, size_t count);

// Finish the open file of each kind, if any (the module's shut-down).
void CAPTURE_FinishWave();
void CAPTURE_FinishMidi();
void CAPTURE_FinishVideo();

// Forgets the sound rate of an earlier run (the module's start-up).
void CAPTURE_VideoStartup();
// The video half of CAPTURE_WriteFrame, while video capture is on.
void CAPTURE_VideoFrame(const CapturePicture& picture, float fps);
// The video half of CAPTURE_WriteAudio, while video capture is on.
void CAPTURE_VideoAudio(uint32_t rate, uint32_t count, const int16_t* frames);

// Appends a MIDI variable-length quantity to the open raw MIDI file.
void CAPTURE_MidiPutDelta(uint32_t value);
