// The render pipeline between the video adapter and the host output: the
// source picture, the choice of scaler and output, the frame cycle with frame
// skipping, and the palette hand-off. Lines themselves go through the line
// cache (line_cache.cpp) and the scalers.
#include "render/render.h"

#include <cstring>

#include "config/fatal_error.h"
#include "frontend/capture.h"
#include "frontend/console.h"
#include "render/line_cache.h"
#include "render/render_control.h"
#include "render/render_host.h"
#include "render/render_state.h"
#include "render/scaler_tables.h"

RenderHost render_host = RENDER_FrontEndHost();

RenderHost RENDER_FrontEndHost()
{
    return {GFX_ChooseOutputFlags, GFX_ConfigureOutput, GFX_BeginFrame, GFX_PresentFrame,
        GFX_PackColor, GFX_SetPaletteColors, CAPTURE_WriteFrame};
}

namespace {
// The sets a scaler kind gives at sizes 2 and 3 on a doubled (or forced)
// source: the simple set, and the cache-based set drawn over it.
struct KindSets {
    const LineScalerSet* simple[2];
    const BlockScalerSet* block[2];
};
// Rows in ScalerKind order: Normal, AdvMame, AdvInterp, HQ, 2xSaI,
// Super2xSaI, SuperEagle, TV, RGB, Scan.
const KindSets KIND_SETS[] = {
    {{&scaler_normal_2x, &scaler_normal_3x}, {nullptr, nullptr}},
    {{&scaler_normal_2x, &scaler_normal_3x}, {&scaler_advmame_2x, &scaler_advmame_3x}},
    {{&scaler_normal_2x, &scaler_normal_3x}, {&scaler_advinterp_2x, &scaler_advinterp_3x}},
    {{&scaler_normal_2x, &scaler_normal_3x}, {&scaler_hq_2x, &scaler_hq_3x}},
    {{&scaler_normal_2x, &scaler_normal_3x}, {&scaler_2xsai, nullptr}},
    {{&scaler_normal_2x, &scaler_normal_3x}, {&scaler_super2xsai, nullptr}},
    {{&scaler_normal_2x, &scaler_normal_3x}, {&scaler_supereagle, nullptr}},
    {{&scaler_tv_2x, &scaler_tv_3x}, {nullptr, nullptr}},
    {{&scaler_rgb_2x, &scaler_rgb_3x}, {nullptr, nullptr}},
    {{&scaler_scan_2x, &scaler_scan_3x}, {nullptr, nullptr}},
};
static_assert(sizeof(KIND_SETS) / sizeof(KIND_SETS[0]) == SCALER_SCAN + 1);

// For screenshots: frames ended without abort, and whether one ended since
// the source was defined.
uint64_t completed_frames = 0;
bool frame_since_source = false;

constexpr uint32_t DEPTH_BITS = GFXCAP_8BIT | GFXCAP_15BIT | GFXCAP_16BIT | GFXCAP_32BIT;

void ChooseSets(const LineScalerSet*& simple, const BlockScalerSet*& block)
{
    const RenderState& r = render_state;
    block = nullptr;
    const bool both = r.src.double_width && r.src.double_height;
    const bool neither = !r.src.double_width && !r.src.double_height;
    if (both || (r.forced && neither)) {
        if ((r.scaler_size != 2 && r.scaler_size != 3) || r.scaler_kind > SCALER_SCAN) {
            simple = &scaler_normal_1x1;
        } else {
            const KindSets& sets = KIND_SETS[r.scaler_kind];
            simple = sets.simple[r.scaler_size - 2];
            block = sets.block[r.scaler_size - 2];
        }
    } else {
        simple = r.src.double_width ? &scaler_normal_2x1
            : r.src.double_height   ? &scaler_normal_1x2
                                    : &scaler_normal_1x1;
    }
    if (block && (r.src.width > SCALER_BLOCK_MAX_WIDTH || r.src.height > SCALER_BLOCK_MAX_HEIGHT)) {
        CONSOLE_PrintLine("Scaler can't handle this resolution, going back to normal");
        simple = &scaler_normal_1x1;
        block = nullptr;
    }
}

// The capability word of the chosen set, adjusted to the source depth.
uint32_t SourceFlags(uint32_t flags)
{
    RenderState& r = render_state;
    switch (r.src.bpp) {
    case 8:
        r.src.line_units = (r.src.width + 7) / 8;
        return flags | ((flags & GFXCAP_8BIT) ? GFXCAP_PREFER_8 : GFXCAP_PREFER_32);
    case 15:
    case 16:
        r.src.line_units = (2 * r.src.width + 7) / 8;
        return (flags & ~(GFXCAP_8BIT | GFXCAP_RGB_ONLY))
            | (r.src.bpp == 15 ? GFXCAP_PREFER_15 : GFXCAP_PREFER_16);
    case 32:
        r.src.line_units = (4 * r.src.width + 7) / 8;
        return (flags & ~(GFXCAP_8BIT | GFXCAP_RGB_ONLY)) | GFXCAP_PREFER_32;
    default:
        r.src.line_units = 0;
        return flags;
    }
}

// Output lines of every source line; the sum is the output height. With a
// cache-based scaler the entries are one line late (entry 0 is 0).
uint64_t FillLineHeights(uint32_t& flags, uint64_t y_scale, double& scale_y, bool shifted)
{
    const RenderState& r = render_state;
    uint8_t* entry = render_line_heights + (shifted ? 1 : 0);
    render_line_heights[0] = 0;
    uint64_t total = 0;
    if (!(flags & GFXCAP_SCALING) && (flags & GFXCAP_RANDOM_ACCESS) && scale_y > 1.0) {
        // Aspect correction by repeating whole lines: 320 x 200 at 1.2 with
        // two lines per source line gives 2, 2, 3, 2, 3 ... = 480 lines.
        const double step = scale_y * double(y_scale);
        scale_y = step;
        double sum = 0.0;
        for (uint64_t i = 0; i < r.src.height; ++i) {
            sum += step;
            uint64_t lines = 0;
            if (sum >= double(y_scale)) {
                lines = uint64_t(sum);
                sum -= double(lines);
            }
            entry[i] = uint8_t(lines < 255 ? lines : 255);
            total += entry[i];
        }
        return total;
    }
    if (!(flags & GFXCAP_SCALING))
        flags &= ~GFXCAP_RANDOM_ACCESS;
    std::memset(entry, int(y_scale), r.src.height);
    return r.src.height * y_scale;
}

ScalerOutputDepth DepthOf(uint32_t result)
{
    if (result & GFXCAP_8BIT)
        return OUT_8BIT;
    if (result & GFXCAP_15BIT)
        return OUT_15BIT;
    if (result & GFXCAP_16BIT)
        return OUT_16BIT;
    if (result & GFXCAP_32BIT)
        return OUT_32BIT;
    UTIL_FatalError("Failed to create a rendering output");
}
} // namespace

