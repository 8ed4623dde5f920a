// frontend/capture_internal.h -- what the capture writers share among
// themselves: checked writes, the finishing of each kind of capture, and the
// video half of the frame hand-off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/capture.h"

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
