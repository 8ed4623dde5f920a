// Miscellaneous output (3C2h write, 3CCh read on the VGA), feature control
// (3CAh read) and the input status registers (IBM VGA and EGA Technical
// References). Bit 0 of the miscellaneous output moves the CRTC and input
// status 1 between the monochrome (3Bxh) and colour (3Dxh) ranges; the EGA
// decodes its CRTC at four index/data pairs of the range.
//
// Not emulated: the feature connector (3CAh reads 0, feature control writes
// are ignored) and the VGA's monitor-sense comparator (input status 0 reads a
// fixed 70h plus the retrace interrupt bit).
#include "video/vga_misc.h"

#include <cmath>

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/pic_events.h"
#include "video/vga_crtc.h"
#include "video/vga_state.h"

namespace {

constexpr uint32_t MISC_WRITE_PORT = 0x3C2;
constexpr uint32_t INPUT_STATUS0_PORT = 0x3C2;
constexpr uint32_t FEATURE_READ_PORT = 0x3CA;
constexpr uint32_t MISC_READ_PORT = 0x3CC;
constexpr uint32_t EGA_PORT_3C8 = 0x3C8;
constexpr uint32_t COLOR_BASE = 0x3D0;
constexpr uint32_t MONO_BASE = 0x3B0;
constexpr uint32_t STATUS1_OFFSET = 0x0A;

void AttachCrtcPair(uint32_t base, uint32_t other, uint32_t offset)
{
    IO_AttachWriter(base + offset, VGA_CrtcWriteIndex, IO_WIDTH_BYTE, 1);
    IO_AttachReader(base + offset, VGA_CrtcReadIndex, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(base + offset + 1, VGA_CrtcWriteData, IO_WIDTH_BYTE, 1);
    IO_AttachReader(base + offset + 1, VGA_CrtcReadData, IO_WIDTH_BYTE, 1);
    IO_DetachWriter(other + offset, IO_WIDTH_BYTE, 2);
    IO_DetachReader(other + offset, IO_WIDTH_BYTE, 2);
}

} // namespace

void VGA_WriteMiscOutput(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    // The clock select (bits 2-3) is read at the next display set-up.
    vga_state.misc_output = uint8_t(value);
    const bool color = (value & 0x01) != 0;
    const uint32_t base = color ? COLOR_BASE : MONO_BASE;
    const uint32_t other = color ? MONO_BASE : COLOR_BASE;
    if (machine_kind == MACHINE_EGA) {
        for (uint32_t offset = 0; offset < 8; offset += 2)
            AttachCrtcPair(base, other, offset);
    } else {
        AttachCrtcPair(base, other, 4);
    }
    IO_AttachReader(base + STATUS1_OFFSET, VGA_ReadInputStatus1, IO_WIDTH_BYTE, 1);
    IO_DetachReader(other + STATUS1_OFFSET, IO_WIDTH_BYTE, 1);
}

uint64_t VGA_ReadMiscOutput(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.misc_output;
}

uint64_t VGA_ReadFeatureControl(uint32_t /*port*/, uint32_t /*width*/)
{
    return 0;
}

// The EGA has no DAC; its 3C8h reads a fixed 10h.
uint64_t VGA_EgaReadPort3C8(uint32_t /*port*/, uint32_t /*width*/)
{
    return 0x10;
}

// Bit 7: a vertical retrace interrupt is pending. The EGA's bit 4 reads the
// configuration switch the clock select points at; the switches are set so
// that clock selects 0 and 3 read 1.
uint64_t VGA_ReadInputStatus0(uint32_t /*port*/, uint32_t /*width*/)
{
    uint32_t value = 0x70;
    if (machine_kind == MACHINE_EGA) {
        value = 0x0F;
        const uint32_t clock = (vga_state.misc_output >> 2) & 3;
        if (clock == 0 || clock == 3)
            value |= 0x10;
    }
    if (vga_state.vretrace_irq_pending)
        value |= 0x80;
    return value;
}

// Bit 3 vertical retrace, bit 0 display disabled (horizontal blanking or the
// vertical border), from the time into the current frame; no state is kept,
// so a polling loop sees the edges exactly where the frame timing puts them.
uint64_t VGA_ReadInputStatus1(uint32_t /*port*/, uint32_t /*width*/)
{
    vga_state.attr.flip_flop = 0;
    vga_state.cga.pcjr_flipflop = 0;
    const VgaDrawState& draw = vga_state.draw;
    const double t = PIC_Now() - draw.frame_start_ms;
    uint32_t value = 0;
    if (draw.vretrace_start_ms <= t && t <= draw.vretrace_end_ms)
        value |= 0x08;
    if (t >= draw.display_end_ms)
        return value | 0x01;
    const double u = std::fmod(t, draw.line_period_ms);
    if (draw.hblank_start_ms <= u && u <= draw.hblank_end_ms)
        value |= 0x01;
    return value;
}

void VGA_MiscSetup()
{
    if (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA)
        return;
    IO_AttachWriter(MISC_WRITE_PORT, VGA_WriteMiscOutput, IO_WIDTH_BYTE, 1);
    IO_AttachReader(INPUT_STATUS0_PORT, VGA_ReadInputStatus0, IO_WIDTH_BYTE, 1);
    if (machine_kind == MACHINE_VGA) {
        IO_AttachReader(FEATURE_READ_PORT, VGA_ReadFeatureControl, IO_WIDTH_BYTE, 1);
        IO_AttachReader(MISC_READ_PORT, VGA_ReadMiscOutput, IO_WIDTH_BYTE, 1);
    } else {
        IO_AttachReader(EGA_PORT_3C8, VGA_EgaReadPort3C8, IO_WIDTH_BYTE, 1);
    }
}
