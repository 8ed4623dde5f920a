// Raw MIDI capture: the MIDI output's messages as a standard MIDI file of
// format 0 with one track and 500 ticks per quarter note. No tempo event is
// written, so the default 120 quarter notes per minute hold and one tick is one
// millisecond of emulated time, the unit the deltas are taken in.
// Every write is checked: a failure ends the capture with one log line and the
// track length says how many bytes reached the file.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "frontend/capture.h"
#include "frontend/capture_internal.h"
#include "frontend/console.h"
#include "machine/pic_events.h"

namespace {

constexpr size_t MIDI_BUFFER_BYTES = 4096;
constexpr uint64_t MIDI_LENGTH_OFFSET = 18;
// A folder that cannot take the file is tried again at most once a second.
constexpr uint32_t MIDI_RETRY_MS = 1000;

constexpr uint8_t MIDI_HEADER[22] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 500 >> 8,
    500 & 0xFF, 'M', 'T', 'r', 'k', 0, 0, 0, 0};

struct MidiState {
    int fd = -1;
    std::string path;
    uint8_t buffer[MIDI_BUFFER_BYTES] = {};
    size_t fill = 0;
    uint64_t track_bytes = 0;
    uint32_t last_time = 0;
    bool failed_creation = false;
    uint32_t failed_at = 0;
};
MidiState midi;

uint32_t Now()
{
    return uint32_t(pic_elapsed_ticks);
}

bool WriteTrackLength()
{
    const uint32_t length = uint32_t(midi.track_bytes);
    const uint8_t bytes[4]
        = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    return CAPTURE_WriteAt(midi.fd, MIDI_LENGTH_OFFSET, bytes, sizeof(bytes));
}

void EndAfterError(const char* what)
{
    const int error = errno;
    CONSOLE_PrintLine("Raw midi capture to %s ended: %s failed (%s)", midi.path.c_str(), what,
        std::strerror(error));
    WriteTrackLength();
    close(midi.fd);
    midi.fd = -1;
    midi.fill = 0;
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_MIDI), std::memory_order_relaxed);
}

bool Flush()
{
    size_t written = 0;
    const bool ok = CAPTURE_WriteAll(midi.fd, midi.buffer, midi.fill, &written);
    midi.track_bytes += written;
    midi.fill = 0;
    if (!ok)
        EndAfterError("writing the track");
    return ok;
}

bool PutByte(uint8_t value)
{
    if (midi.fd < 0)
        return false;
    midi.buffer[midi.fill++] = value;
    return midi.fill < MIDI_BUFFER_BYTES || Flush();
}

} // namespace

// Seven bits per byte, most significant group first, bit 7 set on all but the
// last; four bytes at most, so bits above 27 are dropped.
void CAPTURE_MidiPutDelta(uint32_t value)
{
    if (value & 0x0FE00000)
        PutByte(uint8_t(((value >> 21) & 0x7F) | 0x80));
    if (value & 0x0FFFC000)
        PutByte(uint8_t(((value >> 14) & 0x7F) | 0x80));
    if (value & 0x0FFFFF80)
        PutByte(uint8_t(((value >> 7) & 0x7F) | 0x80));
    PutByte(uint8_t(value & 0x7F));
}

void CAPTURE_WriteMidi(bool sysex, uint32_t length, const uint8_t* bytes)
{
    if (!(capture_active_flags.load(std::memory_order_relaxed) & CAPTURE_MIDI))
        return;
    uint32_t delta = 0;
    if (midi.fd < 0) {
        // The capture stays armed when no file can be made; the retries (and
        // their log lines) are spaced out, as guest output may be a flood.
        if (midi.failed_creation && Now() - midi.failed_at < MIDI_RETRY_MS)
            return;
        midi.fd = CAPTURE_CreateFile("Raw Midi", ".mid", &midi.path);
        if (midi.fd < 0) {
            midi.failed_creation = true;
            midi.failed_at = Now();
            return;
        }
        midi.failed_creation = false;
        midi.fill = 0;
        midi.track_bytes = 0;
        if (!CAPTURE_WriteAll(midi.fd, MIDI_HEADER, sizeof(MIDI_HEADER))) {
            EndAfterError("writing the header");
            return;
        }
        midi.last_time = Now();
    } else {
        delta = Now() - midi.last_time;
        midi.last_time = Now();
    }
    CAPTURE_MidiPutDelta(delta);
    if (sysex) {
        PutByte(0xF0);
        CAPTURE_MidiPutDelta(length);
    }
    for (uint32_t i = 0; i < length; ++i)
        PutByte(bytes[i]);
}

void CAPTURE_FinishMidi()
{
    if (midi.fd < 0)
        return;
    static constexpr uint8_t END_OF_TRACK[4] = {0x00, 0xFF, 0x2F, 0x00};
    for (const uint8_t b : END_OF_TRACK)
        if (!PutByte(b))
            return;
    if (!Flush())
        return;
    if (!WriteTrackLength() || close(midi.fd) != 0)
        CONSOLE_PrintLine("Raw midi capture to %s: finishing the file failed", midi.path.c_str());
    midi.fd = -1;
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_MIDI), std::memory_order_relaxed);
}

void CAPTURE_RawMidiKey(bool pressed)
{
    if (!pressed)
        return;
    if (midi.fd >= 0) {
        CONSOLE_PrintLine("Stopping raw midi saving and finalizing file.");
        CAPTURE_FinishMidi();
        return;
    }
    const uint32_t before = capture_active_flags.fetch_xor(CAPTURE_MIDI, std::memory_order_relaxed);
    midi.failed_creation = false;
    if (before & CAPTURE_MIDI) {
        CONSOLE_PrintLine("Stopped capturing raw midi before any data arrived.");
    } else {
        CONSOLE_PrintLine("Preparing for raw midi capture, will start with first data.");
        midi.fill = 0;
        midi.track_bytes = 0;
    }
}
