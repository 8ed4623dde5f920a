// The 6845 CRTC of the Hercules, CGA, Tandy and PCjr adapters (Motorola MC6845
// data sheet; IBM CGA and Hercules technical references), the Hercules status
// port and the light pen latch. The index and data ports repeat at every even
// and odd port of 3B0h-3B7h (Hercules) or 3D0h-3D7h. Registers that shape the
// frame (R0, R1, R4-R6, R9) defer a display re-setup when they change; the
// start and cursor addresses go straight into the adapter's derived values.
#include "video/prevga_6845.h"

#include <cmath>

#include "machine/machine_startup.h"
#include "machine/pic_events.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

constexpr uint8_t LAST_REGISTER = 17;
constexpr uint8_t DEFAULT_VSYNC_WIDTH = 16;

// Stores a frame-shaping register, asking for a re-setup first when it changes.
void StoreShaping(uint8_t& field, uint8_t value)
{
    if (field != value)
        VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
    field = value;
}

// Time into the current frame; 0 before the first frame is timed.
double TimeInFrame()
{
    const double t = PIC_Now() - vga_state.draw.frame_start_ms;
    return (t > 0.0 && std::isfinite(t)) ? t : 0.0;
}

} // namespace

void VGA_6845WriteIndex(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    vga_state.crtc6845.index = uint8_t(value);
}

uint64_t VGA_6845ReadIndex(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.crtc6845.index;
}

void VGA_6845WriteData(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    Crtc6845Regs& r = vga_state.crtc6845;
    VgaConfig& config = vga_state.config;
    const uint8_t v = uint8_t(value);
    switch (r.index) {
    case 0x00:
        StoreShaping(r.horizontal_total, v);
        break;
    case 0x01:
        StoreShaping(r.horizontal_displayed, v);
        break;
    case 0x02:
        r.hsync_position = v;
        break;
    case 0x03:
        r.hsync_width = v & 0x0F;
        // Only the Tandy's 6845 variant programs the vertical sync width.
        r.vsync_width = (machine_kind == MACHINE_TANDY) ? uint8_t(v >> 4) : DEFAULT_VSYNC_WIDTH;
        break;
    case 0x04:
        StoreShaping(r.vertical_total, v);
        break;
    case 0x05:
        StoreShaping(r.vertical_total_adjust, v);
        break;
    case 0x06:
        StoreShaping(r.vertical_displayed, v);
        break;
    case 0x07:
        r.vsync_position = v;
        break;
    case 0x09:
        StoreShaping(r.max_scanline, v & 0x1F);
        break;
    case 0x0A:
        r.cursor_start = v & 0x3F;
        vga_state.text_cursor.first_line = v & 0x1F;
        // Bits 5-6 = 01b turn the cursor off (MC6845 cursor start register).
        vga_state.text_cursor.visible = ((v >> 5) & 3) != 1;
        break;
    case 0x0B:
        r.cursor_end = v & 0x1F;
        vga_state.text_cursor.last_line = v & 0x1F;
        break;
    case 0x0C:
        config.display_start = (config.display_start & 0x00FF) | (uint64_t(v & 0x3F) << 8);
        break;
    case 0x0D:
        config.display_start = (config.display_start & 0xFF00) | v;
        break;
    case 0x0E:
        config.cursor_address = (config.cursor_address & 0x00FF) | (uint64_t(v) << 8);
        break;
    case 0x0F:
        config.cursor_address = (config.cursor_address & 0xFF00) | v;
        break;
    case 0x10:
        r.light_pen = uint16_t((r.light_pen & 0x00FF) | ((v & 0x3F) << 8));
        break;
    case 0x11:
        r.light_pen = uint16_t((r.light_pen & 0xFF00) | v);
        break;
    default:
        break; // R8 and above R17 do not exist
    }
}

uint64_t VGA_6845ReadData(uint32_t /*port*/, uint32_t /*width*/)
{
    const Crtc6845Regs& r = vga_state.crtc6845;
    const VgaConfig& config = vga_state.config;
    switch (r.index) {
    case 0x00:
        return r.horizontal_total;
    case 0x01:
        return r.horizontal_displayed;
    case 0x02:
        return r.hsync_position;
    case 0x03:
        return (machine_kind == MACHINE_TANDY) ? uint8_t(r.vsync_width << 4 | r.hsync_width)
                                               : r.hsync_width;
    case 0x04:
        return r.vertical_total;
    case 0x05:
        return r.vertical_total_adjust;
    case 0x06:
        return r.vertical_displayed;
    case 0x07:
        return r.vsync_position;
    case 0x09:
        return r.max_scanline;
    case 0x0A:
        return r.cursor_start;
    case 0x0B:
        return r.cursor_end;
    case 0x0C:
        return uint8_t(config.display_start >> 8);
    case 0x0D:
        return uint8_t(config.display_start);
    case 0x0E:
        return uint8_t(config.cursor_address >> 8);
    case 0x0F:
        return uint8_t(config.cursor_address);
    case 0x10:
        return uint8_t(r.light_pen >> 8);
    case 0x11:
        return uint8_t(r.light_pen);
    default:
        return 0xFF;
    }
}

// Port 3BAh. Bit 7 is low during vertical retrace, bit 0 high during
// horizontal retrace; bit 3 (video) and the others read as the card drives them.
uint64_t VGA_HerculesReadStatus(uint32_t /*port*/, uint32_t /*width*/)
{
    const VgaDrawState& draw = vga_state.draw;
    const double t = TimeInFrame();
    const double x = (draw.line_period_ms > 0.0) ? std::fmod(t, draw.line_period_ms) : 0.0;
    const bool vretrace = draw.vretrace_start_ms <= t && t <= draw.vretrace_end_ms;
    const bool hretrace = draw.hretrace_start_ms <= x && x <= draw.hretrace_end_ms;
    if (vretrace)
        return hretrace ? 0x73 : 0x72;
    return hretrace ? 0xF3 : 0xFA;
}

// 3DBh clears the latch; 3DCh latches the beam position as a character
// address: half the rows of the frame's scan lines, plus the part of the
// current line's display time already drawn. A display time of 0 (R1 = 0)
// gives no horizontal part.
void VGA_LightPenWrite(uint32_t port, uint32_t /*value*/, uint32_t /*width*/)
{
    Crtc6845Regs& r = vga_state.crtc6845;
    if (port == 0x3DB) {
        r.light_pen_latched = 0;
        return;
    }
    if (r.light_pen_latched)
        return;
    r.light_pen_latched = 1;
    const VgaDrawState& draw = vga_state.draw;
    const double t = TimeInFrame();
    uint64_t line = 0;
    double x = 0.0;
    if (draw.line_period_ms > 0.0) {
        line = uint64_t(t / draw.line_period_ms);
        x = std::fmod(t, draw.line_period_ms);
    }
    const uint64_t h = draw.row_stride / 2;
    uint64_t across = 0;
    if (draw.hdisplay_end_ms > 0.0) {
        const double part = double(h) * (x / draw.hdisplay_end_ms);
        across = (part > 0.0 && part < 65536.0) ? uint64_t(part) : 0;
    }
    r.light_pen = uint16_t((line / 2) * h + across);
}
