// present-frames: runs the program's real entry with a boot image in place of
// the shell, in the launcher's window, and measures what the output costs the
// host per presented frame: the time spent opening the frame's buffer
// (GFX_BeginFrame: with a pixel buffer, mapping it) and presenting it
// (GFX_PresentFrame: the texture upload, the quad, bezels, fade and the
// buffer swap), and the whole process's CPU time per frame beside it.
//
//   present-frames IMAGE [WARM_UP_FRAMES [FRAMES]]
//
// The machine is configured as any run is (quarvo.conf in the working folder,
// QUARVO_ environment overrides). bench/run-window.sh runs it under Xvfb.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "config/fatal_error.h"
#include "frontend/console.h"
#include "frontend/event_pump.h"
#include "frontend/gfx_state.h"
#include "frontend/output.h"
#include "frontend/program_entry.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/main_loop.h"
#include "machine/memory.h"
#include "render/render_host.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string image_path;
long warm_up_frames = 70;
long measured_frames = 350;

struct Figures {
    long frames = 0;       // presented frames with a changed-lines list
    double begin_ms = 0;   // inside GFX_BeginFrame
    double present_ms = 0; // inside GFX_PresentFrame
    double changed_lines = 0;
    double cpu_start_ms = 0;
    Clock::time_point wall_start;
};
Figures figures;

double ProcessCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
        + usage.ru_stime.tv_usec / 1e3;
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool Measuring()
{
    return figures.frames >= warm_up_frames;
}

bool TimedBeginFrame(uint8_t*& pixels, uint64_t& pitch)
{
    const Clock::time_point start = Clock::now();
    const bool opened = GFX_BeginFrame(pixels, pitch);
    if (Measuring())
        figures.begin_ms += Since(start);
    return opened;
}

void Report()
{
    const double frames = double(measured_frames);
    const double cpu = ProcessCpuMs() - figures.cpu_start_ms;
    std::printf("BENCH: %ux%u output, pixel buffer %s, %ld frames: output %.3f ms per frame "
                "(open %.3f, present %.3f), %.0f changed lines per frame, process CPU %.2f ms "
                "per frame, %.1f frames per second\n",
        gfx_state.frame_width, gfx_state.frame_height, gfx_state.use_pixel_buffer ? "yes" : "no",
        measured_frames, (figures.begin_ms + figures.present_ms) / frames,
        figures.begin_ms / frames, figures.present_ms / frames, figures.changed_lines / frames,
        cpu / frames, frames / (Since(figures.wall_start) / 1e3));
    std::fflush(stdout);
}

void TimedPresentFrame(const uint16_t* changed_lines)
{
    const bool measuring = Measuring();
    const Clock::time_point start = Clock::now();
    GFX_PresentFrame(changed_lines);
    if (!changed_lines)
        return;
    if (measuring) {
        figures.present_ms += Since(start);
        // The changed runs of the list, as the output walks them.
        uint32_t line = 0;
        for (size_t i = 0; i < 1025 && line < gfx_state.frame_height; ++i) {
            if (i & 1)
                figures.changed_lines += changed_lines[i];
            line += changed_lines[i];
        }
    }
    if (++figures.frames == warm_up_frames) {
        figures.cpu_start_ms = ProcessCpuMs();
        figures.wall_start = Clock::now();
    }
    if (figures.frames == warm_up_frames + measured_frames) {
        Report();
        GFX_ThrowQuit();
    }
}

void LoadSegment(SegmentIndex segment, uint16_t value)
{
    segment_values[segment] = value;
    segment_bases[segment] = uint32_t(value) << 4;
}

void BenchMachine(ConfigRegistry* /*registry*/)
{
    render_host.begin_frame = TimedBeginFrame;
    render_host.present_frame = TimedPresentFrame;
    const std::string image = ReadWholeFile(image_path);
    if (image.size() < 512)
        UTIL_FatalError("present-frames: %s is no boot image", image_path.c_str());
    MEM_WriteFromHost(0x7C00, image.data(), 512);
    for (auto segment : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS})
        LoadSegment(segment, 0);
    reg_eip = 0x7C00;
    reg_esp = 0x7C00;
    reg_flags = 0x0002;
    LAZYFLAGS_Discard();
    MACHINE_RunLoop();
    UTIL_FatalError("present-frames: the run loop returned");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: present-frames IMAGE [WARM_UP_FRAMES [FRAMES]]\n");
        return 2;
    }
    image_path = argv[1];
    if (argc > 2)
        warm_up_frames = std::strtol(argv[2], nullptr, 10);
    if (argc > 3)
        measured_frames = std::strtol(argv[3], nullptr, 10);
    if (warm_up_frames < 1 || measured_frames < 1) {
        std::fprintf(stderr, "present-frames: frame counts must be positive\n");
        return 2;
    }
    FRONTEND_SetStartFunction(BenchMachine);
    char name[] = "quarvo";
    char* program_argv[] = {name, nullptr};
    return FRONTEND_Main(1, program_argv);
}
