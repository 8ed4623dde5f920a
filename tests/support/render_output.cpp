/*
 * Stands in for the host side of the render pipeline: the callbacks put into render_host answer
 * format requests, lend out a plain memory buffer and log what they are asked. They are free
 * functions, so they reach the live RenderTestOutput through a file-level pointer that its
 * constructor sets. A frame goes from Configure, which sizes the buffer, through Begin, which
 * hands it out, to Present, which closes it and records the runs. A separate settings object
 * prepares the configuration RENDER_Startup reads, and a helper pushes whole pictures through the
 * pipeline.
 */
#include "render_output.h"

#include <cstring>

#include "config/section.h"
#include "frontend/output.h"
#include "machine/init_functions.h"
#include "machine/machine_startup.h"
#include "render/render_host.h"
#include "render/render_state.h"

namespace {
// The callbacks use this without a null check, so they may run only while a RenderTestOutput
// exists.
RenderTestOutput* current = nullptr;

constexpr uint32_t DEPTHS = GFXCAP_8BIT | GFXCAP_15BIT | GFXCAP_16BIT | GFXCAP_32BIT;

uint32_t DepthBit(int depth)
{
    return depth == 8 ? uint32_t(GFXCAP_8BIT)
        : depth == 15 ? GFXCAP_15BIT
        : depth == 16 ? GFXCAP_16BIT
        : depth == 32 ? GFXCAP_32BIT
                      : 0u;
}

// As the output paths narrow a request: the host depth when the scaler offers
// it, the depth bits as they are otherwise.
uint32_t ChooseFlags(uint32_t flags)
{
    if ((flags & DEPTHS) == 0)
        return 0;
    // A refusal is used up only by a request that names a depth, since the test above has already
    // answered the others.
    if (current->refuse_choices > 0) {
        --current->refuse_choices;
        return 0;
    }
    if (current->kind == TestOutputKind::SCALING)
        flags |= GFXCAP_SCALING;
    const uint32_t host = DepthBit(current->host_depth);
    // With a host depth of 32, a request for 8 or 32 bits is cut to 32, while a request for 8 bits
    // alone stays as it is.
    if (flags & host)
        flags = (flags & ~DEPTHS) | host;
    return flags | GFXCAP_RANDOM_ACCESS;
}

uint32_t Configure(uint64_t width, uint64_t height, uint32_t flags, double scale_x, double scale_y,
    GfxOutputCallback /*callback*/)
{
    RenderTestOutput& out = *current;
    out.frame_open = false;
    // The highest depth the request allows, as a surface is made.
    uint32_t result = 0;
    out.depth = 0;
    for (int depth : {32, 16, 15, 8}) {
        if (flags & DepthBit(depth)) {
            result = DepthBit(depth);
            out.depth = depth;
            break;
        }
    }
    if (out.kind == TestOutputKind::SCALING)
        result |= GFXCAP_SCALING | GFXCAP_HARDWARE;
    else if (out.kind == TestOutputKind::HARDWARE && !(flags & GFXCAP_RANDOM_ACCESS))
        result |= GFXCAP_HARDWARE;
    // Only the answer loses its depth bits: out.depth keeps the depth found, so the buffer below
    // is still laid out for it.
    if (out.no_depth)
        result &= ~DEPTHS;
    out.configurations.push_back({width, height, flags, scale_x, scale_y, result});
    // Depths 15 and 16 take two bytes, and so does depth 0, when the request named no depth.
    out.bytes_per_pixel = out.depth == 32 ? 4 : out.depth == 8 ? 1 : 2;
    out.pitch = (width + out.spare_columns) * uint64_t(out.bytes_per_pixel);
    // A pattern the scalers never write here, so that pixels left alone show.
    out.buffer.assign(out.pitch * height, 0xA5);
    return result;
}

bool Begin(uint8_t*& pixels, uint64_t& pitch)
{
    RenderTestOutput& out = *current;
    ++out.begin_calls;
    // A second Begin without a Present or Configure between is refused, as is one while the buffer
    // is empty; the call is counted either way.
    if (out.refuse_frames || out.frame_open || out.buffer.empty())
        return false;
    out.frame_open = true;
    pixels = out.buffer.data();
    pitch = out.pitch;
    return true;
}

void Present(const uint16_t* list)
{
    RenderTestOutput& out = *current;
    out.frame_open = false;
    if (!list) {
        ++out.null_lists;
        return;
    }
    const uint64_t height = out.configurations.empty() ? 0 : out.configurations.back().height;
    std::vector<uint16_t> runs;
    uint64_t sum = 0;
    // For a height of 200, runs of 10, 5 and 185 end the copy after the third entry, and nothing
    // behind it is read. The fixed maximum bounds the loop when the runs never add up to the
    // height.
    for (size_t i = 0; i < RENDER_CHANGED_LINES_MAX && sum < height; ++i) {
        runs.push_back(list[i]);
        sum += list[i];
    }
    out.presented.push_back(runs);
}

uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue)
{
    return current->Pack(red, green, blue);
}

