// AVI video capture: each frame the render pipeline hands over becomes one
// "00dc" chunk coded by the motion-block codec, followed by a "01wb" chunk with
// the sound that arrived since the frame before (16-bit stereo PCM). The file
// starts with 500 zero bytes; the header (RIFF "AVI ", hdrl with avih, a video
// and an audio stream, JUNK up to the "movi" list) and the idx1 index are
// written when it is finished. Layout after the Microsoft AVI RIFF reference.
//
// Every write is checked: a failure ends the capture with one log line and the
// file is cut back to the chunks that reached it and finished for them. A
// file is finished and continued in the next one before it would pass 1 GiB.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include "frontend/capture.h"
#include "frontend/capture_codec.h"
#include "frontend/capture_internal.h"
#include "frontend/console.h"

namespace {

constexpr size_t AVI_HEADER_BYTES = 500;
constexpr uint64_t MOVI_OFFSET = 496; // of the "movi" identifier, which index offsets count from
constexpr size_t INDEX_STEP = 65536;
constexpr uint32_t AUDIO_BUFFER_FRAMES = 16384;
constexpr uint32_t KEY_FRAME_INTERVAL = 300;
constexpr uint32_t INDEX_KEY_FRAME = 0x10;

struct VideoState {
    int fd = -1;
    std::string path;
    std::unique_ptr<MotionBlockCodec> codec;
    uint64_t width = 0, height = 0, bpp = 0;
    float fps = 0;
    uint32_t frames = 0;
    uint64_t movi_bytes = 0;
    std::vector<uint8_t> output;
    std::vector<uint8_t> index; // 8 bytes for the idx1 chunk header, then 16 per chunk
    std::vector<int16_t> audio = std::vector<int16_t>(AUDIO_BUFFER_FRAMES * 2);
    uint32_t audio_buffered = 0;
    uint64_t audio_written = 0;
    uint32_t sample_rate = 0;
    std::vector<uint8_t> line;
};
VideoState video;

void PutId(uint8_t* at, const char* id)
{
    std::memcpy(at, id, 4);
}

void BuildHeader(uint8_t* h, size_t index_bytes, bool has_index)
{
    std::memset(h, 0, AVI_HEADER_BYTES);
    const uint32_t rate = video.sample_rate ? video.sample_rate : 1;
    const auto width = uint32_t(video.width), height = uint32_t(video.height);
    PutId(h, "RIFF");
    CAPTURE_Put32(h + 4, uint32_t(video.movi_bytes + index_bytes + 492));
    PutId(h + 8, "AVI ");
    PutId(h + 12, "LIST");
    CAPTURE_Put32(h + 16, 292);
    PutId(h + 20, "hdrl");
    PutId(h + 24, "avih");
    CAPTURE_Put32(h + 28, 56);
    CAPTURE_Put32(h + 32, uint32_t(1000000.0f / video.fps));
    CAPTURE_Put32(h + 44, has_index ? 0x110 : 0x100);
    CAPTURE_Put32(h + 48, video.frames);
    CAPTURE_Put32(h + 56, 2);
    CAPTURE_Put32(h + 64, width);
    CAPTURE_Put32(h + 68, height);
    PutId(h + 88, "LIST");
    CAPTURE_Put32(h + 92, 116);
    PutId(h + 96, "strl");
    PutId(h + 100, "strh");
    CAPTURE_Put32(h + 104, 56);
    PutId(h + 108, "vids");
    PutId(h + 112, "ZMBV");
    CAPTURE_Put32(h + 128, 1000000);
    CAPTURE_Put32(h + 132, uint32_t(video.fps * 1000000.0f));
    CAPTURE_Put32(h + 140, video.frames);
    CAPTURE_Put32(h + 148, 0xFFFFFFFF);
    PutId(h + 164, "strf");
    CAPTURE_Put32(h + 168, 40);
    CAPTURE_Put32(h + 172, 40);
    CAPTURE_Put32(h + 176, width);
    CAPTURE_Put32(h + 180, height);
    PutId(h + 188, "ZMBV");
    CAPTURE_Put32(h + 192, width * height * 4);
    PutId(h + 212, "LIST");
    CAPTURE_Put32(h + 216, 92);
    PutId(h + 220, "strl");
    PutId(h + 224, "strh");
    CAPTURE_Put32(h + 228, 56);
    PutId(h + 232, "auds");
    CAPTURE_Put32(h + 252, 4);
    CAPTURE_Put32(h + 256, rate * 4);
    CAPTURE_Put32(h + 264, uint32_t(video.audio_written));
    CAPTURE_Put32(h + 272, 0xFFFFFFFF);
    CAPTURE_Put32(h + 276, 4);
    PutId(h + 288, "strf");
    CAPTURE_Put32(h + 292, 16);
    CAPTURE_Put16(h + 296, 1);
    CAPTURE_Put16(h + 298, 2);
    CAPTURE_Put32(h + 300, rate);
    CAPTURE_Put32(h + 304, rate * 4);
    CAPTURE_Put16(h + 308, 4);
    CAPTURE_Put16(h + 310, 16);
    PutId(h + 312, "JUNK");
    CAPTURE_Put32(h + 316, 168);
    PutId(h + 488, "LIST");
    CAPTURE_Put32(h + 492, uint32_t(video.movi_bytes + 4));
    PutId(h + 496, "movi");
}

void ReleaseFile()
{
    video.fd = -1;
    video.codec.reset();
    std::vector<uint8_t>().swap(video.output);
    std::vector<uint8_t>().swap(video.index);
}

// Index and header for what reached the file; the file is closed.
void FinishFile()
{
    PutId(video.index.data(), "idx1");
    CAPTURE_Put32(video.index.data() + 4, uint32_t(video.index.size() - 8));
    bool has_index = CAPTURE_WriteAll(video.fd, video.index.data(), video.index.size());
    if (!has_index) {
        // Without room for the index the file still plays: cut it back to the chunks.
        if (ftruncate(video.fd, off_t(AVI_HEADER_BYTES + video.movi_bytes)) != 0)
            CONSOLE_PrintLine(
                "Video capture to %s: the index could not be removed", video.path.c_str());
    }
    uint8_t header[AVI_HEADER_BYTES];
    BuildHeader(header, has_index ? video.index.size() : 0, has_index);
    const bool header_written = CAPTURE_WriteAt(video.fd, 0, header, sizeof(header));
    if (close(video.fd) != 0 || !header_written || !has_index)
        CONSOLE_PrintLine("Video capture to %s: finishing the file failed", video.path.c_str());
    ReleaseFile();
}

void EndAfterError(const char* what)
{
    const int error = errno;
    CONSOLE_PrintLine("Video capture to %s ended: %s failed (%s)", video.path.c_str(), what,
        std::strerror(error));
    FinishFile();
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_VIDEO), std::memory_order_relaxed);
}

