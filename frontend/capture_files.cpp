// The capture module: the capture folder, the naming of capture files, the
// hot keys and the screenshot half of the frame hand-off. The wave and raw
// MIDI writers live beside it (capture_wave.cpp, capture_midi.cpp).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <unistd.h>

#include "config/host_paths.h"
#include "config/section.h"
#include "frontend/capture.h"
#include "frontend/capture_internal.h"
#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "frontend/launcher.h"
#include "machine/init_functions.h"

extern const char* dos_running_program_name;

std::atomic<uint32_t> capture_active_flags {0};
CaptureFileLimits capture_file_limits;

namespace {

// Names that exist already step the number; a folder full of them must not hang.
constexpr int CREATE_ATTEMPTS = 1000;
// The number after the prefix: 1 to 6 decimal digits.
constexpr size_t MAX_NUMBER_DIGITS = 6;

std::string capture_folder;

// The running program's name in lower case, every character outside
// [a-z0-9_-] made '_', so no name can lead the path out of the folder.
std::string FilePrefix()
{
    const char* name = dos_running_program_name ? dos_running_program_name : "";
    std::string prefix;
    for (size_t i = 0; name[i] && i < 8; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        prefix += kept ? c : '_';
    }
    return prefix + "_";
}

// The number a listed name holds for this prefix and extension, or -1.
long NameNumber(const std::string& name, const std::string& prefix, const char* extension)
{
    const size_t at = name.find(extension);
    if (at == std::string::npos || at + std::strlen(extension) != name.size())
        return -1;
    if (at < prefix.size() || strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), at - prefix.size());
    if (digits.empty() || digits.size() > MAX_NUMBER_DIGITS)
        return -1;
    long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

class HARDWARE final : public Module_base {
public:
    explicit HARDWARE(Section* section)
        : Module_base(section)
    {
    }
    ~HARDWARE() override
    {
        CAPTURE_FinishVideo();
        CAPTURE_FinishWave();
        CAPTURE_FinishMidi();
    }
};

std::unique_ptr<HARDWARE> capture_module;

// The captures folder, made on its first use; null after a log line saying
// why there is none.
std::unique_ptr<HostDirectory> OpenCaptureFolder(const char* kind)
{
    if (capture_folder.empty()) {
        CONSOLE_PrintLine("Please specify a capture directory");
        return nullptr;
    }
    std::unique_ptr<HostDirectory> dir = HOST_OpenDirectory(capture_folder);
    if (!dir) {
        HOST_MakeDir(capture_folder);
        dir = HOST_OpenDirectory(capture_folder);
    }
    if (!dir)
        CONSOLE_PrintLine("Can't open dir %s for capturing %s", capture_folder.c_str(), kind);
    return dir;
}

void WriteScreenshot(const CapturePicture& picture)
{
    capture_active_flags.fetch_and(~uint32_t(CAPTURE_IMAGE), std::memory_order_relaxed);
    if (TALU_ScreenshotsFolder(capture_folder) == capture_folder
        && !OpenCaptureFolder("Screenshot"))
        return;
    std::string path;
    const int fd = TALU_CreateScreenshotFile("full", capture_folder, path);
    if (fd < 0)
        return;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(path.c_str());
        return;
    }
    std::string error = CAPTURE_WritePng(file, picture);
    if (std::fclose(file) != 0 && error.empty())
        error = std::strerror(errno);
    if (!error.empty()) {
        unlink(path.c_str());
        CONSOLE_PrintLine("Screenshot %s abandoned: %s", path.c_str(), error.c_str());
    }
}

} // namespace

int CAPTURE_CreateFile(const char* kind, const char* extension, std::string* path_out)
{
    std::unique_ptr<HostDirectory> dir = OpenCaptureFolder(kind);
    if (!dir)
        return -1;
    const std::string prefix = FilePrefix();
    long number = 0;
    std::string name;
    bool is_folder = false;
    for (bool more = HOST_ReadFirstEntry(dir.get(), name, is_folder); more;
         more = HOST_ReadNextEntry(dir.get(), name, is_folder)) {
        const long n = NameNumber(name, prefix, extension);
        if (n >= number)
            number = n + 1;
    }
    HOST_CloseDirectory(dir.get());

    std::string path;
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt, ++number) {
        char numbered[32];
        std::snprintf(numbered, sizeof(numbered), "%03ld", number);
        path = capture_folder + "/" + prefix + numbered + extension;
        const int fd
            = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            CONSOLE_PrintLine("Capturing %s to %s", kind, path.c_str());
            if (path_out)
                *path_out = path;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    CONSOLE_PrintLine("Failed to open %s for capturing %s", path.c_str(), kind);
    return -1;
}

bool CAPTURE_WriteAll(int fd, const void* data, size_t count, size_t* written)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (written)
        *written = done;
    return done == count;
}

bool CAPTURE_WriteAt(int fd, uint64_t offset, const void* data, size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(fd, bytes + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void CAPTURE_WriteFrame(uint64_t width, uint64_t height, uint64_t bpp, uint64_t pitch,
    uint32_t flags, float fps, const uint8_t* pixels, const RenderPaletteEntry* palette)
{
    const CapturePicture picture {width, height, bpp, pitch, flags, pixels, palette};
    // A frame with no picture yet (the first mode set hands over 0 x 0) or
    // one too large: a requested screenshot stays requested, an armed video
    // capture stays armed until a frame it can take comes.
    if (width == 0 || height == 0 || !pixels || picture.OutputWidth() > CAPTURE_MAX_WIDTH
        || picture.OutputHeight() > CAPTURE_MAX_HEIGHT)
        return;
    if (capture_active_flags.load(std::memory_order_relaxed) & CAPTURE_IMAGE)
        WriteScreenshot(picture);
    if (capture_active_flags.load(std::memory_order_relaxed) & CAPTURE_VIDEO)
        CAPTURE_VideoFrame(picture, fps);
}

void CAPTURE_ScreenshotKey(bool pressed)
{
    if (pressed)
        capture_active_flags.fetch_or(CAPTURE_IMAGE, std::memory_order_relaxed);
}

void CAPTURE_WaveKey(bool pressed)
{
    if (pressed)
        CAPTURE_ToggleWave();
}

void CAPTURE_Startup(Section* section)
{
    capture_module.reset();
    capture_module = std::make_unique<HARDWARE>(section);
    const Prop_path* folder = static_cast<Section_prop*>(section)->ReadPath("captures");
    capture_folder = folder ? folder->ResolvedPath() : std::string();
    capture_active_flags.store(0, std::memory_order_relaxed);
    CAPTURE_VideoStartup();
    MAPPER_RegisterHotkey(CAPTURE_WaveKey, HK_F6, MAPPER_MOD1, "recwave", "Rec Wave");
    MAPPER_RegisterHotkey(
        CAPTURE_RawMidiKey, HK_F8, MAPPER_MOD1 | MAPPER_MOD2, "caprawmidi", "Cap MIDI");
    MAPPER_RegisterHotkey(CAPTURE_ScreenshotKey, HK_S, MAPPER_MOD2, "scrshot", "Screenshot");
    MAPPER_RegisterHotkey(CAPTURE_VideoKey, HK_F5, MAPPER_MOD1 | MAPPER_MOD2, "video", "Video");
    section->RegisterShutdown(CAPTURE_Teardown, true);
}

void CAPTURE_Teardown(Section* /*section*/)
{
    capture_module.reset();
}
