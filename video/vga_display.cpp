// The display set-up: from the CRT timing to the picture the render pipeline
// receives. Times are milliseconds, lines and positions within a line from
// the line's start, everything vertical from the frame's start. The picture's
// aspect follows the monitor's vertical size, which the sync polarities of the
// miscellaneous output select (IBM VGA Technical Reference: 350, 400 or 480
// lines fill the same screen height).
//
// Not emulated: the horizontal blanking at the picture's left and right, and
// overscan borders; the picture is the display area only.
#include "video/vga_display.h"

#include <algorithm>
#include <cmath>

#include "frontend/console.h"
#include "machine/machine_startup.h"
#include "machine/pic_events.h"
#include "render/render.h"
#include "video/svga_hooks.h"
#include "video/vga_dac.h"
#include "video/vga_drawers.h"
#include "video/vga_frames.h"
#include "video/vga_state.h"
#include "video/vga_timing.h"

// Converts CRT timing into the picture the renderer is told about and the millisecond schedule a
// frame is drawn by. VGA_ConfigureDisplay reads the timing, trims the blanked lines, and lets
// ChooseModeDrawing pick the line drawer, width and source memory. It then derives the row stride
// and compares the result with what vga_state.draw already holds. The helpers pass results on
// through vga_state, vga_line_drawer and vga_display_source, so their order matters. A restart of
// the frame or a new source definition follows only when the period or the picture differs.
VgaDisplaySource vga_display_source;

