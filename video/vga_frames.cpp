// The frame start of every adapter. The CRTC latches the start address at the
// vertical retrace (the VGA at its start, the EGA at its end; the VGA takes
// the pixel panning at its end), so a page flip written during the display
// shows from the next frame on (IBM VGA and EGA Technical References). The
// vertical retrace interrupt comes just after the display end, where CRTC 11h
// enables it; the Tandy and PCjr raise IRQ 5 for the length of the retrace.
#include "video/vga_frames.h"

#include <algorithm>

#include "config/fatal_error.h"
#include "machine/machine_startup.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "render/render.h"
#include "video/vga_display.h"
#include "video/vga_drawers.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"

alignas(16) uint8_t vga_line_buffer[VGA_LINE_BUFFER_SIZE];
VgaLineDrawer vga_line_drawer = VGA_DrawLinearLine;
uint32_t vga_blink_mask[2] = {~0u, ~0u};

namespace {

constexpr uint32_t EGA_RETRACE_IRQ = 9; // IRQ 2 of the PC bus, through the cascade
constexpr uint32_t TANDY_RETRACE_IRQ = 5;
// The retrace interrupt follows the display end by a few microseconds.
constexpr double RETRACE_IRQ_DELAY_MS = 0.005;
// No monitor follows more than a thousand frames a second; a timing that asks
// for more (registers far outside any mode) is shown at that rate, so the
// event queue is not flooded.
constexpr double MIN_FRAME_PERIOD_MS = 1.0;
// The first line of a frame is drawn a quarter of a line after its start.
constexpr double FIRST_LINE_OFFSET = 0.25;

// Text memory of the adapter: 4 KB on Hercules, 16 KB on the CGA family, and
// the 32 KB of B8000h on the EGA and VGA.
uint64_t TextMask()
{
    switch (machine_kind) {
    case MACHINE_HERCULES:
        return 0xFFF;
    case MACHINE_EGA:
    case MACHINE_VGA:
        return 0x7FFF;
    default:
        return 0x3FFF;
    }
}

// The cursor address and the blink phase, once per text frame. The 8-bit
// drawers hide blinking characters through the mask while bit 4 of the
// counter is set; the 16-bit drawer hides them while it is clear.
void StartTextFrame()
{
    VgaDrawState& draw = vga_state.draw;
    VgaTextCursor& cursor = vga_state.text_cursor;
    draw.source_mask = TextMask();
    draw.line_address *= 2;
    cursor.address = vga_state.config.cursor_address * 2;
    ++cursor.frame_counter;
    if (vga_state.blink_enabled && (cursor.frame_counter & 0x10)) {
        vga_blink_mask[1] = 0;
        vga_state.blink_phase_visible = 1;
    } else {
        vga_blink_mask[1] = ~0u;
        vga_state.blink_phase_visible = vga_state.blink_enabled ? 0 : 1;
    }
}

// Where the first row of the frame starts, by mode.
void StartAddress()
{
    VgaDrawState& draw = vga_state.draw;
    switch (vga_state.mode) {
    case VMODE_CGA2:
    case VMODE_CGA4:
    case VMODE_HERC_GRAPHICS:
        draw.line_address = (draw.line_address * 2) & 0x1FFE;
        break;
    case VMODE_EGA:
        // CRTC 17h bit 0 clear puts the row scan counter on address bit 13.
        if (vga_state.crtc.mode_control & 0x01)
            draw.source_mask |= 0x10000;
        else
            draw.source_mask &= ~uint64_t(0x10000);
        [[fallthrough]];
    case VMODE_LIN4:
        draw.byte_pan_scale = 8;
        draw.line_address = (draw.line_address + draw.byte_pan) * 8;
        if (machine_kind != MACHINE_EGA)
            draw.line_address += draw.pixel_pan;
        break;
    case VMODE_VGA: {
        // Chain-4 with doubleword addressing reads the one-byte-per-pixel
        // copy that the VGA's chain-4 layout keeps; chips that store chain-4
        // bytes linearly (the Tseng cards) and unchained modes read video
        // memory in address order.
        const VgaConfig& config = vga_state.config;
        if (config.chained && config.compatible_chain4
            && (vga_state.crtc.underline_location & 0x40)) {
            draw.source_base = vga_state.vmem.fast_memory;
            draw.source_mask = 0xFFFF;
        } else {
            draw.source_base = vga_state.vmem.video_memory;
            draw.source_mask = vga_state.vmem.memory_wrap - 1;
        }
    }
        [[fallthrough]];
    case VMODE_LIN8:
    case VMODE_LIN15:
    case VMODE_LIN16:
    case VMODE_LIN32:
        draw.byte_pan_scale = 4;
        draw.line_address = draw.pixel_pan + (draw.line_address + draw.byte_pan) * 4;
        break;
    case VMODE_TEXT:
        draw.byte_pan_scale = 2;
        draw.line_address += draw.byte_pan;
        [[fallthrough]];
    case VMODE_HERC_TEXT:
    case VMODE_TANDY_TEXT:
        StartTextFrame();
        break;
    case VMODE_CGA_COMPOSITE:
    case VMODE_TANDY2:
    case VMODE_TANDY4:
    case VMODE_TANDY16:
        draw.line_address *= 2;
        break;
    default:
        break;
    }
}

// The line count at which the split screen starts. The line compare counts
// the CRTC's own lines, so it is halved with double height; blank lines at
// the top come off it, down to 0 (the split then applies from the first line).
uint64_t SplitLine()
{
    const VgaDrawState& draw = vga_state.draw;
    if (!MACHINE_IsEgaOrVga())
        return 65536;
    const uint64_t compare = vga_state.config.line_compare;
    uint64_t split = (compare + 1) / std::max<uint64_t>(draw.split_divisor, 1);
    if (machine_kind == MACHINE_VGA && svga_chip == CARD_S3 && compare == 0)
        split = 0;
    split = split > draw.top_blank_lines ? split - draw.top_blank_lines : 0;
    if (machine_kind == MACHINE_EGA)
        split = draw.height_doubled ? 2 * split + 1 : split + 1;
    return split;
}

} // namespace

