// tests/support/render_output.h -- a host output for render pipeline tests, in
// place of the front end's: a frame buffer of the negotiated depth in host
// memory, which answers as a software buffer (random access), as a buffer that
// may only be written (hardware), or as an output that stretches by itself.
// It records what the pipeline asks of it. Also a render section of the
// machine's schema and the drawing of whole frames as the adapter hands them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "render/render.h"

enum class TestOutputKind {
    RANDOM,   // a software surface: never GFXCAP_HARDWARE
    HARDWARE, // a hardware surface unless the request keeps GFXCAP_RANDOM_ACCESS
    SCALING,  // stretches by itself and may only be written (a mapped pixel buffer)
};

class RenderTestOutput {
public:
    // host_depth: the desktop depth (8, 15, 16 or 32) the output picks, as a
    // surface would, when the scaler offers it. Installs itself as the
    // pipeline's host until destroyed.
    explicit RenderTestOutput(TestOutputKind kind = TestOutputKind::RANDOM, int host_depth = 32);
    ~RenderTestOutput();
    RenderTestOutput(const RenderTestOutput&) = delete;
    RenderTestOutput& operator=(const RenderTestOutput&) = delete;

    struct Configuration {
        uint64_t width, height;
        uint32_t flags; // as asked
        double scale_x, scale_y;
        uint32_t result;
    };
    struct CapturedFrame {
        uint64_t width, height, bpp, pitch;
        uint32_t flags;
        float fps;
    };

    // The output pixel of a colour: 5-5-5, 5-6-5, or 0xFFRRGGBB (the top byte
    // set, as an OpenGL output has it).
    uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue) const;

    // Output pixel value at (x, y).
    uint32_t Pixel(uint64_t x, uint64_t y) const;

    TestOutputKind kind;
    int host_depth;
    bool refuse_frames = false; // GFX_BeginFrame fails
    int refuse_choices = 0;     // so many GFX_ChooseOutputFlags calls answer 0
    bool no_depth = false;      // GFX_ConfigureOutput answers without a depth bit
    uint64_t spare_columns = 0; // pixels past the output width in every row
    std::vector<Configuration> configurations;
    int begin_calls = 0;
    bool frame_open = false;
    // Every list presented, cut where its runs reach the output height; a null
    // list is recorded as null_lists.
    std::vector<std::vector<uint16_t>> presented;
    int null_lists = 0;
    std::vector<CapturedFrame> captured;
    RenderPaletteEntry host_palette[256] = {};
    // The buffer of the output made last.
    int depth = 0, bytes_per_pixel = 0;
    std::vector<uint8_t> buffer;
    uint64_t pitch = 0;
};

// A registry with the machine's sections, for RENDER_Startup.
class RenderSettings {
public:
    explicit RenderSettings(const std::string& command_tail = "");
    ~RenderSettings();
    RenderSettings(const RenderSettings&) = delete;
    RenderSettings& operator=(const RenderSettings&) = delete;
    // "name=value" lines of the render section, then its init function.
    void Apply(const std::vector<std::string>& lines);
    Section* RenderSection() const;

private:
    ArgumentList m_arguments;
    std::unique_ptr<ConfigRegistry> m_registry;
};

// One frame handed over line by line as the adapter does: height lines of the
// picture, pitch bytes apart. False when the pipeline did not draw the frame.
bool RENDER_TestDrawFrame(const uint8_t* picture, uint64_t pitch, uint64_t height);