void SetPalette(uint32_t first, uint32_t count, const RenderPaletteEntry* colors)
{
    for (uint32_t i = 0; i < count; ++i)
        current->host_palette[first + i] = colors[i];
}

void WriteFrame(uint64_t width, uint64_t height, uint64_t bpp, uint64_t pitch, uint32_t flags,
    float fps, const uint8_t* /*pixels*/, const RenderPaletteEntry* /*palette*/)
{
    current->captured.push_back({width, height, bpp, pitch, flags, fps});
}
} // namespace

RenderTestOutput::RenderTestOutput(TestOutputKind output_kind, int depth_of_host)
    : kind(output_kind)
    , host_depth(depth_of_host)
{
    // One object at a time: a second would take over the pointer, and the destructor of either
    // clears it.
    current = this;
    render_host = {ChooseFlags, Configure, Begin, Present, ::Pack, SetPalette, WriteFrame};
}

RenderTestOutput::~RenderTestOutput()
{
    // The front end's callbacks go back in first, so that none of those above is installed once
    // the pointer is null.
    render_host = RENDER_FrontEndHost();
    current = nullptr;
}

uint32_t RenderTestOutput::Pack(uint8_t red, uint8_t green, uint8_t blue) const
{
    switch (depth) {
    case 15:
        // Each channel keeps its top bits: full red gives 7C00h here and F800h in the 5-6-5 case
        // below. Depth 8 falls to the default with 32.
        return uint32_t((red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
    case 16:
        return uint32_t((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
    default:
        return 0xFF000000u | uint32_t(red << 16 | green << 8 | blue);
    }
}

uint32_t RenderTestOutput::Pixel(uint64_t x, uint64_t y) const
{
    // Neither coordinate is checked against the buffer. Rows are pitch bytes apart, which includes
    // the spare columns.
    const uint8_t* at = buffer.data() + y * pitch + x * uint64_t(bytes_per_pixel);
    uint32_t value = 0;
    std::memcpy(&value, at, size_t(bytes_per_pixel));
    return value;
}

// The registry is given the address of m_arguments, so that member must stay declared before
// m_registry: it is then built first and destroyed last.
RenderSettings::RenderSettings(const std::string& command_tail)
    : m_arguments(ArgumentList::FromCommandTail("quarvo", command_tail))
    , m_registry(std::make_unique<ConfigRegistry>(&m_arguments))
{
    // MACHINE_RegisterSections takes no argument, so the global has to point to the new registry
    // before the call.
    config_registry = m_registry.get();
    MACHINE_RegisterSections();
}

RenderSettings::~RenderSettings()
{
    config_registry = nullptr;
}

Section* RenderSettings::RenderSection() const
{
    return m_registry->FindSection("render");
}

void RenderSettings::Apply(const std::vector<std::string>& lines)
{
    Section* section = RenderSection();
    for (const std::string& line : lines)
        section->HandleLine(line);
    RENDER_Startup(section);
}

bool RENDER_TestDrawFrame(const uint8_t* picture, uint64_t pitch, uint64_t height)
{
    // When the frame is refused, no line is handed over and RENDER_EndFrame is not called.
    if (!RENDER_BeginFrame())
        return false;
    for (uint64_t y = 0; y < height; ++y)
        render_line_handler(picture + y * pitch);
    RENDER_EndFrame(false);
    return true;
}
