// Wave capture: the mixed sound as a 16-bit stereo PCM WAV file (RIFF, a
// "fmt " chunk of 16 bytes and one "data" chunk), buffered in blocks of 64 KB.
// Every write is checked: a failure ends the capture with one log line and the
// header is finished for the frames that reached the file. A file is finished
// and continued in the next numbered one before its data would pass the 4 GiB
// the 32-bit RIFF sizes can hold.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "frontend/capture.h"
#include "frontend/capture_internal.h"
#include "frontend/console.h"

namespace {

constexpr uint32_t WAVE_BUFFER_FRAMES = 16384;
constexpr uint32_t WAVE_FRAME_BYTES = 4;
constexpr uint32_t WAVE_HEADER_BYTES = 44;

struct WaveState {
    int fd = -1;
    std::string path;
    std::vector<int16_t> buffer = std::vector<int16_t>(WAVE_BUFFER_FRAMES * 2);
    uint32_t fill = 0;       // frames in the buffer
    uint64_t data_bytes = 0; // written to the file after the header
    uint32_t rate = 0;
};
WaveState wave;

void BuildHeader(uint8_t* h, uint32_t rate, uint32_t data_bytes)
{
    std::memcpy(h, "RIFF", 4);
    CAPTURE_Put32(h + 4, data_bytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    CAPTURE_Put32(h + 16, 16);
    CAPTURE_Put16(h + 20, 1); // PCM
    CAPTURE_Put16(h + 22, 2); // channels
    CAPTURE_Put32(h + 24, rate);
    CAPTURE_Put32(h + 28, rate * WAVE_FRAME_BYTES);
    CAPTURE_Put16(h + 32, WAVE_FRAME_BYTES);
    CAPTURE_Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    CAPTURE_Put32(h + 40, data_bytes);
}

// Rewrites the header for the data that reached the file and closes it.
bool CloseFile()
{
    uint8_t header[WAVE_HEADER_BYTES];
    BuildHeader(header, wave.rate, uint32_t(wave.data_bytes));
    bool ok = CAPTURE_WriteAt(wave.fd, 0, header, sizeof(header));
    ok = close(wave.fd) == 0 && ok;
    wave.fd = -1;
    return ok;
}

void EndAfterError(const char* what)
{
    const int error = errno;
    CONSOLE_PrintLine(
        "Wave capture to %s ended: %s failed (%s)", wave.path.c_str(), what, std::strerror(error));
    CloseFile();
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_WAVE), std::memory_order_relaxed);
}

bool OpenFile(uint32_t rate)
{
    wave.fd = CAPTURE_CreateFile("Wave Output", ".wav", &wave.path);
    if (wave.fd < 0)
        return false;
    wave.rate = rate;
    wave.data_bytes = 0;
    wave.fill = 0;
    uint8_t header[WAVE_HEADER_BYTES];
    BuildHeader(header, rate, 0);
    if (!CAPTURE_WriteAll(wave.fd, header, sizeof(header))) {
        EndAfterError("writing the header");
        return false;
    }
    return true;
}

// Writes the buffered frames; false when the capture ended on an error.
bool FlushBuffer()
{
    const size_t bytes = size_t(wave.fill) * WAVE_FRAME_BYTES;
    wave.fill = 0;
    if (bytes == 0)
        return true;
    // The RIFF size (data + 36) must stay below 4 GiB: whole buffers below the limit.
    if (wave.data_bytes > 0 && wave.data_bytes + bytes > capture_file_limits.wave_data_bytes) {
        const uint32_t rate = wave.rate;
        if (!CloseFile()) {
            EndAfterError("finishing the file");
            return false;
        }
        if (!OpenFile(rate)) {
            capture_active_flags.fetch_and(~uint32_t(CAPTURE_WAVE), std::memory_order_relaxed);
            return false;
        }
    }
    size_t written = 0;
    const bool ok = CAPTURE_WriteAll(wave.fd, wave.buffer.data(), bytes, &written);
    // Only whole frames count; a torn one at the end is left outside the data.
    wave.data_bytes += written - written % WAVE_FRAME_BYTES;
    if (!ok) {
        EndAfterError("writing the sound");
        return false;
    }
    return true;
}

} // namespace

void CAPTURE_FinishWave()
{
    if (wave.fd < 0)
        return;
    if (!FlushBuffer())
        return;
    if (!CloseFile())
        CONSOLE_PrintLine("Wave capture to %s: finishing the file failed", wave.path.c_str());
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_WAVE), std::memory_order_relaxed);
}

void CAPTURE_ToggleWave()
{
    if (wave.fd < 0) {
        capture_active_flags.fetch_xor(CAPTURE_WAVE, std::memory_order_relaxed);
        return;
    }
    CONSOLE_PrintLine("Stopped capturing wave output.");
    CAPTURE_FinishWave();
}

void CAPTURE_WriteAudio(uint32_t rate, uint32_t count, const int16_t* frames)
{
    const uint32_t flags = capture_active_flags.load(std::memory_order_relaxed);
    if (flags & CAPTURE_VIDEO)
        CAPTURE_VideoAudio(rate, count, frames);
    if (!(flags & CAPTURE_WAVE))
        return;
    if (wave.fd < 0 && !OpenFile(rate)) {
        capture_active_flags.fetch_and(~uint32_t(CAPTURE_WAVE), std::memory_order_relaxed);
        return;
    }
    while (count > 0) {
        if (wave.fill == WAVE_BUFFER_FRAMES && !FlushBuffer())
            return;
        const uint32_t take = std::min(count, WAVE_BUFFER_FRAMES - wave.fill);
        std::memcpy(
            wave.buffer.data() + size_t(wave.fill) * 2, frames, size_t(take) * WAVE_FRAME_BYTES);
        wave.fill += take;
        frames += size_t(take) * 2;
        count -= take;
    }
}