void RENDER_Rebuild()
{
    RenderState& r = render_state;
    double scale_x = 1.0, scale_y = 1.0;
    if (r.aspect_correction) {
        if (r.src.aspect > 1.0)
            scale_y = r.src.aspect;
        else
            scale_x = 1.0 / r.src.aspect;
    }

    const LineScalerSet* simple;
    const BlockScalerSet* block;
    ChooseSets(simple, block);
    uint32_t flags;
    uint64_t x_scale, y_scale;
    for (;;) {
        flags = block ? block->flags : simple->flags;
        x_scale = block ? block->x_scale : simple->x_scale;
        y_scale = block ? block->y_scale : simple->y_scale;
        flags = render_host.choose_output_flags(SourceFlags(flags));
        if (flags)
            break;
        if (!block && simple == &scaler_normal_1x1)
            UTIL_FatalError("Failed to create a rendering output");
        simple = &scaler_normal_1x1;
        block = nullptr;
    }

    const uint64_t output_width = r.src.width * x_scale;
    const uint64_t output_height = FillLineHeights(flags, y_scale, scale_y, block != nullptr);
    const uint32_t result = render_host.configure_output(
        output_width, output_height, flags, scale_x, scale_y, RENDER_HandleOutputEvent);
    r.output_depth = DepthOf(result & DEPTH_BITS);
    const bool linear = (result & GFXCAP_HARDWARE) != 0;
    if (linear && !(flags & GFXCAP_SCALING) && (flags & GFXCAP_RANDOM_ACCESS)) {
        // A buffer that may not be read takes the linear functions, which
        // write y-scale lines per source line and no repeated lines.
        std::memset(render_line_heights + (block ? 1 : 0), int(y_scale), r.src.height);
    }

    const LineScalerTable& table
        = block ? render_cache_copy_table : (linear ? simple->linear : simple->random);
    r.block_line_function
        = block ? (linear ? block->linear : block->random)[r.output_depth] : nullptr;
    r.block_reach = block ? block->reach : 1;
    if (block) {
        // The cells around the picture read as zero, and no flag is left from
        // an earlier picture: the first frame stores every line anew.
        std::memset(scaler_block_cache, 0, sizeof(scaler_block_cache));
        std::memset(scaler_block_flags, 0, sizeof(scaler_block_flags));
    }
    switch (r.src.bpp) {
    case 8:
        r.source_kind = SRC_8BIT;
        break;
    case 15:
        r.source_kind = SRC_15BIT;
        break;
    case 16:
        r.source_kind = SRC_16BIT;
        break;
    case 32:
        r.source_kind = SRC_32BIT;
        break;
    default:
        UTIL_FatalError("RENDER:Wrong source bpp %d", int(r.src.bpp));
    }
    r.line_handler = table[r.source_kind][r.output_depth];
    r.palette_line_handler
        = r.source_kind == SRC_8BIT ? table[SRC_8BIT_PALETTE][r.output_depth] : nullptr;
    // An output of a depth the scaler did not offer has no line function.
    if (!r.line_handler || (block && !r.block_line_function))
        UTIL_FatalError("Failed to create a rendering output");
    // Whole lines padded to 8 bytes, so that every cache line starts on an
    // 8-byte boundary.
    r.cache_pitch = (r.src.width * RENDER_SourceBytes(r.source_kind) + 7) & ~uint64_t(7);

    r.blocks = (r.src.width + 15) / 16;
    r.first = 0;
    r.last = 255;
    r.palette_changed = false;
    std::memset(r.modified, 0, sizeof(r.modified));
    r.source_height = r.src.height;
    r.output_pos = nullptr;
    r.clear_cache = true;
    r.active = true;
    // The rest of a frame interrupted here is only kept in the cache.
    render_line_handler = RENDER_StoreLineOnly;
}

