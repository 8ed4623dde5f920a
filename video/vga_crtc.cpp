// The CRT controller's 25 registers (IBM VGA Technical Reference, CRT
// Controller Registers). Writes store the register, keep the derived start,
// cursor, offset and line-compare values of VgaConfig current, and ask for a
// display re-setup only when a timing value actually changed. With CRTC 11h
// bit 7 set, registers 00h-07h are protected, except that bit 4 of 07h (bit 8
// of the line compare) still gets through. Indexes above 18h belong to the
// SVGA chip.
#include "video/vga_crtc.h"

#include "machine/machine_startup.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "video/svga_hooks.h"
#include "video/vga_display.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

constexpr uint32_t LAST_STANDARD_INDEX = 0x18;
constexpr uint32_t EGA_RETRACE_IRQ = 9; // IRQ 2 of the PC, through the cascade

constexpr uint8_t VgaCrtc::*CRTC_REGISTERS[LAST_STANDARD_INDEX + 1] = {
    &VgaCrtc::horizontal_total,
    &VgaCrtc::horizontal_display_end,
    &VgaCrtc::start_horizontal_blanking,
    &VgaCrtc::end_horizontal_blanking,
    &VgaCrtc::start_horizontal_retrace,
    &VgaCrtc::end_horizontal_retrace,
    &VgaCrtc::vertical_total,
    &VgaCrtc::overflow,
    &VgaCrtc::preset_row_scan,
    &VgaCrtc::maximum_scan_line,
    &VgaCrtc::cursor_start,
    &VgaCrtc::cursor_end,
    &VgaCrtc::start_address_high,
    &VgaCrtc::start_address_low,
    &VgaCrtc::cursor_location_high,
    &VgaCrtc::cursor_location_low,
    &VgaCrtc::vertical_retrace_start,
    &VgaCrtc::vertical_retrace_end,
    &VgaCrtc::vertical_display_end,
    &VgaCrtc::offset,
    &VgaCrtc::underline_location,
    &VgaCrtc::start_vertical_blanking,
    &VgaCrtc::end_vertical_blanking,
    &VgaCrtc::mode_control,
    &VgaCrtc::line_compare,
};

bool IsVga()
{
    return machine_kind == MACHINE_VGA;
}

// Bits 8-15 or 0-7 of a 24-bit address; the bits above 23 are cleared.
uint64_t WithByte(uint64_t address, uint32_t shift, uint32_t value)
{
    return ((address & 0xFFFFFF) & ~(uint64_t(0xFF) << shift)) | (uint64_t(value & 0xFF) << shift);
}

// Stores a register whose change moves the picture's timing or geometry.
void StoreTiming(uint8_t& reg, uint8_t value, uint8_t relevant_bits = 0xFF)
{
    const uint8_t changed = reg ^ value;
    reg = value;
    if (changed & relevant_bits)
        VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
}

uint8_t AddressShift(uint8_t underline_location, uint8_t mode_control)
{
    if (underline_location & 0x20)
        return 2;                         // doubleword mode
    return (mode_control & 0x40) ? 0 : 1; // byte or word mode
}

void WriteMaximumScanLine(VgaCrtc& crtc, uint8_t value)
{
    if (IsVga())
        vga_state.config.line_compare
            = (vga_state.config.line_compare & ~uint64_t(0x200)) | (uint64_t(value & 0x40) << 3);
    if (IsVga() && svga_chip == CARD_VGA_ONLY
        && (vga_state.mode == VMODE_EGA || vga_state.mode == VMODE_VGA)) {
        // The plain VGA's planar and 256-colour modes take a new row height at
        // once; only the scan doubling changes the picture's size.
        StoreTiming(crtc.maximum_scan_line, value, 0x20);
        uint64_t lines = (value & 0x1F) + 1;
        if (value & 0x80)
            lines *= 2;
        vga_state.draw.scanlines_per_row = lines;
        return;
    }
    StoreTiming(crtc.maximum_scan_line, value, 0xBF);
}

void WriteVerticalRetraceEnd(VgaCrtc& crtc, uint8_t value)
{
    crtc.vertical_retrace_end = value;
    if (machine_kind == MACHINE_EGA || IsVga()) {
        // Bit 4 clear acknowledges the vertical retrace interrupt.
        if (!(value & 0x10)) {
            vga_state.vretrace_irq_pending = 0;
            if (machine_kind == MACHINE_EGA)
                PIC_LowerIrq(EGA_RETRACE_IRQ);
        }
        crtc.read_only = IsVga() && (value & 0x80);
    } else {
        crtc.read_only = false;
    }
}