void VGA_VerticalTimer(uintptr_t /*value*/)
{
    VgaDrawState& draw = vga_state.draw;
    draw.frame_start_ms = PIC_Now();
    PIC_ScheduleEvent(
        VGA_VerticalTimer, float(std::max(draw.frame_period_ms, MIN_FRAME_PERIOD_MS)));

    // Every delay counts from this event's due time.
    switch (machine_kind) {
    case MACHINE_HERCULES:
    case MACHINE_CGA:
        VGA_CaptureStartAddress(0);
        break;
    case MACHINE_TANDY:
    case MACHINE_PCJR:
        PIC_ScheduleEvent(VGA_TandyRetraceIrq, float(draw.vretrace_start_ms), 1);
        PIC_ScheduleEvent(VGA_TandyRetraceIrq, float(draw.vretrace_end_ms), 0);
        VGA_CaptureStartAddress(0);
        break;
    case MACHINE_EGA:
        PIC_ScheduleEvent(VGA_CaptureStartAddress, float(draw.vretrace_end_ms));
        PIC_ScheduleEvent(
            VGA_RetraceInterruptEvent, float(draw.display_end_ms + RETRACE_IRQ_DELAY_MS));
        break;
    case MACHINE_VGA:
        PIC_ScheduleEvent(VGA_CaptureStartAddress, float(draw.vretrace_start_ms));
        PIC_ScheduleEvent(VGA_CapturePanning, float(draw.vretrace_end_ms));
        PIC_ScheduleEvent(
            VGA_RetraceInterruptEvent, float(draw.display_end_ms + RETRACE_IRQ_DELAY_MS));
        break;
    default:
        UTIL_FatalError("This new machine needs implementation in VGA_VerticalTimer too.");
    }

    // A skipped frame still has its retrace and its latches.
    if (vga_state.drawing_suspended || !RENDER_BeginFrame())
        return;

    draw.row_scanline = MACHINE_IsEgaOrVga() ? vga_state.config.hlines_skip : 0;
    draw.source_base = vga_display_source.base;
    draw.source_mask = vga_display_source.mask;
    draw.byte_pan_scale = 0;
    draw.line_address = vga_state.config.real_start;
    draw.split_at_line = SplitLine();
    StartAddress();
    if (draw.split_at_line == 0)
        VGA_ApplySplitScreen();

    double top_delay = 0;
    if (draw.top_blank_lines) {
        top_delay = double(draw.top_blank_lines) * draw.line_period_ms;
        draw.line_address += (draw.top_blank_lines / std::max<uint64_t>(draw.scanlines_per_row, 1))
            * draw.row_stride;
    }

    switch (vga_state.draw_kind) {
    case DRAW_BATCHED:
        if (draw.batches_left) { // the last frame did not finish
            PIC_CancelEvents(VGA_LineBatchEvent);
            RENDER_EndFrame(true);
        }
        draw.batches_left = draw.batch_count;
        draw.lines_drawn = 0;
        PIC_ScheduleEvent(
            VGA_LineBatchEvent, float(draw.batch_delay_ms + top_delay), draw.lines_per_batch);
        break;
    default: {
        const PicEventFn line_event
            = vga_state.draw_kind == DRAW_PER_LINE_EGA ? VGA_OneEgaLineEvent : VGA_OneLineEvent;
        if (draw.lines_drawn < draw.lines_per_frame) {
            PIC_CancelEvents(line_event);
            RENDER_EndFrame(true);
        }
        draw.lines_drawn = 0;
        PIC_ScheduleEvent(line_event, float(top_delay + draw.line_period_ms * FIRST_LINE_OFFSET));
        break;
    }
    }
}