// One chunk and its index entry; false when the capture ended on an error.
bool EmitChunk(const char* id, uint32_t size, const uint8_t* data, uint32_t flags)
{
    try {
        if (video.index.capacity() < video.index.size() + 16)
            video.index.reserve(video.index.capacity() + INDEX_STEP);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        EndAfterError("growing the index");
        return false;
    }
    uint8_t head[8];
    PutId(head, id);
    CAPTURE_Put32(head + 4, size);
    const uint8_t pad = 0;
    if (!CAPTURE_WriteAll(video.fd, head, sizeof(head)) || !CAPTURE_WriteAll(video.fd, data, size)
        || ((size & 1) && !CAPTURE_WriteAll(video.fd, &pad, 1))) {
        const int error = errno;
        if (ftruncate(video.fd, off_t(AVI_HEADER_BYTES + video.movi_bytes)) != 0) { }
        errno = error;
        EndAfterError("writing a chunk");
        return false;
    }
    uint8_t entry[16];
    PutId(entry, id);
    CAPTURE_Put32(entry + 4, flags);
    CAPTURE_Put32(entry + 8, uint32_t(video.movi_bytes + 4));
    CAPTURE_Put32(entry + 12, size);
    video.index.insert(video.index.end(), entry, entry + sizeof(entry));
    video.movi_bytes += 8 + size + (size & 1);
    return true;
}

// Opens the next file with codec and buffers; false leaves nothing behind.
bool StartFile(const CapturePicture& p, uint64_t width, uint64_t height, float fps)
{
    const CodecFormat format = CODEC_FormatOfDepth(p.bpp);
    video.fd = CAPTURE_CreateFile("Video", ".avi", &video.path);
    if (video.fd < 0)
        return false;
    bool ready = false;
    try {
        video.codec = std::make_unique<MotionBlockCodec>();
        if (video.codec->SetupCompress(int(width), int(height))) {
            video.output.assign(
                size_t(MotionBlockCodec::WorstCaseSize(int(width), int(height), format)), 0);
            video.index.assign(8, 0);
            video.index.reserve(INDEX_STEP);
            video.line.assign(CAPTURE_MAX_WIDTH * 4, 0);
            ready = true;
        }
    } catch (const std::bad_alloc&) {
    }
    const std::vector<uint8_t> zeros(AVI_HEADER_BYTES, 0);
    if (ready && !CAPTURE_WriteAll(video.fd, zeros.data(), zeros.size())) {
        ready = false;
        errno = errno ? errno : EIO;
    }
    if (!ready) {
        CONSOLE_PrintLine("Video capture to %s could not be set up", video.path.c_str());
        close(video.fd);
        unlink(video.path.c_str());
        ReleaseFile();
        return false;
    }
    video.width = width;
    video.height = height;
    video.bpp = p.bpp;
    video.fps = fps;
    video.frames = 0;
    video.movi_bytes = 0;
    video.audio_buffered = 0;
    video.audio_written = 0;
    return true;
}

} // namespace