void RENDER_DefineSource(uint64_t width, uint64_t height, uint64_t bpp, float fps, double aspect,
    bool double_width, bool double_height)
{
    RenderState& r = render_state;
    render_line_handler = RENDER_IgnoreLine;
    render_host.present_frame(nullptr);
    r.updating = false;
    r.active = false;
    frame_since_source = false;
    if (height == 0 || height > RENDER_MAX_HEIGHT || width == 0 || width > RENDER_MAX_WIDTH) {
        // No valid source: nothing is drawn, and nothing rebuilds the output
        // for the old one, until the next valid definition.
        r.src.bpp = 0;
        return;
    }
    r.src.fps = fps;
    r.src.width = width;
    r.src.height = height;
    r.src.bpp = bpp;
    r.src.double_width = double_width;
    r.src.double_height = double_height;
    r.src.aspect = aspect > 1.0 ? (aspect * double(height) + 0.025) / double(height) : aspect;
    RENDER_Rebuild();
}

bool RENDER_BeginFrame()
{
    RenderState& r = render_state;
    if (r.updating || !r.active)
        return false;
    if (r.skip_count < r.frame_skip) {
        ++r.skip_count;
        return false;
    }
    r.skip_count = 0;

    if (r.source_kind == SRC_8BIT) {
        if (r.palette_changed) {
            std::memset(r.modified, 0, sizeof(r.modified));
            r.palette_changed = false;
        }
        if (r.first <= r.last) {
            if (r.output_depth == OUT_8BIT) {
                render_host.set_palette_colors(
                    uint32_t(r.first), uint32_t(r.last - r.first + 1), &r.colors[r.first]);
            } else {
                // Only indices whose output value really changes are redrawn.
                for (uint64_t i = r.first; i <= r.last; ++i) {
                    const RenderPaletteEntry& c = r.colors[i];
                    const uint32_t value = render_host.pack_color(c.red, c.green, c.blue);
                    if (r.output_depth == OUT_32BIT) {
                        if (value == r.lookup.b32[i])
                            continue;
                        r.lookup.b32[i] = value;
                    } else {
                        if (uint16_t(value) == r.lookup.b16[i])
                            continue;
                        r.lookup.b16[i] = uint16_t(value);
                    }
                    r.modified[i] = 1;
                    r.palette_changed = true;
                }
            }
            r.first = 256;
            r.last = 0;
        }
    }

    r.in_line = 0;
    r.out_line = 0;
    r.output_pos = nullptr;
    r.output_pitch = 0;
    r.cache_pos = render_line_cache;
    render_changed_lines[0] = 0;
    render_changed_index = 0;

    if (r.clear_cache) {
        if (!render_host.begin_frame(r.output_pos, r.output_pitch))
            return false;
        r.clear_cache = false;
        render_line_handler = RENDER_ForceLineChanged;
    } else if (r.palette_changed) {
        if (!render_host.begin_frame(r.output_pos, r.output_pitch))
            return false;
        render_line_handler = r.palette_line_handler;
    } else {
        render_line_handler = RENDER_CompareLine;
    }
    r.updating = true;
    return true;
}

