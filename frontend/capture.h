// frontend/capture.h -- the capture files: the capture state bits, the frame,
// sound and MIDI hand-offs, the naming of capture files and the PNG writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class Section;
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

// The largest picture a screenshot or a video frame may have.
constexpr uint64_t CAPTURE_MAX_WIDTH = 1280;
constexpr uint64_t CAPTURE_MAX_HEIGHT = 1024;

// One source frame: width x height pixels of bpp bits (8 palette indices, 15,
// 16 or 32), lines pitch bytes apart; palette: 256 entries for 8-bit frames.
void CAPTURE_WriteFrame(uint64_t width, uint64_t height, uint64_t bpp, uint64_t pitch,
    uint32_t flags, float fps, const uint8_t* pixels, const RenderPaletteEntry* palette);

// One tick's mixed sound: count frames of signed 16-bit stereo (left first) at
// rate frames per second. Called by the mixer every tick while wave or video
// capture is on, also with a count of 0.
void CAPTURE_WriteAudio(uint32_t rate, uint32_t count, const int16_t* frames);

// One complete MIDI message: a short one with all its bytes, status included;
// a SysEx with the bytes after F0h up to and including the closing F7h.
void CAPTURE_WriteMidi(bool sysex, uint32_t length, const uint8_t* bytes);

// Names, creates and opens the next capture file of the running program in the
// capture folder: prefix_NNN<extension>. kind names the capture in the log.
// Returns the open descriptor (write only, created exclusively, never through
// a symbolic link), or -1 after a log line saying why there is none.
int CAPTURE_CreateFile(const char* kind, const char* extension, std::string* path = nullptr);

// Hot-key handlers (act on press only).
void CAPTURE_WaveKey(bool pressed);
void CAPTURE_RawMidiKey(bool pressed);
void CAPTURE_ScreenshotKey(bool pressed);
void CAPTURE_VideoKey(bool pressed);
// Arms or disarms wave capture, or finishes the open wave file.
void CAPTURE_ToggleWave();
// Arms (or resumes) video capture, or stops it and finishes the open AVI file.
void CAPTURE_ToggleVideo();

void CAPTURE_Teardown(Section* section);

// A picture as the PNG writer takes it: the source frame and how it is doubled.
struct CapturePicture {
    uint64_t width = 0, height = 0; // of the source
    uint64_t bpp = 8;               // 8 (palette indices), 15, 16 or 32
    uint64_t pitch = 0;
    uint32_t flags = 0; // CaptureFrameFlags
    const uint8_t* pixels = nullptr;
    const RenderPaletteEntry* palette = nullptr; // 256 entries, for 8 bits

    // The size as written, after the doubling.
    uint64_t OutputWidth() const { return (flags & CAPFRAME_DOUBLE_WIDTH) ? 2 * width : width; }
    uint64_t OutputHeight() const { return (flags & CAPFRAME_DOUBLE_HEIGHT) ? 2 * height : height; }
};

// Writes the picture as a PNG file (palette for 8 bits, RGB otherwise, a
// "Software" text, compression level 9) to an open file. Returns an empty text
// on success, else what failed; the caller closes the file either way.
std::string CAPTURE_WritePng(FILE* file, const CapturePicture& picture);