// Programs that nudge the display end by a line or two every frame would
// otherwise rebuild the output each time: such a change postpones the rebuild.
void WriteVerticalDisplayEnd(VgaCrtc& crtc, uint8_t value)
{
    const uint8_t old = crtc.vertical_display_end;
    if (value == old)
        return;
    const uint32_t distance = value > old ? value - old : old - value;
    if (distance > 2) {
        StoreTiming(crtc.vertical_display_end, value);
        return;
    }
    PIC_CancelEvents(VGA_ConfigureDisplay);
    vga_state.setup_pending = 0;
    crtc.vertical_display_end = value;
    VGA_DeferDisplayUpdate(VGA_SETUP_NUDGE_DELAY_MS);
}

// CRTC 17h bits 0-1 clear: the CGA-compatible modes take rows from two or four
// 8 KB banks, chosen by the row scan line.
void WriteModeControl(VgaCrtc& crtc, uint8_t value)
{
    crtc.mode_control = value;
    CgaFamilyRegs& cga = vga_state.cga;
    cga.row_bank_mask = uint8_t(~value & 3);
    if (cga.row_bank_mask) {
        cga.row_bank_shift = 13;
        cga.address_mask = 0x1FFF;
    } else {
        cga.row_bank_shift = 0;
        cga.address_mask = ~uint64_t(0);
    }
    vga_state.config.address_shift = AddressShift(crtc.underline_location, value);
}

} // namespace

void VGA_CrtcWriteIndex(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    vga_state.crtc.index = uint8_t(value);
}

uint64_t VGA_CrtcReadIndex(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.crtc.index;
}

void VGA_CrtcWriteData(uint32_t /*port*/, uint32_t value, uint32_t width)
{
    VgaCrtc& crtc = vga_state.crtc;
    VgaConfig& config = vga_state.config;
    const uint8_t v = uint8_t(value);
    const uint32_t index = crtc.index;
    if (index < 0x07 && crtc.read_only) // 07h is handled below
        return;
    switch (index) {
    case 0x00:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
        crtc.*CRTC_REGISTERS[index] = v;
        break;
    case 0x01:
        StoreTiming(crtc.horizontal_display_end, v);
        break;
    case 0x06:
        StoreTiming(crtc.vertical_total, v);
        break;
    case 0x07:
        config.line_compare = (config.line_compare & ~uint64_t(0x100)) | (uint64_t(v & 0x10) << 4);
        if (!crtc.read_only)
            StoreTiming(crtc.overflow, v, 0xD6);
        break;
    case 0x08:
        crtc.preset_row_scan = v;
        config.hlines_skip = v & 0x1F;
        config.bytes_skip = IsVga() ? (v >> 5) & 3 : 0;
        break;
    case 0x09:
        WriteMaximumScanLine(crtc, v);
        break;
    case 0x0A:
        crtc.cursor_start = v;
        vga_state.text_cursor.first_line = v & 0x1F;
        vga_state.text_cursor.visible = IsVga() ? !(v & 0x20) : 1;
        break;
    case 0x0B:
        crtc.cursor_end = v;
        vga_state.text_cursor.last_line = v & 0x1F;
        vga_state.text_cursor.skew = (v >> 5) & 3;
        break;
    case 0x0C:
        crtc.start_address_high = v;
        config.display_start = WithByte(config.display_start, 8, v);
        break;
    case 0x0D:
        crtc.start_address_low = v;
        config.display_start = WithByte(config.display_start, 0, v);
        break;
    case 0x0E:
        crtc.cursor_location_high = v;
        config.cursor_address = WithByte(config.cursor_address, 8, v);
        break;
    case 0x0F:
        crtc.cursor_location_low = v;
        config.cursor_address = WithByte(config.cursor_address, 0, v);
        break;
    case 0x10:
        crtc.vertical_retrace_start = v;
        break;
    case 0x11:
        WriteVerticalRetraceEnd(crtc, v);
        break;
    case 0x12:
        WriteVerticalDisplayEnd(crtc, v);
        break;
    case 0x13:
        crtc.offset = v;
        config.scan_length = (config.scan_length & 0x300) | v;
        VGA_UpdateRowStride();
        break;
    case 0x14:
        crtc.underline_location = v;
        config.address_shift = IsVga() ? AddressShift(v, crtc.mode_control) : 1;
        break;
    case 0x15:
        StoreTiming(crtc.start_vertical_blanking, v);
        break;
    case 0x16:
        StoreTiming(crtc.end_vertical_blanking, v);
        break;
    case 0x17:
        WriteModeControl(crtc, v);
        break;
    case 0x18:
        crtc.line_compare = v;
        config.line_compare = (config.line_compare & 0x700) | v;
        break;
    default:
        if (svga_chip_hooks.write_crtc_ext)
            svga_chip_hooks.write_crtc_ext(index, value, width);
        break;
    }
}

uint64_t VGA_CrtcReadData(uint32_t /*port*/, uint32_t width)
{
    const uint32_t index = vga_state.crtc.index;
    if (index <= LAST_STANDARD_INDEX)
        return vga_state.crtc.*CRTC_REGISTERS[index];
    return svga_chip_hooks.read_crtc_ext ? svga_chip_hooks.read_crtc_ext(index, width) : 0;
}
