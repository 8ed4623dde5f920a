// Mode, colour select, video array and page registers of the CGA, Tandy 1000
// and PCjr (IBM CGA and PCjr Technical References, Tandy 1000 Technical
// Reference). The CGA has its mode control and colour select at 3D8h/3D9h; the
// Tandy adds the video array (index 3DAh, data 3DEh) and the page register at
// 3DFh; the PCjr reaches its array through 3DAh alone, an index and a data
// write in turn, and keeps its mode control in array register 0. The Tandy
// and PCjr show guest RAM in 16 KB pages, graphics rows banked by 8 KB.
#include "video/prevga_cga.h"

#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/prevga.h"
#include "video/vga_frames.h"
#include "video/vga_memory.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"

namespace {

constexpr uint32_t PAGE_BYTES = 0x4000;
constexpr uint32_t PCJR_VISIBLE = 0x8000;
constexpr uint8_t BANK_SHIFT_8K = 13;
constexpr uint64_t BANK_ADDRESS_MASK = 0x1FFF;

void SetVideoEnabled(uint8_t mode_control)
{
    uint8_t& disabled = vga_state.attr.disabled;
    disabled = uint8_t((disabled & ~0x01) | ((mode_control & 0x08) ? 0 : 0x01));
}

// A 16 KB page of guest RAM for the PCjr's pointers; video memory when RAM does
// not hold the whole 32 KB a drawer or the processor window may reach.
uint8_t* PcjrRamPage(uint32_t address)
{
    uint8_t* host = MEM_HostRange(address, PCJR_VISIBLE);
    return host ? host : vga_state.vmem.video_memory;
}

// Switches between the 4- and 16-colour types at once where the Tandy and
// PCjr programs flip them mid-frame.
void SwitchMode(VgaModeType type, bool immediately)
{
    if (immediately)
        VGA_ApplyModeTypeImmediately(type);
    else
        VGA_ChangeModeType(type);
}

void TandyUpdatePalette()
{
    const CgaFamilyRegs& cga = vga_state.cga;
    const uint8_t* p = vga_state.attr.palette;
    const uint8_t cs = cga.cga_color_select;
    const uint8_t mc = cga.cga_mode_control;
    if (machine_kind == MACHINE_TANDY) {
        if (vga_state.mode == VMODE_TANDY2) {
            VGA_SetCga2Table(p[0], p[cs & 0x0F]);
        } else if (vga_state.mode == VMODE_TANDY4) {
            if (cga.mode_control_2 & 0x08) {
                VGA_SetCga4Table(p[0], p[1], p[2], p[3]);
            } else {
                const uint8_t base
                    = uint8_t(((cs & 0x10) ? 8 : 0) + ((cs & 0x20) || (mc & 0x04) ? 1 : 0));
                const uint8_t m = (mc & 0x04) ? 0x0E : 0x0F;
                const uint8_t pm = cga.palette_mask;
                VGA_SetCga4Table(p[cs & 0x0F], p[(base | 2) & pm & 0x0F],
                    p[((base & m) | 4) & pm & 0x0F], p[(base | 6) & pm & 0x0F]);
            }
        }
        return;
    }
    if (vga_state.mode == VMODE_TANDY2)
        VGA_SetCga2Table(p[0], p[1]);
    else if (vga_state.mode == VMODE_TANDY4)
        VGA_SetCga4Table(p[0], p[1], p[2], p[3]);
}

void TandyDetermineMode()
{
    const CgaFamilyRegs& cga = vga_state.cga;
    const uint8_t mc = cga.cga_mode_control;
    const uint8_t mc2 = cga.mode_control_2;
    if (!(mc & 0x02)) {
        VGA_ChangeModeType(VMODE_TANDY_TEXT);
        return;
    }
    const VgaModeType current = vga_state.mode;
    if (mc2 & 0x10)
        SwitchMode(VMODE_TANDY16, current == VMODE_TANDY4);
    else if (mc2 & 0x08)
        VGA_ChangeModeType(VMODE_TANDY4);
    else if (mc & 0x10)
        VGA_ChangeModeType(VMODE_TANDY2);
    else
        SwitchMode(VMODE_TANDY4, current == VMODE_TANDY16);
    TandyUpdatePalette();
}

void PcjrDetermineMode()
{
    const CgaFamilyRegs& cga = vga_state.cga;
    const uint8_t mc = cga.cga_mode_control;
    if (!(mc & 0x02)) {
        VGA_ChangeModeType(VMODE_TANDY_TEXT);
        return;
    }
    const VgaModeType current = vga_state.mode;
    if (mc & 0x10)
        SwitchMode(VMODE_TANDY16, current == VMODE_TANDY4);
    else if (cga.mode_control_2 & 0x08)
        VGA_ChangeModeType(VMODE_TANDY2);
    else
        SwitchMode(VMODE_TANDY4, current == VMODE_TANDY16);
    TandyUpdatePalette();
}

void DetermineMode()
{
    if (machine_kind == MACHINE_PCJR)
        PcjrDetermineMode();
    else
        TandyDetermineMode();
}

void TandyWriteArrayRegister(uint8_t v)
{
    CgaFamilyRegs& cga = vga_state.cga;
    const uint8_t index = cga.array_index;
    switch (index) {
    case 0x00:
        if (machine_kind != MACHINE_PCJR)
            return;
        cga.cga_mode_control = v;
        VGA_SetBlinking(v & 0x20);
        PcjrDetermineMode();
        SetVideoEnabled(v);
        return;
    case 0x01:
        cga.palette_mask = v;
        TandyUpdatePalette();
        return;
    case 0x02:
        cga.border_color = v;
        return;
    case 0x03:
        cga.mode_control_2 = v;
        DetermineMode();
        return;
    case 0x05:
        cga.memory_mode = v;
        VGA_TandyUpdateRowBanking();
        VGA_MapVideoMemory();
        return;
    default:
        if (index >= 0x10 && index <= 0x1F) {
            vga_state.attr.palette[index - 0x10] = v & 0x0F;
            TandyUpdatePalette();
        }
        return; // 4, 6-0Fh and above 1Fh do not exist
    }
}

void SetPages(uint8_t v)
{
    CgaFamilyRegs& cga = vga_state.cga;
    cga.row_bank_mask = v >> 6;
    // With bit 7 (32 KB graphics) the shown pages come in even pairs.
    cga.draw_page = (v & 0x80) ? (v & 0x06) : (v & 0x07);
    cga.cpu_page = (v >> 3) & 0x07;
}

} // namespace