void VGA_CaptureStartAddress(uintptr_t /*value*/)
{
    vga_state.config.real_start = vga_state.config.display_start & (vga_state.vmem.memory_wrap - 1);
    vga_state.draw.byte_pan = vga_state.config.bytes_skip;
}

void VGA_CapturePanning(uintptr_t /*value*/)
{
    vga_state.draw.pixel_pan = vga_state.config.pel_panning;
}

void VGA_RetraceInterruptEvent(uintptr_t /*value*/)
{
    if (vga_state.vretrace_irq_pending)
        return;
    // CRTC 11h bit 5 clear enables the interrupt, bit 4 set lets it be raised.
    if ((vga_state.crtc.vertical_retrace_end & 0x30) != 0x10)
        return;
    vga_state.vretrace_irq_pending = 1;
    if (machine_kind == MACHINE_EGA)
        PIC_RaiseIrq(EGA_RETRACE_IRQ);
}

void VGA_TandyRetraceIrq(uintptr_t raise)
{
    if (raise)
        PIC_RaiseIrq(TANDY_RETRACE_IRQ);
    else
        PIC_LowerIrq(TANDY_RETRACE_IRQ);
}

void VGA_StopDrawing()
{
    PIC_CancelEvents(VGA_LineBatchEvent);
    PIC_CancelEvents(VGA_OneLineEvent);
    PIC_CancelEvents(VGA_OneEgaLineEvent);
    vga_state.draw.batches_left = 0;
    vga_state.draw.lines_drawn = ~uint64_t(0);
    if (!vga_state.drawing_suspended)
        RENDER_EndFrame(true);
}

void VGA_SetDrawingSuspended(bool suspended)
{
    if (bool(vga_state.drawing_suspended) == suspended)
        return;
    if (suspended) {
        VGA_StopDrawing();
        vga_state.drawing_suspended = 1;
        return;
    }
    vga_state.drawing_suspended = 0;
    vga_state.draw.width = 0; // defines the source again
    VGA_ConfigureDisplay(0);
}

// Blinking takes attribute bit 7 away from the background: backgrounds 8-15
// show as 0-7 (IBM VGA Technical Reference, attribute mode control bit 3).
void VGA_SetBlinking(uint32_t enabled)
{
    if (enabled) {
        vga_state.attr.mode_control |= 0x08;
        vga_state.cga.cga_mode_control |= 0x20;
        vga_state.blink_enabled = 1;
    } else {
        vga_state.attr.mode_control &= ~0x08;
        vga_state.cga.cga_mode_control &= ~0x20;
        vga_state.blink_enabled = 0;
    }
    for (uint32_t i = 8; i < 16; ++i)
        vga_text_bg_table[i] = vga_expand_table[enabled ? i - 8 : i];
}
