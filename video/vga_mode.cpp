// The drawing mode: how it is derived from the registers and assigned, and the
// deferred re-setup of the display that every change leads to.
#include "video/vga_mode.h"

#include "machine/machine_startup.h"
#include "machine/pic_events.h"
#include "video/svga_hooks.h"
#include "video/vga_dac.h"
#include "video/vga_display.h"
#include "video/vga_memory.h"
#include "video/vga_state.h"

// The mode the standard VGA registers describe (IBM VGA Technical Reference:
// attribute 10h bit 0 graphics, graphics 05h bits 5-6 shift modes, graphics
// 06h bits 2-3 memory map); `enhanced` turns the planar and 256-colour modes
// into their SVGA (banked, linear) forms.
VgaModeType VGA_ModeTypeFromRegisters(bool enhanced)
{
    if (!(vga_state.attr.mode_control & 0x01))
        return VMODE_TEXT;
    if (machine_kind == MACHINE_VGA && (vga_state.gfx.mode & 0x40))
        return enhanced ? VMODE_LIN8 : VMODE_VGA;
    if (vga_state.gfx.mode & 0x20)
        return VMODE_CGA4;
    if ((vga_state.gfx.miscellaneous & 0x0C) == 0x0C)
        return VMODE_CGA2;
    return enhanced ? VMODE_LIN4 : VMODE_EGA;
}

void VGA_ScheduleDrawSetup(uint32_t delay)
{
    vga_state.setup_pending = 1;
    if (vga_state.mode == VMODE_NONE)
        PIC_ScheduleEvent(VGA_ConfigureDisplay, VGA_SETUP_FIRST_MODE_DELAY_MS, 0);
    else if (delay == 0)
        VGA_ConfigureDisplay(0);
    else
        PIC_ScheduleEvent(VGA_ConfigureDisplay, float(delay), 0);
}

void VGA_DeferDisplayUpdate(uint32_t delay)
{
    if (!vga_state.setup_pending)
        VGA_ScheduleDrawSetup(delay);
}

void VGA_AssignModeType(VgaModeType type)
{
    vga_state.mode = type;
    VGA_DacRefreshAllOutputs();
    VGA_MapVideoMemory();
    if (!vga_state.setup_pending)
        VGA_ScheduleDrawSetup(VGA_SETUP_DELAY_MS);
}

void VGA_ChangeModeType(VgaModeType type)
{
    if (type != vga_state.mode)
        VGA_AssignModeType(type);
}

void VGA_ApplyModeTypeImmediately(VgaModeType type)
{
    if (type == vga_state.mode)
        return;
    vga_state.mode = type;
    VGA_DacRefreshAllOutputs();
    VGA_MapVideoMemory();
    if (!vga_state.setup_pending)
        VGA_ScheduleDrawSetup(0);
}

void VGA_DetectModeType()
{
    if (svga_chip_hooks.determine_mode) {
        svga_chip_hooks.determine_mode();
        return;
    }
    // S3 CR67 bits 4-7 select a packed pixel format of the enhanced modes;
    // values E0h and above, and the codes without a format, change nothing.
    const uint8_t format = vga_state.s3.pixel_format;
    if (format >= 0xE0)
        return;
    VgaModeType type;
    switch (format >> 4) {
    case 0:
        // S3 CR31 bit 3 selects the enhanced memory mapping.
        type = VGA_ModeTypeFromRegisters((vga_state.s3.cr31 & 0x08) != 0);
        break;
    case 1:
        type = VMODE_LIN8;
        break;
    case 3:
        type = VMODE_LIN15;
        break;
    case 5:
        type = VMODE_LIN16;
        break;
    case 13:
        type = VMODE_LIN32;
        break;
    default:
        return;
    }
    if (type != vga_state.mode)
        VGA_AssignModeType(type);
}