void CAPTURE_ToggleVideo()
{
    const uint32_t before
        = capture_active_flags.fetch_xor(CAPTURE_VIDEO, std::memory_order_relaxed);
    if (!(before & CAPTURE_VIDEO))
        return;
    CONSOLE_PrintLine("Stopped capturing video.");
    if (video.fd >= 0)
        FinishFile();
}

void CAPTURE_VideoKey(bool pressed)
{
    if (pressed)
        CAPTURE_ToggleVideo();
}

void CAPTURE_VideoStartup()
{
    video.sample_rate = 0;
}

void CAPTURE_FinishVideo()
{
    if (video.fd >= 0)
        FinishFile();
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_VIDEO), std::memory_order_relaxed);
}

void CAPTURE_VideoFrame(const CapturePicture& p, float fps)
{
    const uint64_t width = p.OutputWidth();
    const uint64_t height = p.OutputHeight();
    const CodecFormat format = CODEC_FormatOfDepth(p.bpp);
    if (video.fd >= 0
        && (width != video.width || height != video.height || p.bpp != video.bpp
            || fps != video.fps)) {
        FinishFile(); // the capture goes on in the next file
    }
    // Before the file would pass its limit: finish it, the next one starts
    // with this frame and the sound waiting for it (the same capture goes on,
    // so none of it is dropped).
    const uint64_t audio_bytes = uint64_t(video.audio_buffered) * 4;
    bool rolled_over = false;
    if (video.fd >= 0
        && AVI_HEADER_BYTES + video.movi_bytes + video.index.size() + 32 + video.output.size() + 8
                + audio_bytes + 8
            > capture_file_limits.video_file_bytes) {
        FinishFile();
        rolled_over = true;
    }
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_VIDEO), std::memory_order_relaxed);
    if (format == FORMAT_NONE || !p.pixels || fps <= 0 || !std::isfinite(fps))
        return; // suspended
    bool key = false;
    if (video.fd < 0) {
        const uint32_t rate = video.sample_rate;
        const uint32_t waiting = rolled_over ? video.audio_buffered : 0;
        if (!StartFile(p, width, height, fps))
            return; // cancelled
        video.sample_rate = rate;
        video.audio_buffered = waiting;
        key = true;
    } else {
        key = video.frames % KEY_FRAME_INTERVAL == 0;
    }
    MotionBlockCodec& codec = *video.codec;
    if (!codec.BeginFrame(
            key ? 1 : 0, format, p.palette, video.output.data(), int(video.output.size()))) {
        return; // suspended
    }
    const size_t pixel_bytes = p.bpp == 8 ? 1 : p.bpp == 32 ? 4 : 2;
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* source
            = p.pixels + p.pitch * ((p.flags & CAPFRAME_DOUBLE_HEIGHT) ? y / 2 : y);
        const uint8_t* line = source;
        if (p.flags & CAPFRAME_DOUBLE_WIDTH) {
            uint8_t* out = video.line.data();
            for (uint64_t x = 0; x < p.width; ++x) {
                std::memcpy(out, source + x * pixel_bytes, pixel_bytes);
                std::memcpy(out + pixel_bytes, source + x * pixel_bytes, pixel_bytes);
                out += 2 * pixel_bytes;
            }
            line = video.line.data();
        }
        codec.AddLines(1, &line);
    }
    const int size = codec.CompressFrame();
    if (size < 0) {
        errno = EINVAL;
        EndAfterError("compressing a frame");
        return;
    }
    const bool was_key = video.output[0] & 1;
    if (!EmitChunk("00dc", uint32_t(size), video.output.data(), was_key ? INDEX_KEY_FRAME : 0))
        return;
    ++video.frames;
    if (video.audio_buffered) {
        if (!EmitChunk("01wb", video.audio_buffered * 4,
                reinterpret_cast<const uint8_t*>(video.audio.data()), 0))
            return;
        video.audio_written += video.audio_buffered;
        video.audio_buffered = 0;
    }
    capture_active_flags.fetch_or(CAPTURE_VIDEO, std::memory_order_relaxed);
}

void CAPTURE_VideoAudio(uint32_t rate, uint32_t count, const int16_t* frames)
{
    const uint32_t take = std::min(count, AUDIO_BUFFER_FRAMES - video.audio_buffered);
    if (take && frames)
        std::memcpy(
            video.audio.data() + size_t(video.audio_buffered) * 2, frames, size_t(take) * 4);
    video.audio_buffered += take;
    video.sample_rate = rate;
}
