// The attribute controller (IBM VGA Technical Reference, Attribute Controller
// Registers). One port takes index and data in turn, following a flip-flop
// that every read of input status 1 puts back to "index". Bit 5 of an index
// write is the palette address source: while it is clear the CPU owns the
// palette registers and the screen is blank; only then are palette writes
// taken. Changes that affect the colour mapping re-apply all 16 palette
// registers through the DAC.
#include "video/vga_attr.h"

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "video/svga_hooks.h"
#include "video/vga_dac.h"
#include "video/vga_frames.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

constexpr uint32_t INDEX_DATA_PORT = 0x3C0;
constexpr uint32_t DATA_READ_PORT = 0x3C1;

void ReapplyPalette()
{
    for (uint32_t i = 0; i < 16; ++i)
        VGA_AttrWritePaletteRegister(i, vga_state.attr.palette[i]);
}

// Nine-dot characters (mode control bit 2) shift the panning of text by one.
uint8_t TextPanning(uint8_t panning, uint8_t mode_control)
{
    if (panning > 7)
        return 0;
    return panning + ((mode_control & 0x04) ? 1 : 0);
}

void WriteModeControl(uint8_t value)
{
    VgaAttributeController& attr = vga_state.attr;
    if (machine_kind != MACHINE_VGA)
        value &= 0x1F; // the EGA has no bits 5-7
    const uint8_t changed = attr.mode_control ^ value;
    attr.mode_control = value;
    if (changed & 0x80) // palette bits 4-5 from the colour select
        ReapplyPalette();
    if (changed & 0x08)
        VGA_SetBlinking(value & 0x08);
    if (changed & 0x41) // graphics, 8-bit colour
        VGA_DetectModeType();
    if ((changed & 0x04) && vga_state.mode == VMODE_TEXT)
        vga_state.config.pel_panning = TextPanning(attr.horizontal_pel_panning, value);
}

void WritePelPanning(uint8_t value)
{
    VgaAttributeController& attr = vga_state.attr;
    attr.horizontal_pel_panning = value & 0x0F;
    uint8_t panning;
    switch (vga_state.mode) {
    case VMODE_VGA:
    case VMODE_LIN8:
        panning = (value >> 1) & 3;
        break; // pixels of 2 dots
    case VMODE_TEXT:
        panning = TextPanning(value, attr.mode_control);
        break;
    default:
        panning = value & 7;
        break;
    }
    vga_state.config.pel_panning = panning;
    if (machine_kind == MACHINE_EGA)
        vga_state.draw.pixel_pan = panning; // the EGA pans at once, not at the frame start
}

} // namespace

void VGA_AttrWrite(uint32_t /*port*/, uint32_t value, uint32_t width)
{
    VgaAttributeController& attr = vga_state.attr;
    const uint8_t v = uint8_t(value);
    if (attr.flip_flop == 0) {
        attr.flip_flop = 1;
        attr.index = v & 0x1F;
        if (v & 0x20)
            attr.disabled &= ~VGA_ATTR_CPU_OWNS_PALETTE;
        else
            attr.disabled |= VGA_ATTR_CPU_OWNS_PALETTE;
        return;
    }
    attr.flip_flop = 0;
    const uint32_t index = attr.index;
    if (index < 0x10) {
        if (attr.disabled & VGA_ATTR_CPU_OWNS_PALETTE)
            VGA_AttrWritePaletteRegister(index, v);
        return;
    }
    switch (index) {
    case 0x10:
        WriteModeControl(v);
        break;
    case 0x11:
        attr.overscan_color = v;
        break;
    case 0x12: {
        const uint8_t changed = attr.color_plane_enable ^ v;
        attr.color_plane_enable = v;
        if (changed & 0x0F)
            ReapplyPalette();
        break;
    }
    case 0x13:
        WritePelPanning(v);
        break;
    case 0x14:
        if (machine_kind != MACHINE_VGA) {
            attr.color_select = 0; // the EGA has no colour select
        } else if (v != attr.color_select) {
            attr.color_select = v;
            ReapplyPalette();
        }
        break;
    default:
        if (svga_chip_hooks.write_attr_ext)
            svga_chip_hooks.write_attr_ext(index, value, width);
        break;
    }
}

// The index with bit 5 as the palette address source was last written.
uint64_t VGA_AttrReadIndex(uint32_t /*port*/, uint32_t /*width*/)
{
    const VgaAttributeController& attr = vga_state.attr;
    return (attr.index & 0x1F) | ((attr.disabled & VGA_ATTR_CPU_OWNS_PALETTE) ? 0 : 0x20);
}

uint64_t VGA_AttrReadData(uint32_t /*port*/, uint32_t width)
{
    const VgaAttributeController& attr = vga_state.attr;
    const uint32_t index = attr.index;
    if (index < 0x10)
        return attr.palette[index];
    switch (index) {
    case 0x10:
        return attr.mode_control;
    case 0x11:
        return attr.overscan_color;
    case 0x12:
        return attr.color_plane_enable;
    case 0x13:
        return attr.horizontal_pel_panning;
    case 0x14:
        return attr.color_select;
    default:
        return svga_chip_hooks.read_attr_ext ? svga_chip_hooks.read_attr_ext(index, width) : 0;
    }
}

void VGA_AttrSetup()
{
    if (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA)
        return;
    IO_AttachWriter(INDEX_DATA_PORT, VGA_AttrWrite, IO_WIDTH_BYTE, 1);
    if (machine_kind == MACHINE_VGA) {
        IO_AttachReader(INDEX_DATA_PORT, VGA_AttrReadIndex, IO_WIDTH_BYTE, 1);
        IO_AttachReader(DATA_READ_PORT, VGA_AttrReadData, IO_WIDTH_BYTE, 1);
    }
}