namespace {

constexpr uint64_t BATCHES_PER_FRAME = 4;
// An absolute tolerance, used both for the frame period in milliseconds and for the aspect ratio,
// so that rounding alone doesn't restart the frame or redefine the source.
constexpr double CHANGE_EPSILON = 0.0001;
constexpr double NINE_DOT_ASPECT = 1.125;
constexpr double HERCULES_TEXT_ASPECT = 1.3714285714285714; // 48 / 35
// The same value as width / height * 0.75 gives for a 320x200 picture: 1.6 * 0.75 = 1.2.
constexpr double TANDY_ASPECT = 1.2;
// The EGA's 350-line palette needs its 21.8 kHz line rate; below 19 kHz the
// monitor is in its 200-line (CGA) mode.
constexpr double EGA_HIGH_LINE_RATE_KHZ = 19.0;

bool IsPlainVga()
{
    return machine_kind == MACHINE_VGA && svga_chip == CARD_VGA_ONLY;
}

bool Is6845()
{
    return machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA;
}

// The fallthrough case covers the CGA family; among VGA machines, only those without an SVGA chip
// draw line by line.
VgaDrawKind ChooseDrawKind()
{
    switch (machine_kind) {
    case MACHINE_HERCULES:
        return DRAW_BATCHED;
    case MACHINE_EGA:
        return DRAW_PER_LINE_EGA;
    case MACHINE_VGA:
        return svga_chip == CARD_VGA_ONLY ? DRAW_PER_LINE : DRAW_BATCHED;
    default:
        return DRAW_PER_LINE;
    }
}

// The aspect of the monitor's picture: the vertical size is set by the sync
// polarities for 350, 400 and 480 (or 525-line) frames.
double MonitorAspect(uint64_t h_total, uint64_t v_total)
{
    const bool ega = machine_kind == MACHINE_EGA;
    // Totals of a reference frame. A frame with these totals keeps the plain factor of its
    // polarity case, and other totals scale it. A VGA frame of 100 characters by 449 lines with
    // polarity bits 01 gives 449/449 * 1.2 / 1 = 1.2.
    const double base = ega ? 262.0 : 449.0;
    const double width_chars = ega ? 114.0 : 100.0;
    const double h = width_chars / double(h_total);
    switch ((vga_state.misc_output >> 6) & 3) {
    case 0:
        return base / double(v_total) * 1.411764705882353 / h; // 24 / 17
    case 1:
        return base / double(v_total) * 1.2 / h;
    case 2:
        return base / double(v_total) * 1.3714285714285714 / h; // 48 / 35
    default: {
        // A 527-line frame in this mode is its own reference, so its ratio is exactly 1 and not
        // 525/527.
        const double lines = (v_total == 527 && vga_state.mode == VMODE_VGA) ? 527.0 : 525.0;
        return lines / double(v_total) / h;
    }
    }
}

// Working copy of a set-up. It is compared with vga_state.draw before being stored there, which is
// how an unchanged picture is recognised. It starts zeroed, so a mode without a case in
// ChooseModeDrawing keeps a width of 0.
struct Picture {
    uint64_t width;
    uint64_t height;
    uint64_t bits_per_pixel;
    uint64_t bytes_per_pixel;
    bool double_width;
    bool double_height;
    double aspect;
};

// The drawer, the width and the doubling of each mode; w is the width in
// characters.
void ChooseModeDrawing(Picture& p, uint64_t w)
{
    // On entry p.height and p.aspect must already be set: the Hercules graphics case divides by
    // the height, and nine-dot text scales the monitor's aspect where other cases replace it.
    VgaDrawState& draw = vga_state.draw;
    const uint8_t clocking = vga_state.seq.clocking_mode;
    const bool half_clock = clocking & 0x08;
    const bool crtc_doubles = vga_state.crtc.mode_control & 0x08; // count by two
    const uint8_t mc = vga_state.cga.cga_mode_control;
    const uint8_t mc2 = vga_state.cga.mode_control_2;
    const bool s3 = machine_kind == MACHINE_VGA && svga_chip == CARD_S3;
    p.bits_per_pixel = 8;
    // Cleared for each set-up, because only the plain VGA's text case sets it again.
    vga_state.nine_dot = 0;
    switch (vga_state.mode) {
    case VMODE_CGA2:
        p.width = w * 8;
        draw.units_per_line = w * 2;
        vga_line_drawer = VGA_DrawPacked1bppLine;
        p.double_height = true;
        break;
    case VMODE_CGA4:
        p.width = w * 8;
        draw.units_per_line = w * 2;
        vga_line_drawer = VGA_DrawPacked2bppLine;
        p.double_width = true;
        break;
    case VMODE_EGA:
    case VMODE_VGA:
        if (vga_state.mode == VMODE_EGA) {
            p.width = w * 8;
            draw.units_per_line = w;
            p.double_width = half_clock;
        } else {
            p.width = w * 4;
            p.double_width = true;
        }
        // The plain VGA draws 16-bit pixels, so bits_per_pixel has to change together with the
        // drawer: the line's byte count is computed from it.
        if (IsPlainVga()) {
            vga_line_drawer = VGA_DrawXlat16Line;
            p.bits_per_pixel = 16;
        } else {
            vga_line_drawer = VGA_DrawLinearLine;
        }
        break;
    case VMODE_LIN4:
        p.width = w * 8;
        draw.units_per_line = w;
        vga_line_drawer = VGA_DrawLinearLine;
        p.double_width = half_clock;
        break;
    case VMODE_LIN8:
        // Both halving cases divide before multiplying, so the width stays a multiple of 8: 80
        // characters become 320 pixels, shown double width.
        if (crtc_doubles) {
            p.width = (w / 2) * 8;
            p.double_width = true;
        } else if (s3 && !(vga_state.s3.cr3a & 0x10)) {
            p.width = (w / 2) * 8;
            p.double_width = true;
        } else {
            p.width = w * 8;
        }
        VGA_ChooseLinearDrawer();
        break;
    case VMODE_LIN15:
    case VMODE_LIN16:
        // Each pixel takes two bytes, so a character clock yields four pixels: 160 characters make
        // a 640-pixel line.
        p.width = w * 4;
        p.bits_per_pixel = vga_state.mode == VMODE_LIN15 ? 15 : 16;
        p.double_width = crtc_doubles || (s3 && (vga_state.s3.pll_control & 0x10));
        VGA_ChooseLinearDrawer();
        break;
    case VMODE_LIN32:
        p.width = w * 8;
        p.bits_per_pixel = 32;
        p.double_width = crtc_doubles;
        VGA_ChooseLinearDrawer();
        break;
    case VMODE_TEXT:
        if (IsPlainVga()) {
            vga_state.nine_dot = !(clocking & 0x01);
            vga_line_drawer = VGA_DrawText16Line;
            p.bits_per_pixel = 16;
        } else {
            vga_line_drawer = VGA_DrawTextLine;
        }
        p.width = w * (vga_state.nine_dot ? 9 : 8);
        draw.units_per_line = w;
        p.double_width = half_clock;
        if (vga_state.nine_dot)
            p.aspect *= NINE_DOT_ASPECT;
        break;
    case VMODE_HERC_GRAPHICS:
        p.width = w * 16;
        // One unit is one byte of eight pixels here: 45 characters give 720 pixels from 90 bytes,
        // and VGA_UpdateRowStride uses the unit count as the stride.
        draw.units_per_line = w * 2;
        vga_line_drawer = VGA_DrawPacked1bppLine;
        p.aspect = double(p.width) / double(p.height) * 0.75;
        break;
    case VMODE_HERC_TEXT:
        p.width = w * 8;
        draw.units_per_line = w;
        vga_line_drawer = VGA_DrawMonoTextLine;
        p.aspect = HERCULES_TEXT_ASPECT;
        break;
    case VMODE_CGA_COMPOSITE:
        p.width = w * 16;
        draw.units_per_line = w * 2;
        vga_line_drawer = VGA_DrawCompositeLine;
        p.double_height = true;
        p.aspect = TANDY_ASPECT;
        break;
    case VMODE_TANDY2:
        p.double_width = machine_kind == MACHINE_PCJR ? !(mc2 & 0x08) : !(mc & 0x10);
        // A unit is two pixels in this mode. With 40 characters and no doubling that is 320 units
        // and 640 pixels, for which VGA_UpdateRowStride takes a quarter of the units, 80 bytes.
        draw.units_per_line = p.double_width ? w * 4 : w * 8;
        p.width = draw.units_per_line * 2;
        vga_line_drawer = VGA_DrawPacked1bppLine;
        p.double_height = true;
        p.aspect = TANDY_ASPECT;
        break;
    case VMODE_TANDY4: {
        p.width = w * 8;
        draw.units_per_line = w * 2;
        const bool interleaved = (machine_kind == MACHINE_TANDY && (mc2 & 0x08))
            || (machine_kind == MACHINE_PCJR && mc == 0x0B);
        vga_line_drawer = interleaved ? VGA_DrawInterleaved2bppLine : VGA_DrawPacked2bppLine;
        p.double_width = machine_kind == MACHINE_TANDY ? !(mc & 0x10) : !(mc & 0x01);
        p.double_height = true;
        p.aspect = TANDY_ASPECT;
        break;
    }
    case VMODE_TANDY16:
        // Three layouts share this mode. With 40 characters, the first spreads 80 bytes over 320
        // pixels, so each 4-bit value covers two; the second reads 160 bytes for 320 pixels. The
        // third needs 80 characters for the same 320 pixels and 160 bytes.
        if (!(mc & 0x01)) {
            p.width = w * 8;
            draw.units_per_line = w * 2;
            vga_line_drawer = VGA_DrawWide4bppLine;
            p.double_width = true;
        } else if (machine_kind == MACHINE_TANDY && (mc & 0x10)) {
            p.width = w * 8;
            draw.units_per_line = w * 4;
            vga_line_drawer = VGA_DrawPacked4bppLine;
            p.double_width = false;
        } else {
            p.width = w * 4;
            draw.units_per_line = w * 2;
            vga_line_drawer = VGA_DrawPacked4bppLine;
            p.double_width = true;
        }
        p.double_height = true;
        p.aspect = TANDY_ASPECT;
        break;
    case VMODE_TANDY_TEXT:
        p.width = w * 8;
        draw.units_per_line = w;
        vga_line_drawer = VGA_DrawTextLine;
        p.double_width = !(mc & 0x01);
        p.double_height = true;
        p.aspect = TANDY_ASPECT;
        break;
    default:
        break;
    }
    if (vga_state.mode == VMODE_EGA || vga_state.mode == VMODE_LIN4) {
        // The planar modes are drawn from the copy of one byte per pixel.
        vga_display_source.base = vga_state.vmem.fast_memory;
        // The copy is twice the size of the memory it mirrors: 256 KB in four planes is 64K
        // addresses of eight pixels, hence 512K bytes and a mask of 7FFFFh. The wrap must be a
        // power of two for this to work as a mask.
        vga_display_source.mask = 2 * uint64_t(vga_state.vmem.memory_wrap) - 1;
    }
    // Adding one rounds 15 bits up to two bytes and leaves the other depths alone: 8 gives 1, 16
    // gives 2, 32 gives 4.
    p.bytes_per_pixel = (p.bits_per_pixel + 1) / 8;
}

void AnnounceSource(const Picture& p, double fps)
{
    CONSOLE_PrintLine("SCREEN MODE %dx%d @ %f Hz", int(p.width), int(p.height), fps);
    CONSOLE_PrintLine("            %s width, %s height, aspect: %f",
        p.double_width ? "double" : "normal", p.double_height ? "double" : "normal", p.aspect);
}

} // namespace

