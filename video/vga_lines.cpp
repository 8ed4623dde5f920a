// The line events of a frame. Rows advance by the row stride after the last
// scan line of each character row; at the line compare the rows start again
// from address 0 (the split screen), with the pixel panning kept or, when the
// attribute controller's pixel panning compatibility bit is set, cleared
// (IBM VGA Technical Reference, CRTC 18h and attribute 10h bit 5). While the
// screen is off the per-line adapters draw blank lines; the batched ones
// (Hercules, SVGA) go on drawing the picture.
#include <algorithm>
#include <cstring>

#include "machine/machine_startup.h"
#include "machine/pic_events.h"
#include "render/render.h"
#include "video/vga_drawers.h"
#include "video/vga_frames.h"
#include "video/vga_state.h"

namespace {

uint8_t blank_index = 0;

void AdvanceLine()
{
    VgaDrawState& draw = vga_state.draw;
    // A preset row scan beyond the row height also ends the row.
    if (++draw.row_scanline >= draw.scanlines_per_row) {
        draw.line_address += draw.row_stride;
        draw.row_scanline = 0;
    }
    if (++draw.lines_drawn == draw.split_at_line)
        VGA_ApplySplitScreen();
}

// The colour of a blank line: the CGA's overscan colour, the Tandy's and
// PCjr's border, the EGA's index 0, and on the VGA the lowest index that
// shows black.
uint8_t BlankIndex()
{
    const CgaFamilyRegs& cga = vga_state.cga;
    switch (machine_kind) {
    case MACHINE_CGA:
        return vga_state.attr.overscan_color;
    case MACHINE_TANDY:
        if (cga.mode_control_2 & 0x04)
            return cga.border_color;
        return vga_state.mode == VMODE_TANDY4 ? vga_state.attr.palette[0] : 0;
    case MACHINE_PCJR:
        return cga.border_color;
    case MACHINE_VGA: {
        const uint16_t* colors = vga_state.dac.colors16;
        if (colors[blank_index] != 0) {
            const uint16_t* black = std::find(colors, colors + 256, 0);
            if (black != colors + 256)
                blank_index = uint8_t(black - colors);
        }
        return blank_index;
    }
    default:
        return 0;
    }
}

const uint8_t* BlankLine()
{
    const uint8_t index = BlankIndex();
    if (vga_state.draw.bits_per_pixel == 16)
        std::fill_n(reinterpret_cast<uint16_t*>(vga_line_buffer), VGA_LINE_BUFFER_SIZE / 2,
            vga_state.dac.colors16[index]);
    else
        std::memset(vga_line_buffer, index, VGA_LINE_BUFFER_SIZE);
    return vga_line_buffer;
}

void NextLineOrEnd(PicEventFn line_event)
{
    const VgaDrawState& draw = vga_state.draw;
    if (draw.lines_drawn < draw.lines_per_frame)
        PIC_ScheduleEvent(line_event, float(draw.line_period_ms));
    else
        RENDER_EndFrame(false);
}

} // namespace

void VGA_LineBatchEvent(uintptr_t lines)
{
    VgaDrawState& draw = vga_state.draw;
    for (uintptr_t i = 0; i < lines; ++i) {
        render_line_handler(vga_line_drawer(draw.line_address, draw.row_scanline));
        AdvanceLine();
    }
    if (--draw.batches_left == 0) {
        RENDER_EndFrame(false);
        return;
    }
    const uint64_t next
        = draw.batches_left == 1 ? draw.lines_per_frame - draw.lines_drawn : draw.lines_per_batch;
    PIC_ScheduleEvent(VGA_LineBatchEvent, float(draw.batch_delay_ms), next);
}

void VGA_OneLineEvent(uintptr_t /*value*/)
{
    const VgaDrawState& draw = vga_state.draw;
    if (!vga_state.attr.disabled)
        render_line_handler(vga_line_drawer(draw.line_address, draw.row_scanline));
    else
        render_line_handler(BlankLine());
    AdvanceLine();
    NextLineOrEnd(VGA_OneLineEvent);
}

// The EGA takes a pixel panning change at once (the attribute write sets it),
// so it is added to every line instead of the frame's start address.
void VGA_OneEgaLineEvent(uintptr_t /*value*/)
{
    const VgaDrawState& draw = vga_state.draw;
    if (!vga_state.attr.disabled) {
        const uint64_t pan = vga_state.mode == VMODE_TEXT ? 0 : draw.pixel_pan;
        render_line_handler(vga_line_drawer(draw.line_address + pan, draw.row_scanline));
    } else {
        std::memset(vga_line_buffer, 0, VGA_LINE_BUFFER_SIZE);
        render_line_handler(vga_line_buffer);
    }
    AdvanceLine();
    NextLineOrEnd(VGA_OneEgaLineEvent);
}

void VGA_ApplySplitScreen()
{
    VgaDrawState& draw = vga_state.draw;
    if (vga_state.attr.mode_control & 0x20) {
        draw.line_address = 0;
        draw.pixel_pan = 0;
    } else {
        draw.line_address = draw.byte_pan_scale * draw.byte_pan;
        if (vga_state.mode != VMODE_TEXT && machine_kind != MACHINE_EGA)
            draw.line_address += draw.pixel_pan;
    }
    draw.row_scanline = 0;
}