void VGA_TandyUpdateRowBanking()
{
    CgaFamilyRegs& cga = vga_state.cga;
    if (cga.memory_mode & 0x01)
        cga.row_bank_mask = 0;
    else if (cga.cga_mode_control & 0x02)
        cga.row_bank_mask |= 0x01;
    // Rows are banked by 8 KB whenever a bank bit is left.
    const bool banked = cga.row_bank_mask != 0;
    cga.row_bank_shift = banked ? BANK_SHIFT_8K : 0;
    cga.address_mask = banked ? BANK_ADDRESS_MASK : ~uint64_t(0);
}

void VGA_CgaWriteModeControl(uint8_t v)
{
    CgaFamilyRegs& cga = vga_state.cga;
    cga.cga_mode_control = v;
    vga_state.attr.disabled = (v & 0x08) ? 0 : 1;
    if (!(v & 0x02)) {
        VGA_ChangeModeType(VMODE_TANDY_TEXT);
    } else {
        const uint8_t composite = prevga_display.composite_mode;
        if (v & 0x10) {
            const bool burst = !(v & 0x04);
            VGA_ChangeModeType(composite == COMPOSITE_ON || (composite == COMPOSITE_AUTO && burst)
                    ? VMODE_CGA_COMPOSITE
                    : VMODE_TANDY2);
        } else {
            VGA_ChangeModeType(composite == COMPOSITE_ON ? VMODE_CGA_COMPOSITE : VMODE_TANDY4);
        }
        VGA_CgaWriteColorSelect(cga.cga_color_select);
    }
    VGA_SetBlinking(v & 0x20);
}