// Runs as a timed event, which is why a CRTC write can cancel a waiting set-up by naming this
// function.
void VGA_ConfigureDisplay(uintptr_t /*value*/)
{
    // Without a mode there is no timing to derive, so the frame events are dropped and the
    // previous picture values stay as they are.
    if (vga_state.mode == VMODE_NONE) {
        PIC_CancelEvents(VGA_VerticalTimer);
        PIC_CancelEvents(VGA_CapturePanning);
        PIC_CancelEvents(VGA_CaptureStartAddress);
        // The request is answered: later register writes may ask again.
        vga_state.setup_pending = 0;
        return;
    }
    VgaDrawState& draw = vga_state.draw;
    vga_state.draw_kind = ChooseDrawKind();
    const CrtTiming t = VGA_ReadCrtTiming();
    draw.scanlines_per_row = t.scanlines_per_row;
    draw.scan_doubled = t.scan_doubled;

    const double cc = double(t.char_clock_hz);
    // With a character clock of 3,146,875 Hz and 100 characters per line, a line lasts about
    // 0.0318 ms; 449 such lines give roughly 70.09 frames per second.
    draw.line_period_ms = double(t.horizontal_total) * 1000.0 / cc;
    draw.hblank_start_ms = double(t.horizontal_blank_start) * 1000.0 / cc;
    draw.hblank_end_ms = double(t.horizontal_blank_end) * 1000.0 / cc;
    draw.hretrace_start_ms = double(t.horizontal_retrace_start) * 1000.0 / cc;
    draw.hretrace_end_ms = double(t.horizontal_retrace_end) * 1000.0 / cc;
    draw.vretrace_start_ms = double(t.vertical_retrace_start) * draw.line_period_ms;
    draw.vretrace_end_ms = double(t.vertical_retrace_end) * draw.line_period_ms;
    const double fps = cc / double(t.horizontal_total * t.vertical_total);
    if (Is6845())
        draw.hdisplay_end_ms = double(t.horizontal_display_end) * 1000.0 / cc;

    // Blank lines at the top and the height of the picture.
    int64_t display_end = int64_t(t.vertical_display_end);
    // Signed values, since the subtractions below can take the display end under zero.
    const int64_t blank_start = int64_t(t.vertical_blank_start);
    const int64_t blank_end = int64_t(t.vertical_blank_end);
    const int64_t total = int64_t(t.vertical_total);
    draw.top_blank_lines = 0;
    if (machine_kind == MACHINE_VGA && blank_start < total) {
        if (blank_end > total) { // the blanking runs on into the next frame
            // Only the low seven bits count as lines blanked in the next frame. With a total of
            // 449, display end 400, blank start 406 and blank end 520, that is 8: the picture has
            // 392 lines after 8 blank ones.
            int64_t wrapped = blank_end & 0x7F;
            if (wrapped == 1)
                wrapped = 0;
            display_end = std::min(display_end, blank_start) - wrapped;
            draw.top_blank_lines = uint64_t(wrapped);
        } else if (blank_start <= 1) {
            display_end -= blank_end;
            draw.top_blank_lines = uint64_t(blank_end);
        } else if (blank_start < display_end && display_end <= blank_end) {
            // Blanking begins inside the display area and lasts beyond it, so the bottom is cut.
            // Blanking that ends before the display does matches no branch and leaves the height
            // whole.
            display_end = blank_start;
        }
    }
    // Must precede the unsigned conversion of the height, where a negative value would become an
    // enormous one.
    display_end = std::max<int64_t>(display_end, 0);
    draw.display_end_ms = double(display_end) * draw.line_period_ms;
    Picture p {};
    p.height = uint64_t(display_end);
    if (machine_kind == MACHINE_EGA) {
        if (display_end > blank_start)
            p.height = uint64_t(blank_start);
        // The reciprocal of the line period in milliseconds is the line rate in kHz, which decides
        // between the two colour palettes; monochrome takes precedence over it.
        uint32_t palette = 0;
        if (!(vga_state.misc_output & 0x01))
            palette = 2; // monochrome
        else if (1.0 / draw.line_period_ms > EGA_HIGH_LINE_RATE_KHZ)
            palette = 1;
        VGA_LoadDefaultPalette(palette);
    }
    draw.batch_count = BATCHES_PER_FRAME;
    draw.batch_delay_ms = draw.display_end_ms / double(BATCHES_PER_FRAME);

    // Has to come before ChooseModeDrawing, which adjusts or replaces this aspect.
    p.aspect = MonitorAspect(t.horizontal_total, t.vertical_total);
    const uint64_t width_chars = std::min(t.horizontal_display_end, t.horizontal_blank_start);
    vga_state.setup_pending = 0;
    vga_state.vretrace_irq_pending = 0;
    // The default source is the video memory itself; ChooseModeDrawing redirects the planar modes
    // to the byte-per-pixel copy.
    vga_display_source = {vga_state.vmem.video_memory, vga_state.vmem.memory_wrap - 1};
    // A frame being drawn goes on reading the memory its start chose; a
    // set-up that changes nothing must not switch it halfway down.
    const bool drawing = draw.batches_left != 0 || draw.lines_drawn < draw.lines_per_frame;

    ChooseModeDrawing(p, width_chars);
    if (!drawing) {
        draw.source_base = vga_display_source.base;
        draw.source_mask = vga_display_source.mask;
    }
    draw.line_bytes = p.bytes_per_pixel * p.width;
    // Follows ChooseModeDrawing because the Hercules and Tandy strides come from the
    // units_per_line set there.
    VGA_UpdateRowStride();

    // Line doubling: the CRTC's double scan, or two scan lines per row in a
    // graphics mode, become a picture of half the height shown twice.
    if (draw.scan_doubled) {
        // On the VGA the height still counts both scans of a line, so 400 becomes 200. Other
        // machines keep their height and are only marked as doubled.
        if (machine_kind == MACHINE_VGA)
            p.height /= 2;
        p.double_height = true;
    } else if (!(IsPlainVga() && (vga_state.mode == VMODE_EGA || vga_state.mode == VMODE_VGA))
        && vga_state.mode <= VMODE_LIN32 && !p.double_height && draw.scanlines_per_row % 2 == 0) {
        // Two scan lines per row over 400 lines become one over 200. The plain VGA's planar and
        // 256-colour modes are left out, since a write to CRTC 09h stores an undivided row height
        // there at once. The mode test relies on the order of the enumeration.
        draw.scanlines_per_row /= 2;
        p.height /= 2;
        p.double_height = true;
    }
    draw.lines_per_frame = p.height;
    draw.lines_per_batch = p.height / draw.batch_count;

    if (p.width >= 640 && p.height >= 480)
        p.aspect = double(float(p.width) / float(p.height)) * 0.75;

    bool changed = false;
    const double period = 1000.0 / fps;
    if (std::fabs(period - draw.frame_period_ms) > CHANGE_EPSILON) {
        // The new period is stored and the queued events are cancelled before the timer is called
        // by hand; a leftover timer event would otherwise run alongside the new frame.
        draw.frame_period_ms = period;
        VGA_StopDrawing();
        PIC_CancelEvents(VGA_TandyRetraceIrq);
        PIC_CancelEvents(VGA_VerticalTimer);
        PIC_CancelEvents(VGA_CapturePanning);
        PIC_CancelEvents(VGA_CaptureStartAddress);
        VGA_VerticalTimer(0); // a new frame starts now
        changed = true;
    }

    if (changed || p.width != draw.width || p.height != draw.height
        || p.double_width != bool(draw.width_doubled)
        || p.double_height != bool(draw.height_doubled) || p.bits_per_pixel != draw.bits_per_pixel
        || std::fabs(p.aspect - draw.aspect_ratio) > CHANGE_EPSILON) {
        // Drawing stops before the dimensions change, so that no line is produced with a mix of
        // old and new values.
        VGA_StopDrawing();
        draw.width = p.width;
        draw.height = p.height;
        draw.width_doubled = p.double_width;
        draw.height_doubled = p.double_height;
        draw.bits_per_pixel = p.bits_per_pixel;
        draw.aspect_ratio = p.aspect;
        draw.split_divisor = p.double_height ? 2 : 1;
        AnnounceSource(p, fps);
        if (!vga_state.drawing_suspended)
            RENDER_DefineSource(p.width, p.height, p.bits_per_pixel, float(fps), p.aspect,
                p.double_width, p.double_height);
    }
}

