// The graphics controller's nine registers (IBM VGA Technical Reference,
// Graphics Controller Registers). Each write keeps the matching VgaConfig
// field or four-plane mask current, so the planar memory handlers only look
// values up; the mode and miscellaneous registers also decide the drawing
// mode and where video memory appears in the A0000h-BFFFFh window.
#include "video/vga_gfx.h"

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "video/svga_hooks.h"
#include "video/vga_memory.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"

namespace {

constexpr uint32_t INDEX_PORT = 0x3CE;
constexpr uint32_t DATA_PORT = 0x3CF;
constexpr uint32_t LAST_STANDARD_INDEX = 0x08;

constexpr uint8_t VgaGraphicsController::*GFX_REGISTERS[LAST_STANDARD_INDEX + 1] = {
    &VgaGraphicsController::set_reset,
    &VgaGraphicsController::enable_set_reset,
    &VgaGraphicsController::color_compare,
    &VgaGraphicsController::data_rotate,
    &VgaGraphicsController::read_map_select,
    &VgaGraphicsController::mode,
    &VgaGraphicsController::miscellaneous,
    &VgaGraphicsController::color_dont_care,
    &VgaGraphicsController::bit_mask,
};

void UpdateSetReset()
{
    VgaConfig& config = vga_state.config;
    config.full_enable_and_set_reset = config.full_set_reset & config.full_enable_set_reset;
}

} // namespace

void VGA_GfxWriteIndex(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    vga_state.gfx.index = uint8_t(value & 0x0F);
}

uint64_t VGA_GfxReadIndex(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.gfx.index;
}

void VGA_GfxWriteData(uint32_t /*port*/, uint32_t value, uint32_t width)
{
    VgaGraphicsController& gfx = vga_state.gfx;
    VgaConfig& config = vga_state.config;
    const uint8_t v = uint8_t(value);
    switch (gfx.index) {
    case 0x00:
        gfx.set_reset = v & 0x0F;
        config.full_set_reset = vga_fill_table[v & 0x0F];
        UpdateSetReset();
        break;
    case 0x01:
        gfx.enable_set_reset = v & 0x0F;
        config.full_enable_set_reset = vga_fill_table[v & 0x0F];
        config.full_not_enable_set_reset = ~config.full_enable_set_reset;
        UpdateSetReset();
        break;
    case 0x02:
        gfx.color_compare = v & 0x0F;
        config.color_compare = v & 0x0F;
        break;
    case 0x03:
        gfx.data_rotate = v;
        config.data_rotate = v & 7;
        config.raster_op = (v >> 3) & 3;
        break;
    case 0x04:
        gfx.read_map_select = v & 3;
        config.read_map_select = v & 3;
        break;
    case 0x05: {
        // Bits 5-6 select the shift of the CGA-compatible and 256-colour modes.
        const uint8_t changed = gfx.mode ^ v;
        gfx.mode = v;
        if (changed & 0xF0)
            VGA_DetectModeType();
        config.write_mode = v & 3;
        config.read_mode = (v >> 3) & 1;
        break;
    }
    case 0x06: {
        // Bits 2-3 place video memory in the window; memory at B8000h alone
        // means the CGA's 2-colour graphics.
        const uint8_t changed = gfx.miscellaneous ^ v;
        gfx.miscellaneous = v;
        if (changed & 0x0C)
            VGA_DetectModeType();
        VGA_MapVideoMemory();
        break;
    }
    case 0x07:
        gfx.color_dont_care = v & 0x0F;
        config.color_dont_care = v & 0x0F;
        break;
    case 0x08:
        gfx.bit_mask = v;
        config.full_bit_mask = vga_expand_table[v];
        break;
    default:
        if (svga_chip_hooks.write_gfx_ext)
            svga_chip_hooks.write_gfx_ext(gfx.index, value, width);
        break;
    }
}

uint64_t VGA_GfxReadData(uint32_t /*port*/, uint32_t width)
{
    const uint32_t index = vga_state.gfx.index;
    if (index <= LAST_STANDARD_INDEX)
        return vga_state.gfx.*GFX_REGISTERS[index];
    return svga_chip_hooks.read_gfx_ext ? svga_chip_hooks.read_gfx_ext(index, width) : 0;
}

void VGA_GfxSetup()
{
    if (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA)
        return;
    IO_AttachWriter(INDEX_PORT, VGA_GfxWriteIndex, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(DATA_PORT, VGA_GfxWriteData, IO_WIDTH_BYTE, 1);
    if (machine_kind == MACHINE_VGA) {
        IO_AttachReader(INDEX_PORT, VGA_GfxReadIndex, IO_WIDTH_BYTE, 1);
        IO_AttachReader(DATA_PORT, VGA_GfxReadData, IO_WIDTH_BYTE, 1);
    }
}
