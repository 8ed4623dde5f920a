// CRT timing registers. The 6845 (Motorola MC6845 data sheet) counts in
// characters and character rows: the vertical total is (R4 + 1) rows plus R5
// adjust lines, and its sync width is fixed at 16 lines. The EGA and VGA
// (IBM Technical References, CRT Controller Registers) store most values less
// a constant, spread the high bits over the overflow and maximum scan line
// registers, and give blanking and retrace ends only as their low bits: the
// end is the first position after the start whose low bits match. The S3's
// CR5D and CR5E add a further bit to each (S3 Trio64 data book).
#include "video/vga_timing.h"

#include "machine/machine_startup.h"
#include "video/svga_hooks.h"
#include "video/vga_state.h"

namespace {

// Character clocks of the 6845 adapters, in Hz: the Hercules dot clock of
// 16 MHz over 8 or 16 dots, the CGA's 14.318 MHz over 8 or 16.
constexpr uint64_t HERCULES_TEXT_CLOCK = 2000000;
constexpr uint64_t HERCULES_GRAPHICS_CLOCK = 1000000;
constexpr uint64_t CGA_LOW_CLOCK = 894886;
constexpr uint64_t CGA_HIGH_CLOCK = 1789772;
// Dot clocks of the EGA and VGA, by the miscellaneous output's clock select.
constexpr uint64_t EGA_CLOCK_0 = 14318180;
constexpr uint64_t EGA_CLOCK_1 = 16257000;
constexpr uint64_t VGA_CLOCK_0 = 25175000;
constexpr uint64_t VGA_CLOCK_1 = 28322000;
constexpr uint64_t SYNC_6845_LINES = 16;

uint64_t Bit(uint64_t value, uint32_t n)
{
    return (value >> n) & 1;
}

CrtTiming Timing6845()
{
    const Crtc6845Regs& r = vga_state.crtc6845;
    const uint64_t rows = uint64_t(r.max_scanline) + 1;
    CrtTiming t {};
    t.scanlines_per_row = rows;
    t.scan_doubled = false;
    t.horizontal_total = uint64_t(r.horizontal_total) + 1;
    t.horizontal_display_end = r.horizontal_displayed;
    t.horizontal_blank_start = r.horizontal_displayed;
    t.horizontal_blank_end = uint64_t(r.horizontal_total) + 1;
    t.horizontal_retrace_start = r.hsync_position;
    t.horizontal_retrace_end = uint64_t(r.hsync_position) + (r.hsync_width & 0x0F);
    t.vertical_total = (uint64_t(r.vertical_total) + 1) * rows + r.vertical_total_adjust;
    t.vertical_display_end = r.vertical_displayed * rows;
    t.vertical_blank_start = t.vertical_display_end;
    t.vertical_blank_end = t.vertical_total;
    t.vertical_retrace_start = r.vsync_position * rows;
    t.vertical_retrace_end = t.vertical_retrace_start + SYNC_6845_LINES;
    if (machine_kind == MACHINE_HERCULES)
        t.char_clock_hz = (vga_state.herc.herc_mode_control & 0x02) ? HERCULES_GRAPHICS_CLOCK
                                                                    : HERCULES_TEXT_CLOCK;
    else
        t.char_clock_hz = (vga_state.cga.cga_mode_control & 0x01) ? CGA_HIGH_CLOCK : CGA_LOW_CLOCK;
    return t;
}

uint64_t DotClock(bool vga)
{
    if (svga_chip_hooks.get_clock)
        return svga_chip_hooks.get_clock();
    const bool other = (vga_state.misc_output & 0x0C) != 0;
    if (vga)
        return other ? VGA_CLOCK_1 : VGA_CLOCK_0;
    return other ? EGA_CLOCK_1 : EGA_CLOCK_0;
}

CrtTiming TimingEgaVga()
{
    const VgaCrtc& c = vga_state.crtc;
    const bool vga = machine_kind == MACHINE_VGA;
    // The VGA's extra bits; on the EGA they read 0.
    const uint64_t h_ext = vga ? vga_state.s3.ex_hor_overflow : 0;
    const uint64_t v_ext = vga ? vga_state.s3.ex_ver_overflow : 0;
    const uint64_t ov = c.overflow;
    const uint64_t ov_vga = vga ? ov : 0;
    const uint64_t msl_vga = vga ? c.maximum_scan_line : 0;
    CrtTiming t {};

    t.horizontal_total
        = vga ? (c.horizontal_total | Bit(h_ext, 0) << 8) + 5 : uint64_t(c.horizontal_total) + 2;
    t.horizontal_display_end = (c.horizontal_display_end | Bit(h_ext, 1) << 8) + 1;
    t.horizontal_blank_start = c.start_horizontal_blanking | Bit(h_ext, 2) << 8;
    uint64_t blank_end_bits = c.end_horizontal_blanking & 0x1F;
    if (vga)
        blank_end_bits |= Bit(c.end_horizontal_retrace, 7) << 5;
    t.horizontal_blank_end
        = t.horizontal_blank_start + ((blank_end_bits - t.horizontal_blank_start) & 0x3F);
    t.horizontal_retrace_start = c.start_horizontal_retrace | Bit(h_ext, 4) << 8;
    const uint64_t retrace_width = (c.end_horizontal_retrace - t.horizontal_retrace_start) & 0x1F;
    t.horizontal_retrace_end = t.horizontal_retrace_start + (retrace_width ? retrace_width : 32);

    t.vertical_total
        = (c.vertical_total | Bit(ov, 0) << 8 | Bit(ov_vga, 5) << 9 | Bit(v_ext, 0) << 10) + 2;
    t.vertical_display_end
        = (c.vertical_display_end | Bit(ov, 1) << 8 | Bit(ov_vga, 6) << 9 | Bit(v_ext, 1) << 10)
        + 1;
    const uint64_t blank_start
        = c.start_vertical_blanking | Bit(ov, 3) << 8 | Bit(msl_vga, 5) << 9 | Bit(v_ext, 2) << 10;
    const uint64_t blank_end_reg = c.end_vertical_blanking & (vga ? 0x7F : 0x1F);
    t.vertical_retrace_start
        = c.vertical_retrace_start | Bit(ov, 2) << 8 | Bit(ov_vga, 7) << 9 | Bit(v_ext, 4) << 10;
    const uint64_t v_retrace_width = (c.vertical_retrace_end - t.vertical_retrace_start) & 0x0F;
    t.vertical_retrace_end = t.vertical_retrace_start + (v_retrace_width ? v_retrace_width : 16);

    // The blanking starts after the line the register names and ends after
    // the next line whose low 7 bits match the end register.
    if (blank_start != 0) {
        t.vertical_blank_start = blank_start + 1;
        const uint64_t length = (blank_end_reg - t.vertical_blank_start) & 0x7F;
        t.vertical_blank_end = length ? t.vertical_blank_start + length : blank_start + 129;
    } else {
        t.vertical_blank_start = 0;
        t.vertical_blank_end = blank_end_reg;
    }
    t.vertical_blank_end += 1;

    const uint64_t clocking = vga_state.seq.clocking_mode;
    const uint64_t dots = DotClock(vga);
    t.char_clock_hz = (clocking & 0x01) ? dots / 8 : dots / 9;
    if (t.char_clock_hz == 0)
        t.char_clock_hz = 1;
    if (clocking & 0x08) // the dot clock is halved: every character takes twice as long
        t.horizontal_total *= 2;

    t.scanlines_per_row = (c.maximum_scan_line & 0x1F) + 1;
    const bool double_scan = c.maximum_scan_line & 0x80;
    if (!vga) {
        // The EGA's 200-line modes show every line twice on a 350-line monitor.
        t.scan_doubled = t.vertical_total == 262;
    } else if (svga_chip == CARD_VGA_ONLY
        && (vga_state.mode == VMODE_EGA || vga_state.mode == VMODE_VGA)) {
        // The plain VGA draws its graphics lines as the CRTC counts them.
        t.scan_doubled = false;
        if (double_scan)
            t.scanlines_per_row *= 2;
    } else {
        t.scan_doubled = double_scan;
    }
    return t;
}

} // namespace

CrtTiming VGA_ReadCrtTiming()
{
    if (MACHINE_IsEgaOrVga())
        return TimingEgaVga();
    return Timing6845();
}