// Also called straight from a CRTC 13h write, so a new offset takes effect without a display
// set-up.
void VGA_UpdateRowStride()
{
    VgaDrawState& draw = vga_state.draw;
    const uint64_t offset = vga_state.config.scan_length;
    switch (vga_state.mode) {
    case VMODE_CGA2:
    case VMODE_CGA4:
    case VMODE_CGA_COMPOSITE:
        draw.row_stride = 80;
        break;
    case VMODE_EGA:
    case VMODE_LIN4:
        // The copy holds a byte per pixel, so an offset of 40 means 640 bytes for 640 pixels,
        // twice what the same offset gives in the packed modes below.
        draw.row_stride = offset * 16;
        break;
    case VMODE_VGA:
    case VMODE_LIN8:
    case VMODE_LIN15:
    case VMODE_LIN16:
    case VMODE_LIN32:
        draw.row_stride = offset * 8;
        break;
    case VMODE_TEXT:
        // An offset of 40 gives 160 bytes, which is 80 characters with their attributes.
        draw.row_stride = offset * 4;
        break;
    case VMODE_HERC_GRAPHICS:
    case VMODE_TANDY4:
    case VMODE_TANDY16:
        draw.row_stride = draw.units_per_line;
        break;
    case VMODE_HERC_TEXT:
    case VMODE_TANDY_TEXT:
        draw.row_stride = draw.units_per_line * 2;
        break;
    case VMODE_TANDY2:
        draw.row_stride = draw.units_per_line / 4;
        break;
    default:
        draw.row_stride = draw.units_per_line * 8;
        break;
    }
}