void VGA_CgaWriteColorSelect(uint8_t v)
{
    CgaFamilyRegs& cga = vga_state.cga;
    cga.cga_color_select = v;
    switch (vga_state.mode) {
    case VMODE_CGA_COMPOSITE:
        prevga_display.composite_color_select = v;
        VGA_UpdateCompositePalette();
        break;
    case VMODE_TANDY2:
        VGA_SetCga2Table(0, v & 0x0F);
        vga_state.attr.overscan_color = 0;
        break;
    case VMODE_TANDY4: {
        // IBM CGA: bit 5 picks cyan/magenta/white over green/red/brown, bit 4
        // brightens them; the colour burst off gives the third palette.
        const uint8_t bg = v & 0x0F;
        const uint8_t i = (v & 0x10) ? 8 : 0;
        if (cga.cga_mode_control & 0x04)
            VGA_SetCga4Table(bg, 3 + i, 4 + i, 7 + i);
        else if (v & 0x20)
            VGA_SetCga4Table(bg, 3 + i, 5 + i, 7 + i);
        else
            VGA_SetCga4Table(bg, 2 + i, 4 + i, 6 + i);
        cga.border_color = bg;
        vga_state.attr.overscan_color = bg;
        break;
    }
    default:
        break;
    }
}

void VGA_CgaWritePort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    if (port == 0x3D8)
        VGA_CgaWriteModeControl(uint8_t(value));
    else
        VGA_CgaWriteColorSelect(uint8_t(value));
}

void VGA_TandyWritePort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    CgaFamilyRegs& cga = vga_state.cga;
    const uint8_t v = uint8_t(value);
    switch (port) {
    case 0x3D8: {
        const uint8_t mc = v & 0x3F;
        if (mc == cga.cga_mode_control)
            return;
        cga.cga_mode_control = mc;
        SetVideoEnabled(mc);
        VGA_TandyUpdateRowBanking();
        VGA_SetBlinking(mc & 0x20);
        TandyDetermineMode();
        VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
        return;
    }
    case 0x3D9:
        cga.cga_color_select = v;
        TandyUpdatePalette();
        return;
    case 0x3DA:
        cga.array_index = v;
        return;
    case 0x3DE:
        TandyWriteArrayRegister(v);
        return;
    default: // 3DFh
        SetPages(v);
        VGA_TandyUpdateRowBanking();
        VGA_MapVideoMemory();
        return;
    }
}

void VGA_PcjrWritePageRegister(uint8_t v)
{
    CgaFamilyRegs& cga = vga_state.cga;
    SetPages(v);
    cga.draw_base = PcjrRamPage((uint32_t(cga.draw_page) * PAGE_BYTES) & 0x3C000);
    cga.cpu_base = PcjrRamPage((uint32_t(cga.cpu_page) * PAGE_BYTES) & 0x1C000);
    VGA_TandyUpdateRowBanking();
    VGA_MapVideoMemory();
}

void VGA_PcjrWritePort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    CgaFamilyRegs& cga = vga_state.cga;
    const uint8_t v = uint8_t(value);
    if (port == 0x3DF) {
        VGA_PcjrWritePageRegister(v);
        return;
    }
    if (cga.pcjr_flipflop == 0) {
        cga.array_index = v;
        uint8_t& disabled = vga_state.attr.disabled;
        disabled = uint8_t((disabled & ~0x02) | ((v & 0x10) ? 0x02 : 0));
    } else {
        TandyWriteArrayRegister(v);
    }
    cga.pcjr_flipflop ^= 1;
}
