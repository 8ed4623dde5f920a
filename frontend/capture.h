// frontend/capture.h -- what the rest of the program uses of the capture files:
// the capture state bits and the frame hand-off at the end of each drawn frame.
#pragma once

#include <atomic>
#include <cstdint>

struct RenderPaletteEntry;

// Bits of capture_active_flags.
enum CaptureActiveFlag : uint32_t {
    CAPTURE_WAVE = 0x1,
    CAPTURE_MIDI = 0x4,
    CAPTURE_IMAGE = 0x8, // a screenshot was asked for
    CAPTURE_VIDEO = 0x10,
};

// Read by the host audio callback too, which never writes it.
extern std::atomic<uint32_t> capture_active_flags;

// How the source frame handed to capture is shown.
enum CaptureFrameFlags : uint32_t {
    CAPFRAME_DOUBLE_WIDTH = 1,  // each pixel twice across
    CAPFRAME_DOUBLE_HEIGHT = 2, // each line twice down
};

// One source frame: width x height pixels of bpp bits (8 palette indices, 15,
// 16 or 32), lines pitch bytes apart; palette: 256 entries for 8-bit frames.
void CAPTURE_WriteFrame(uint64_t width, uint64_t height, uint64_t bpp, uint64_t pitch,
    uint32_t flags, float fps, const uint8_t* pixels, const RenderPaletteEntry* palette);

// One tick's mixed sound: count frames of signed 16-bit stereo (left first) at
// rate frames per second. Called by the mixer every tick while wave or video
// capture is on, also with a count of 0.
void CAPTURE_WriteAudio(uint32_t rate, uint32_t count, const int16_t* frames);

// One complete MIDI message for the raw MIDI capture, called while
// CAPTURE_MIDI is on: a short message with all its bytes, status included; a
// SysEx (sysex true) without its leading F0h, up to and including the F7h.
void CAPTURE_WriteMidi(bool sysex, uint32_t length, const uint8_t* bytes);
