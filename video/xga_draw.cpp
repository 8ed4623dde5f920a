// The S3 Trio drawing engine's operations (S3 Trio32/Trio64 data book,
// "Enhanced mode programming"): pixels with the 16 raster operations and the
// scissors, vector and Bresenham lines, filled rectangles, screen-to-screen
// copies, 8x8 pattern fills and the rectangle drawn from CPU data. Everything
// runs to completion inside the register write that starts it.
//
// Video memory is reached directly. A pixel at (x, y) has index y x screen
// width + x; a pixel whose byte offset is not below the memory size is neither
// read (it reads 0) nor written. Rectangles, copies and pattern fills skip the
// rows and the runs of a row that the scissors or the memory size refuse,
// leaving memory and registers as drawing them pixel by pixel would.
//
// Not emulated: source data from the CPU or the screen for lines and filled
// rectangles, and mix selects other than the foreground mix for them; they log
// and draw with the source value of the command's previous pixel (0 for the
// first).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "video/vga_state.h"
#include "video/xga_state.h"

namespace {

constexpr uint32_t MIX_COPY_SOURCE = 0x67; // source select 3 (screen), raster op 7 (source)

uint32_t SourceSelect(uint32_t mix)
{
    return (mix >> 5) & 3;
}

uint32_t MixSelect()
{
    return (xga_state.pixel_control >> 6) & 3;
}

bool CommandDraws(uint32_t command)
{
    return (command & XGA_CMD_WRITE) && (command & XGA_CMD_DRAW);
}

// Engine pixel size in bytes and the bits a pixel keeps; 0 outside the four
// linear modes.
struct PixelFormat {
    uint32_t bytes;
    uint32_t mask;
};

PixelFormat EngineFormat()
{
    switch (vga_state.s3.xga_color_mode) {
    case VMODE_LIN8:
        return {1, 0xFF};
    case VMODE_LIN15:
        return {2, 0x7FFF};
    case VMODE_LIN16:
        return {2, 0xFFFF};
    case VMODE_LIN32:
        return {4, 0xFFFFFFFF};
    default:
        return {0, 0};
    }
}

template <uint32_t Bytes> uint32_t LoadPixel(const uint8_t* p)
{
    if constexpr (Bytes == 1) {
        return *p;
    } else if constexpr (Bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <uint32_t Bytes> void StorePixel(uint8_t* p, uint32_t v)
{
    if constexpr (Bytes == 1) {
        *p = uint8_t(v);
    } else if constexpr (Bytes == 2) {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

uint32_t LoadAny(const uint8_t* p, uint32_t bytes)
{
    return bytes == 1 ? LoadPixel<1>(p) : bytes == 2 ? LoadPixel<2>(p) : LoadPixel<4>(p);
}

void StoreAny(uint8_t* p, uint32_t bytes, uint32_t v)
{
    if (bytes == 1)
        StorePixel<1>(p, v);
    else if (bytes == 2)
        StorePixel<2>(p, v);
    else
        StorePixel<4>(p, v);
}

// The raster operations of the 8514/A mix registers, bits 0-3.
template <uint32_t Rop> inline uint32_t Mix(uint32_t s, uint32_t d)
{
    if constexpr (Rop == 0x0)
        return ~d;
    else if constexpr (Rop == 0x1)
        return 0;
    else if constexpr (Rop == 0x2)
        return 0xFFFFFFFF;
    else if constexpr (Rop == 0x3)
        return d;
    else if constexpr (Rop == 0x4)
        return ~s;
    else if constexpr (Rop == 0x5)
        return s ^ d;
    else if constexpr (Rop == 0x6)
        return ~(s ^ d);
    else if constexpr (Rop == 0x7)
        return s;
    else if constexpr (Rop == 0x8)
        return ~(s & d);
    else if constexpr (Rop == 0x9)
        return ~s | d;
    else if constexpr (Rop == 0xA)
        return s | ~d;
    else if constexpr (Rop == 0xB)
        return s | d;
    else if constexpr (Rop == 0xC)
        return s & d;
    else if constexpr (Rop == 0xD)
        return s & ~d;
    else if constexpr (Rop == 0xE)
        return ~s & d;
    else
        return ~(s | d);
}

// A run of pixels in one row, `step` bytes apart (negative leftwards), all
// inside the scissors and video memory, mixed with one source value.
using SpanFn = void (*)(uint8_t* p, int64_t step, uint32_t count, uint32_t source, uint32_t mask);

template <uint32_t Bytes, uint32_t Rop>
void MixSpan(uint8_t* p, int64_t step, uint32_t count, uint32_t source, uint32_t mask)
{
    for (uint32_t i = 0; i < count; ++i, p += step)
        StorePixel<Bytes>(p, Mix<Rop>(source, LoadPixel<Bytes>(p)) & mask);
}

template <uint32_t Bytes, size_t... Rops>
constexpr std::array<SpanFn, 16> SpanRow(std::index_sequence<Rops...>)
{
    return {MixSpan<Bytes, Rops>...};
}

const std::array<SpanFn, 16> SPAN_FNS[3] = {SpanRow<1>(std::make_index_sequence<16>()),
    SpanRow<2>(std::make_index_sequence<16>()), SpanRow<4>(std::make_index_sequence<16>())};

SpanFn SpanFor(uint32_t bytes, uint32_t mix)
{
    return SPAN_FNS[bytes == 1 ? 0 : bytes == 2 ? 1 : 2][mix & 0xF];
}

// Where the engine draws: the pixels of video memory and the scissors.
struct Target {
    uint8_t* memory;
    int64_t pixels; // whole pixels of the engine's size in video memory
    int64_t width;
    PixelFormat format;
    bool draws; // the command writes pixels
};

Target CurrentTarget(uint32_t command)
{
    Target t;
    t.format = EngineFormat();
    t.memory = vga_state.vmem.video_memory;
    t.width = vga_state.s3.xga_screen_width;
    t.pixels = t.format.bytes ? int64_t(vga_state.vmem.memory_size / t.format.bytes) : 0;
    t.draws = CommandDraws(command) && t.format.bytes != 0 && t.memory != nullptr;
    return t;
}

// The columns c in [first, last] of a row whose pixels x = x0 + c x dx
// (0 <= c < count) lie inside the scissors and video memory at row y.
struct Run {
    int64_t first;
    int64_t last;
};

bool ClipRun(const Target& t, int64_t x0, int64_t dx, int64_t count, int64_t y, Run* run)
{
    const XgaEngineState& s = xga_state;
    if (y < s.scissor_top || y > s.scissor_bottom)
        return false;
    const int64_t row_start = y * t.width;
    if (row_start >= t.pixels)
        return false;
    const int64_t xmin = s.scissor_left;
    const int64_t xmax = std::min<int64_t>(s.scissor_right, t.pixels - row_start - 1);
    if (xmax < xmin)
        return false;
    if (dx > 0) {
        run->first = std::max<int64_t>(0, xmin - x0);
        run->last = std::min<int64_t>(count - 1, xmax - x0);
    } else {
        run->first = std::max<int64_t>(0, x0 - xmax);
        run->last = std::min<int64_t>(count - 1, x0 - xmin);
    }
    return run->first <= run->last;
}

uint8_t* PixelAddress(const Target& t, int64_t x, int64_t y)
{
    return t.memory + (y * t.width + x) * t.format.bytes;
}

// A pixel's byte offset in 64-bit arithmetic from the 32-bit pixel index, or
// -1 when it lies outside video memory.
int64_t PixelOffset(const PixelFormat& f, int64_t x, int64_t y)
{
    if (f.bytes == 0)
        return -1;
    const uint32_t index = uint32_t(y) * vga_state.s3.xga_screen_width + uint32_t(x);
    const uint64_t offset = uint64_t(index) * f.bytes;
    if (offset + f.bytes > vga_state.vmem.memory_size)
        return -1;
    return int64_t(offset);
}

void DrawPixel(uint32_t mix, uint32_t source, int64_t x, int64_t y)
{
    XGA_PlotPoint(uint32_t(x), uint32_t(y),
        XGA_ApplyMix(mix, source, XGA_ReadPoint(uint32_t(x), uint32_t(y))));
}

// A pixel of a copy or pattern fill: on a run that ClipRun admitted it is
// inside the scissors and video memory already.
inline void BlitPixel(
    const Target& t, bool unclipped, uint32_t mix, uint32_t source, int64_t x, int64_t y)
{
    if (unclipped) {
        DrawPixel(mix, source, x, y);
        return;
    }
    uint8_t* p = PixelAddress(t, x, y);
    StoreAny(
        p, t.format.bytes, XGA_ApplyMix(mix, source, LoadAny(p, t.format.bytes)) & t.format.mask);
}

int32_t Direction(uint32_t command, uint32_t bit)
{
    return (command & bit) ? 1 : -1;
}

// The source of a line pixel by the foreground mix's source select; the
// vector line does not report CPU data.
uint32_t LineSource(uint32_t select, uint32_t previous, bool report_cpu_data)
{
    switch (select) {
    case 0:
        return xga_state.background_color;
    case 1:
        return xga_state.foreground_color;
    case 2:
        if (report_cpu_data)
            XGA_Log(XGA_MSG_RECT_PIXTRANS, "XGA: DrawRect: Wants data from PIX_TRANS register");
        return previous;
    default:
        XGA_Log(XGA_MSG_RECT_SRCDATA, "XGA: DrawRect: Wants data from srcdata");
        return previous;
    }
}

// Logs the line once per pixel of the command, until the log goes quiet for
// that kind.
void LogPerPixel(XgaMessage kind, const char* line, uint64_t pixels)
{
    for (uint64_t i = 0; i < pixels && !XGA_LogIsQuiet(kind); ++i)
        XGA_Log(kind, "%s", line);
}

void LogMixModePerPixel(XgaMessage kind, const char* what, uint64_t pixels)
{
    char line[64];
    std::snprintf(line, sizeof(line), "XGA: %s: Needs mixmode %x", what, MixSelect());
    LogPerPixel(kind, line, pixels);
}

// Mix select of a copy or pattern fill: 0 the foreground mix, 3 per pixel,
// 1 and 2 a plain copy of the source.
uint32_t BlitMixSelect(XgaMessage unknown_kind, const char* unknown_text)
{
    const uint32_t select = MixSelect();
    if (select == 2)
        XGA_Log(XGA_MSG_PATTERN_MIXSELECT_PIXTRANS,
            "XGA: DrawPattern: Mixselect data from PIX_TRANS register");
    else if (select == 1)
        XGA_Log(unknown_kind, "%s", unknown_text);
    return select;
}

uint32_t BlitSource(uint32_t mix, uint32_t pixel, uint32_t previous)
{
    switch (SourceSelect(mix)) {
    case 0:
        return xga_state.background_color;
    case 1:
        return xga_state.foreground_color;
    case 3:
        return pixel;
    default:
        XGA_Log(XGA_MSG_PATTERN_PIXTRANS, "XGA: DrawPattern: Wants data from PIX_TRANS register");
        return previous;
    }
}

// A blit whose mixes never take the previous pixel's source value can skip
// pixels freely.
bool BlitNeedsEveryPixel(uint32_t select)
{
    if (select == 0)
        return SourceSelect(xga_state.foreground_mix) == 2;
    if (select == 3)
        return SourceSelect(xga_state.foreground_mix) == 2
            || SourceSelect(xga_state.background_mix) == 2;
    return false;
}

// Drawing of the CPU-to-screen rectangle. Values from 800h up count as
// negative positions.
bool CheckLineEnd()
{
    XgaPixelWait& w = xga_wait;
    const uint32_t tx = w.transfer_x;
    const uint32_t x2 = w.x2;
    const bool ended = (tx <= 0x7FF && tx > x2) || (tx >= 0x800 && x2 <= 0x7FF && 0x1000 - tx == x2)
        || (tx >= 0x800 && x2 >= 0x800 && tx == x2);
    if (!ended)
        return false;
    w.new_line = true;
    w.transfer_x = w.x1;
    w.transfer_y = uint16_t((w.transfer_y + 1) & 0xFFF);
    if (w.transfer_y <= 0x7FF && w.transfer_y > w.y2)
        w.active = false;
    return true;
}

void DrawWaitPixel(uint32_t mix, uint32_t source)
{
    XgaPixelWait& w = xga_wait;
    DrawPixel(mix, source, w.transfer_x, w.transfer_y);
    w.transfer_x = uint16_t((w.transfer_x + 1) & 0xFFF);
    if (w.new_line)
        w.new_line = false;
    else
        CheckLineEnd();
}

void DrawWaitPixels(uint32_t value, uint32_t width)
{
    const uint32_t mix = xga_state.foreground_mix;
    if (SourceSelect(mix) != 2) {
        XGA_Log(XGA_MSG_DRAWWAIT, "XGA: unsupported drawwait operation");
        return;
    }
    XgaPixelWait& w = xga_wait;
    switch (w.bus_selector) {
    case 0x05:
    case 0x26:
    case 0x27:
    case 0x48:
        DrawWaitPixel(mix, value);
        break;
    case 0x25: // 8-bit pixels on a 16-bit bus: each byte of the access, up to the row end
        for (uint32_t i = 0; i < width; ++i) {
            DrawWaitPixel(mix, (value >> (8 * i)) & 0xFF);
            if (w.new_line)
                break;
        }
        break;
    case 0x45:
        for (uint32_t i = 0; i < 4; ++i)
            DrawWaitPixel(mix, (value >> (8 * i)) & 0xFF);
        break;
    case 0x46:
    case 0x47:
        DrawWaitPixel(mix, value & 0xFFFF);
        if (!w.new_line)
            DrawWaitPixel(mix, value >> 16);
        break;
    case 0x28: // 32-bit pixels on a 16-bit bus: two words, low half first
        if (width == 4) {
            DrawWaitPixel(mix, value);
        } else if (w.held_size == 0) {
            w.held_value = value & 0xFFFF;
            w.held_size = 2;
        } else {
            DrawWaitPixel(mix, w.held_value | (value << 16));
            w.held_value = 0;
            w.held_size = 0;
        }
        break;
    default:
        XGA_Log(
            XGA_MSG_BUS_WIDTH, "XGA: unsupported bpp / datawidth combination %x", w.bus_selector);
        break;
    }
}

uint32_t MaskSource(uint32_t mix)
{
    switch (SourceSelect(mix)) {
    case 0:
        return xga_state.background_color;
    case 1:
        return xga_state.foreground_color;
    default:
        XGA_Log(
            XGA_MSG_BLITWAIT_SOURCE, "XGA: DrawBlitWait: Unsupported src %x", SourceSelect(mix));
        return 0;
    }
}

// A monochrome mask: set bits take the foreground mix, clear bits the
// background mix, most significant bit of each byte first.
void DrawWaitMask(uint32_t value, uint32_t width)
{
    XgaPixelWait& w = xga_wait;
    uint32_t chunk_bits = 8;
    uint32_t chunks = 1;
    switch (w.bus_selector & 0x60) {
    case 0x20:
    case 0x40:
        chunk_bits = 16;
        chunks = width == 4 ? 2 : 1;
        break;
    case 0x60:
        chunks = 4;
        break;
    default:
        break;
    }
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        w.new_line = false;
        for (uint32_t j = 0; j < chunk_bits; ++j) {
            const uint32_t bit = (j & 0xF8) + chunk_bits * chunk + 7 - (j & 7);
            const uint32_t mix
                = ((value >> bit) & 1) ? xga_state.foreground_mix : xga_state.background_mix;
            DrawWaitPixel(mix, MaskSource(mix));
            if (w.transfer_y <= 0x7FF && w.transfer_y >= w.y2) {
                w.active = false;
                return;
            }
            if (w.new_line)
                break;
        }
    }
}

} // namespace

uint32_t XGA_ApplyMix(uint32_t mix, uint32_t s, uint32_t d)
{
    switch (mix & 0xF) {
    case 0x0:
        return Mix<0x0>(s, d);
    case 0x1:
        return Mix<0x1>(s, d);
    case 0x2:
        return Mix<0x2>(s, d);
    case 0x3:
        return Mix<0x3>(s, d);
    case 0x4:
        return Mix<0x4>(s, d);
    case 0x5:
        return Mix<0x5>(s, d);
    case 0x6:
        return Mix<0x6>(s, d);
    case 0x7:
        return Mix<0x7>(s, d);
    case 0x8:
        return Mix<0x8>(s, d);
    case 0x9:
        return Mix<0x9>(s, d);
    case 0xA:
        return Mix<0xA>(s, d);
    case 0xB:
        return Mix<0xB>(s, d);
    case 0xC:
        return Mix<0xC>(s, d);
    case 0xD:
        return Mix<0xD>(s, d);
    case 0xE:
        return Mix<0xE>(s, d);
    default:
        return Mix<0xF>(s, d);
    }
}

void XGA_PlotPoint(uint32_t x, uint32_t y, uint32_t color)
{
    const XgaEngineState& s = xga_state;
    if (!CommandDraws(s.current_command))
        return;
    if (x < s.scissor_left || x > s.scissor_right || y < s.scissor_top || y > s.scissor_bottom)
        return;
    const PixelFormat f = EngineFormat();
    const int64_t offset = PixelOffset(f, x, y);
    if (offset < 0)
        return;
    StoreAny(vga_state.vmem.video_memory + offset, f.bytes, color & f.mask);
}

uint32_t XGA_ReadPoint(uint32_t x, uint32_t y)
{
    const PixelFormat f = EngineFormat();
    const int64_t offset = PixelOffset(f, x, y);
    if (offset < 0)
        return 0;
    return LoadAny(vga_state.vmem.video_memory + offset, f.bytes);
}

void XGA_DrawVectorLine(uint32_t command)
{
    // Direction codes 0-7 run counter-clockwise from +X in 45-degree steps.
    static constexpr int8_t STEP_X[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr int8_t STEP_Y[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    XgaEngineState& s = xga_state;
    const uint32_t direction = (command >> 5) & 7;
    const int32_t sx = STEP_X[direction];
    const int32_t sy = STEP_Y[direction];
    const int32_t start_x = s.current_x;
    const int32_t start_y = s.current_y;
    const int32_t pixels = s.major_axis_count + 1;
    const uint32_t mix = s.foreground_mix;
    if (MixSelect() != 0) {
        LogMixModePerPixel(XGA_MSG_LINE_MIXMODE, "DrawLine", uint64_t(pixels));
    } else {
        uint32_t source = 0;
        int32_t x = start_x;
        int32_t y = start_y;
        for (int32_t i = 0; i < pixels; ++i, x += sx, y += sy) {
            source = LineSource(SourceSelect(mix), source, false);
            DrawPixel(mix, source, x, y);
        }
    }
    s.current_x = uint16_t(start_x + sx * pixels - 1);
    s.current_y = uint16_t(start_y + sy * pixels);
}

void XGA_DrawBresenhamLine(uint32_t command)
{
    XgaEngineState& s = xga_state;
    const auto sign14 = [](uint16_t v) { return int32_t(uint32_t(v) << 18) >> 18; };
    const int32_t axial = sign14(s.destination_y) & ~1;
    const int32_t diagonal = sign14(s.destination_x);
    int32_t error = sign14(s.error_term);
    const int32_t decrement = (axial - diagonal) & ~1;
    const int32_t dx = Direction(command, XGA_CMD_INC_X);
    const int32_t dy = Direction(command, XGA_CMD_INC_Y);
    const bool y_major = (command & XGA_CMD_Y_MAJOR) != 0;
    int32_t x = s.current_x;
    int32_t y = s.current_y;
    int32_t& major = y_major ? y : x;
    int32_t& minor = y_major ? x : y;
    const int32_t major_step = y_major ? dy : dx;
    const int32_t minor_step = y_major ? dx : dy;
    const uint32_t mix = s.foreground_mix;
    const uint32_t mix_select = MixSelect();
    uint32_t source = 0;
    for (uint32_t i = 0; i <= s.major_axis_count; ++i) {
        if (mix_select != 0) {
            if (!XGA_LogIsQuiet(XGA_MSG_LINE_MIXMODE))
                XGA_Log(XGA_MSG_LINE_MIXMODE, "XGA: DrawLine: Needs mixmode %x", mix_select);
        } else {
            source = LineSource(SourceSelect(mix), source, true);
            DrawPixel(mix, source, x, y);
        }
        // With a decrement of zero or less the error never falls to zero; the
        // minor axis then takes one step per pixel instead of looping for ever.
        if (decrement > 0) {
            while (error > 0) {
                minor += minor_step;
                error -= decrement;
            }
        } else if (error > 0) {
            minor += minor_step;
            error -= decrement;
        }
        major += major_step;
        error += axial;
    }
    s.current_x = uint16_t(x);
    s.current_y = uint16_t(y);
}

void XGA_FillRect(uint32_t command)
{
    XgaEngineState& s = xga_state;
    const int32_t dx = Direction(command, XGA_CMD_INC_X);
    const int32_t dy = Direction(command, XGA_CMD_INC_Y);
    const int64_t columns = int64_t(s.major_axis_count) + 1;
    const int64_t rows = int64_t(s.minor_axis_count) + 1;
    const int64_t x0 = s.current_x;
    const int64_t y0 = s.current_y;
    const uint32_t mix = s.foreground_mix;
    if (MixSelect() != 0) {
        LogMixModePerPixel(XGA_MSG_RECT_MIXMODE, "DrawRect", uint64_t(columns * rows));
    } else {
        // Source selects 2 and 3 keep the previous pixel's value, which stays
        // the start value 0 for the whole rectangle.
        const uint32_t select = SourceSelect(mix);
        const uint32_t source = select == 0 ? s.background_color
            : select == 1                   ? s.foreground_color
                                            : 0;
        if (select >= 2)
            LogPerPixel(select == 2 ? XGA_MSG_RECT_PIXTRANS : XGA_MSG_RECT_SRCDATA,
                select == 2 ? "XGA: DrawRect: Wants data from PIX_TRANS register"
                            : "XGA: DrawRect: Wants data from srcdata",
                uint64_t(columns * rows));
        const Target t = CurrentTarget(command);
        if (t.draws) {
            const SpanFn span = SpanFor(t.format.bytes, mix);
            for (int64_t r = 0; r < rows; ++r) {
                const int64_t y = y0 + r * dy;
                Run run;
                if (!ClipRun(t, x0, dx, columns, y, &run))
                    continue;
                span(PixelAddress(t, x0 + run.first * dx, y), dx * int64_t(t.format.bytes),
                    uint32_t(run.last - run.first + 1), source, t.format.mask);
            }
        }
    }
    s.current_x = uint16_t(x0 + columns * dx);
    s.current_y = uint16_t(y0 + rows * dy);
}

void XGA_CopyRect(uint32_t command)
{
    const XgaEngineState& s = xga_state;
    const uint32_t select
        = BlitMixSelect(XGA_MSG_BLIT_MIXSELECT, "XGA: BlitRect: Unknown mix select register");
    const int32_t dx = Direction(command, XGA_CMD_INC_X);
    const int32_t dy = Direction(command, XGA_CMD_INC_Y);
    const int64_t columns = int64_t(s.major_axis_count) + 1;
    const int64_t rows = int64_t(s.minor_axis_count) + 1;
    const Target t = CurrentTarget(command);
    const bool every_pixel = BlitNeedsEveryPixel(select);
    uint32_t source = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t sy = s.current_y + r * dy;
        const int64_t ty = s.destination_y + r * dy;
        Run run {0, columns - 1};
        if (!every_pixel && !(t.draws && ClipRun(t, s.destination_x, dx, columns, ty, &run)))
            continue;
        for (int64_t c = run.first; c <= run.last; ++c) {
            const int64_t sx = s.current_x + c * dx;
            const int64_t tx = s.destination_x + c * dx;
            const uint32_t pixel = XGA_ReadPoint(uint32_t(sx), uint32_t(sy));
            uint32_t mix = MIX_COPY_SOURCE;
            if (select == 0)
                mix = s.foreground_mix;
            else if (select == 3 && pixel == s.foreground_color)
                mix = s.foreground_mix;
            else if (select == 3 && pixel == s.background_color)
                mix = s.background_mix;
            source = BlitSource(mix, pixel, source);
            BlitPixel(t, every_pixel, mix, source, tx, ty);
        }
    }
}

void XGA_FillPattern(uint32_t command)
{
    const XgaEngineState& s = xga_state;
    const uint32_t select
        = BlitMixSelect(XGA_MSG_PATTERN_MIXSELECT, "XGA: DrawPattern: Unknown mix select register");
    const int32_t dx = Direction(command, XGA_CMD_INC_X);
    const int32_t dy = Direction(command, XGA_CMD_INC_Y);
    const int64_t columns = int64_t(s.major_axis_count) + 1;
    const int64_t rows = int64_t(s.minor_axis_count) + 1;
    const Target t = CurrentTarget(command);
    const bool every_pixel = BlitNeedsEveryPixel(select);
    uint32_t source = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t ty = s.destination_y + r * dy;
        Run run {0, columns - 1};
        if (!every_pixel && !(t.draws && ClipRun(t, s.destination_x, dx, columns, ty, &run)))
            continue;
        const int64_t py = s.current_y + (ty & 7);
        for (int64_t c = run.first; c <= run.last; ++c) {
            const int64_t tx = s.destination_x + c * dx;
            const uint32_t pixel = XGA_ReadPoint(uint32_t(s.current_x + (tx & 7)), uint32_t(py));
            uint32_t mix = MIX_COPY_SOURCE;
            if (select == 0)
                mix = s.foreground_mix;
            else if (select == 3)
                mix = (pixel == 0 || pixel == s.background_color) ? s.background_mix
                                                                  : s.foreground_mix;
            source = BlitSource(mix, pixel, source);
            BlitPixel(t, every_pixel, mix, source, tx, ty);
        }
    }
}

void XGA_PixTransWrite(uint32_t value, uint32_t width)
{
    if (!xga_wait.active)
        return;
    switch (MixSelect()) {
    case 0:
        DrawWaitPixels(value, width);
        break;
    case 2:
        DrawWaitMask(value, width);
        break;
    default:
        XGA_Log(XGA_MSG_BLITWAIT_MIXMODE, "XGA: DrawBlitWait: Unhandled mixmode: %d", MixSelect());
        break;
    }
}