void RENDER_EndFrame(bool abort)
{
    RenderState& r = render_state;
    if (!r.updating)
        return;
    render_line_handler = RENDER_IgnoreLine;
    if (capture_active_flags.load(std::memory_order_relaxed) & (CAPTURE_IMAGE | CAPTURE_VIDEO)) {
        uint32_t flags = 0;
        if (r.src.double_width && !r.src.double_height)
            flags = CAPFRAME_DOUBLE_WIDTH;
        else if (r.src.double_height && !r.src.double_width)
            flags = CAPFRAME_DOUBLE_HEIGHT;
        const float rate = r.frame_skip ? r.src.fps / float(r.frame_skip + 1) : r.src.fps;
        render_host.write_frame(r.src.width, r.src.height, r.src.bpp, r.cache_pitch, flags, rate,
            render_line_cache, r.colors);
    }
    render_host.present_frame(abort ? nullptr : render_changed_lines);
    r.updating = false;
    if (!abort) {
        ++completed_frames;
        frame_since_source = true;
    }
}

void RENDER_StorePaletteColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    RenderState& r = render_state;
    r.colors[index].red = red;
    r.colors[index].green = green;
    r.colors[index].blue = blue;
    if (index < r.first)
        r.first = index;
    if (index > r.last)
        r.last = index;
}

void RENDER_HandleOutputEvent(GfxCallbackKind kind)
{
    RenderState& r = render_state;
    switch (kind) {
    case GFX_CallBackReset:
        render_host.present_frame(nullptr);
        if (r.src.bpp)
            RENDER_Rebuild();
        break;
    case GFX_CallBackHalt:
        render_line_handler = RENDER_IgnoreLine;
        render_host.present_frame(nullptr);
        r.updating = false;
        r.active = false;
        break;
    case GFX_CallBackRepaint:
        r.clear_cache = true;
        break;
    default:
        UTIL_FatalError("Unhandled GFX_CallBackReset %d", int(kind));
    }
}

RenderFrameView RENDER_LastCompletedFrame()
{
    const RenderState& r = render_state;
    return {r.src.width, r.src.height, r.src.bpp, r.cache_pitch,
        frame_since_source ? render_line_cache : nullptr, r.colors, completed_frames};
}
