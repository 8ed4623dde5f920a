// Palette registers, border and background through the BIOS (INT 10h AH=0Bh
// and AX=1000h-101Bh). On the EGA and VGA the BIOS writes the attribute
// controller (IBM VGA technical reference); on the Tandy 1000 and the PCjr
// the palette registers 10h-1Fh and the border (02h) of the video array,
// index at 3DAh and data at 3DEh (Tandy) or again at 3DAh (PCjr, after a read
// of 3DAh resets its flip-flop); the CGA's colour select register is 3D9h
// (IBM PC, PCjr and Tandy 1000 technical references).
//
// Every routine that writes attribute registers ends by handing the palette
// back to the display (index 20h), so the screen never stays blank after it.
// In the Tandy's 640x200 two-colour mode colour 1 is shown from palette
// register 0Fh (the colour select's low nibble after the mode set), so
// palette register 1 is written there.
#include "video/int10_palette.h"

#include <array>

#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_ports.h"
#include "video/vga_state.h"

namespace {

constexpr uint16_t ARRAY_INDEX_PORT = 0x3DA; // Tandy and PCjr video array
constexpr uint16_t TANDY_ARRAY_DATA_PORT = 0x3DE;
constexpr uint16_t COLOR_SELECT_PORT = 0x3D9;
constexpr uint8_t ARRAY_PALETTE = 0x10; // 10h-1Fh
constexpr uint8_t ARRAY_BORDER = 0x02;
constexpr uint8_t ATTR_MODE_CONTROL = 0x10;
constexpr uint8_t ATTR_OVERSCAN = 0x11;
constexpr uint8_t ATTR_COLOR_SELECT = 0x14;

bool IsTandyPcjr()
{
    return machine_kind == MACHINE_TANDY || machine_kind == MACHINE_PCJR;
}

uint8_t ModeNumber()
{
    return MEM_ReadByte(bda::VIDEO_MODE);
}

void WriteVideoArray(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(ARRAY_INDEX_PORT, index);
    IO_PortWriteByte(
        machine_kind == MACHINE_TANDY ? TANDY_ARRAY_DATA_PORT : ARRAY_INDEX_PORT, value);
}

// An attribute register written while the flip-flop is on "index".
void WriteAttributePair(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(INT10_ATTR_PORT, index);
    IO_PortWriteByte(INT10_ATTR_PORT, value);
}

// The Tandy's video array index of palette register r in the current mode,
// or -1 when the mode has no such register.
int TandyPaletteIndex(uint8_t r)
{
    switch (vga_state.mode) {
    case VMODE_TANDY2:
        if (r > 0x0F)
            return -1;
        return r == 1 ? ARRAY_PALETTE + 0x0F : ARRAY_PALETTE + r;
    case VMODE_TANDY4:
        if (ModeNumber() != 0x0A) {
            // Colours 1-3 are shown from the registers of the colour select's
            // palette (bit 5) at high intensity.
            if (r > 3)
                return -1;
            if (r == 0)
                return ARRAY_PALETTE;
            return 2 * r + 0x18 + ((MEM_ReadByte(bda::COLOR_SELECT) & 0x20) ? 1 : 0);
        }
        [[fallthrough]];
    default:
        return r > 0x0F ? -1 : ARRAY_PALETTE + r;
    }
}

// The EGA and VGA side of AH=0Bh: palette registers 1-3 of the CGA-style
// modes from the palette bit and the intensity.
void SetCgaColors(uint8_t e)
{
    INT10_ResetAttributeFlipFlop();
    WriteAttributePair(0x01, e);
    WriteAttributePair(0x02, uint8_t(e + 2));
    WriteAttributePair(0x03, uint8_t(e + 4));
}

LinearAddress EsAt(uint16_t offset)
{
    return segment_bases[SEG_ES] + offset;
}

} // namespace

void INT10_SetPaletteRegister(uint8_t reg, uint8_t value)
{
    switch (machine_kind) {
    case MACHINE_EGA:
    case MACHINE_VGA:
        if (machine_kind == MACHINE_EGA)
            reg &= 0x1F;
        INT10_ResetAttributeFlipFlop();
        if (reg <= ATTR_COLOR_SELECT)
            WriteAttributePair(reg, value);
        IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
        return;
    case MACHINE_PCJR:
        IO_PortReadByte(ARRAY_INDEX_PORT);
        IO_PortWriteByte(ARRAY_INDEX_PORT, uint8_t(ARRAY_PALETTE + (reg & 0x0F)));
        IO_PortWriteByte(ARRAY_INDEX_PORT, value);
        IO_PortWriteByte(ARRAY_INDEX_PORT, 0x00);
        return;
    case MACHINE_TANDY: {
        const int index = TandyPaletteIndex(reg);
        if (index >= 0)
            WriteVideoArray(uint8_t(index), value);
        IO_PortWriteByte(ARRAY_INDEX_PORT, 0x00);
        return;
    }
    default:
        return;
    }
}

void INT10_SetOverscan(uint8_t value)
{
    if (MACHINE_IsEgaOrVga()) {
        INT10_WriteAttribute(ATTR_OVERSCAN, value);
        IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
    } else if (IsTandyPcjr()) {
        IO_PortReadByte(ARRAY_INDEX_PORT);
        WriteVideoArray(ARRAY_BORDER, value);
        IO_PortWriteByte(ARRAY_INDEX_PORT, 0x00);
    }
}

void INT10_SetAllPalette(LinearAddress table)
{
    if (MACHINE_IsEgaOrVga()) {
        INT10_ResetAttributeFlipFlop();
        for (uint8_t i = 0; i < 16; ++i)
            WriteAttributePair(i, MEM_ReadByte(table + i));
        WriteAttributePair(ATTR_OVERSCAN, MEM_ReadByte(table + 16));
        IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
    } else if (IsTandyPcjr()) {
        IO_PortReadByte(ARRAY_INDEX_PORT);
        for (uint8_t i = 0; i < 16; ++i)
            WriteVideoArray(uint8_t(ARRAY_PALETTE + i), MEM_ReadByte(table + i));
        WriteVideoArray(ARRAY_BORDER, MEM_ReadByte(table + 16));
    }
}

void INT10_ToggleBlink(uint8_t state)
{
    if (machine_kind == MACHINE_VGA) {
        if (state > 1 && svga_chip == CARD_S3)
            return;
        uint8_t mode_control = INT10_ReadAttribute(ATTR_MODE_CONTROL);
        if (state <= 1) {
            mode_control = uint8_t((mode_control & ~0x08) | (state << 3));
            const uint8_t control = MEM_ReadByte(bda::MODE_CONTROL);
            MEM_WriteByte(bda::MODE_CONTROL, uint8_t((control & ~0x20) | (state << 5)));
        }
        IO_PortWriteByte(INT10_ATTR_PORT, mode_control);
        IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
    } else if (machine_kind == MACHINE_EGA) {
        // The EGA cannot read its mode control back: the BIOS writes the text
        // modes' value, with line graphics for nine-dot cells.
        const VideoModeInfo* mode = int10_current_mode;
        if (!mode || mode->type != VMODE_TEXT)
            return;
        const uint8_t mode_control
            = uint8_t((mode->cell_width == 9 ? 0x04 : 0x00) | (state ? 0x08 : 0x00));
        INT10_WriteAttribute(ATTR_MODE_CONTROL, mode_control);
        IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
        const uint8_t control = MEM_ReadByte(bda::MODE_CONTROL);
        MEM_WriteByte(bda::MODE_CONTROL, uint8_t((control & ~0x20) | (state ? 0x20 : 0x00)));
    }
}

bool INT10_GetPaletteRegister(uint8_t reg, uint8_t& value)
{
    if (reg > ATTR_COLOR_SELECT)
        return false;
    // Index with bit 5 set: read without taking the palette from the display.
    value = INT10_ReadAttribute(uint8_t(reg + INT10_ATTR_DISPLAY_ON));
    IO_PortWriteByte(INT10_ATTR_PORT, value);
    return true;
}

uint8_t INT10_GetOverscan()
{
    const uint8_t value = INT10_ReadAttribute(ATTR_OVERSCAN + INT10_ATTR_DISPLAY_ON);
    IO_PortWriteByte(INT10_ATTR_PORT, value);
    return value;
}

void INT10_GetAllPalette(LinearAddress table)
{
    INT10_ResetAttributeFlipFlop();
    for (uint8_t i = 0; i < 16; ++i) {
        IO_PortWriteByte(INT10_ATTR_PORT, i);
        MEM_WriteByte(table + i, IO_PortReadByte(INT10_ATTR_READ_PORT));
        INT10_ResetAttributeFlipFlop();
    }
    IO_PortWriteByte(INT10_ATTR_PORT, ATTR_OVERSCAN + INT10_ATTR_DISPLAY_ON);
    MEM_WriteByte(table + 16, IO_PortReadByte(INT10_ATTR_READ_PORT));
    INT10_ResetAttributeFlipFlop();
}

void INT10_SelectColorPage(uint8_t function, uint8_t value)
{
    const uint8_t mode_control = INT10_ReadAttribute(ATTR_MODE_CONTROL);
    if (function == 0) {
        // Bit 7: palette bits 4-5 from the colour select (16 pages of 16).
        IO_PortWriteByte(
            INT10_ATTR_PORT, value ? uint8_t(mode_control | 0x80) : uint8_t(mode_control & 0x7F));
    } else {
        IO_PortWriteByte(INT10_ATTR_PORT, mode_control);
        const uint8_t page = (mode_control & 0x80) ? value : uint8_t(value * 4);
        WriteAttributePair(ATTR_COLOR_SELECT, page & 0x0F);
    }
    IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
}

void INT10_GetColorPageState(uint8_t& mode, uint8_t& page)
{
    const uint8_t mode_control = INT10_ReadAttribute(ATTR_MODE_CONTROL);
    IO_PortWriteByte(INT10_ATTR_PORT, mode_control);
    mode = mode_control >> 7;
    IO_PortWriteByte(INT10_ATTR_PORT, ATTR_COLOR_SELECT);
    const uint8_t color_select = IO_PortReadByte(INT10_ATTR_READ_PORT);
    IO_PortWriteByte(INT10_ATTR_PORT, color_select);
    page = mode ? (color_select & 0x0F) : ((color_select >> 2) & 3);
    IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
}

void INT10_SetBackground(uint8_t colour)
{
    const uint8_t v = uint8_t((MEM_ReadByte(bda::COLOR_SELECT) & 0xE0) | (colour & 0x1F));
    MEM_WriteByte(bda::COLOR_SELECT, v);
    switch (machine_kind) {
    case MACHINE_CGA:
        IO_PortWriteByte(COLOR_SELECT_PORT, v);
        return;
    case MACHINE_TANDY:
        switch (ModeNumber()) {
        case 6:
            IO_PortWriteByte(COLOR_SELECT_PORT, v);
            return;
        case 7:
            return;
        case 8:
        case 9:
            INT10_SetOverscan(colour);
            INT10_SetPaletteRegister(0, colour);
            IO_PortWriteByte(COLOR_SELECT_PORT, v);
            return;
        case 0x0A:
            IO_PortWriteByte(COLOR_SELECT_PORT, 0x00);
            return;
        default:
            INT10_SetOverscan(colour);
            IO_PortWriteByte(COLOR_SELECT_PORT, v);
            return;
        }
    case MACHINE_PCJR:
        IO_PortReadByte(ARRAY_INDEX_PORT);
        if (vga_state.mode != VMODE_TANDY_TEXT)
            WriteVideoArray(ARRAY_PALETTE, colour & 0x0F);
        WriteVideoArray(ARRAY_BORDER, colour & 0x0F);
        return;
    case MACHINE_EGA:
    case MACHINE_VGA: {
        // Intensity (bit 4 of the colour) is bit 4 of the EGA's colour value.
        const uint8_t d = uint8_t((colour & 0x07) | ((colour << 1) & 0x10));
        INT10_WriteAttribute(ATTR_OVERSCAN, d);
        if (ModeNumber() > 3) {
            WriteAttributePair(0x00, d);
            SetCgaColors(uint8_t(0x02 | (colour & 0x10) | ((v >> 5) & 1)));
        }
        IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
        return;
    }
    default:
        return;
    }
}

void INT10_SetCgaPalette(uint8_t palette)
{
    const uint8_t v = uint8_t((MEM_ReadByte(bda::COLOR_SELECT) & 0xDF) | ((palette & 1) << 5));
    MEM_WriteByte(bda::COLOR_SELECT, v);
    switch (machine_kind) {
    case MACHINE_CGA:
    case MACHINE_TANDY:
        IO_PortWriteByte(COLOR_SELECT_PORT, v);
        return;
    case MACHINE_PCJR: {
        IO_PortReadByte(ARRAY_INDEX_PORT);
        const bool odd = palette & 1;
        if (vga_state.mode == VMODE_TANDY2) {
            WriteVideoArray(ARRAY_PALETTE + 1, odd ? 0x0F : 0x00);
        } else if (vga_state.mode == VMODE_TANDY4) {
            // Palette 0: green, red, brown; palette 1: cyan, magenta, white.
            constexpr uint8_t even_colors[3] = {0x02, 0x04, 0x06};
            constexpr uint8_t odd_colors[3] = {0x03, 0x05, 0x0F};
            for (uint8_t i = 0; i < 3; ++i)
                WriteVideoArray(
                    uint8_t(ARRAY_PALETTE + 1 + i), odd ? odd_colors[i] : even_colors[i]);
        } else {
            for (uint8_t i = 1; i <= 0x0F; ++i)
                WriteVideoArray(uint8_t(ARRAY_PALETTE + i), i);
        }
        IO_PortWriteByte(ARRAY_INDEX_PORT, 0x00);
        return;
    }
    case MACHINE_EGA:
    case MACHINE_VGA:
        if (ModeNumber() > 3) {
            SetCgaColors(uint8_t(0x02 | (palette & 1) | (v & 0x10)));
            IO_PortWriteByte(INT10_ATTR_PORT, INT10_ATTR_DISPLAY_ON);
        }
        return;
    default:
        return;
    }
}

namespace {

// AX=10xxh, one row per function in AL.
void SetPaletteRegisterService() // BL register, BH value
{
    INT10_SetPaletteRegister(reg_bl, reg_bh);
}
void SetOverscanService() // BH colour
{
    INT10_SetOverscan(reg_bh);
}
void SetAllPaletteService() // ES:DX 17 bytes
{
    INT10_SetAllPalette(EsAt(reg_dx));
}
void ToggleBlinkService() // BL 0 intensity, 1 blink
{
    INT10_ToggleBlink(reg_bl);
}
void GetPaletteRegisterService() // BL register -> BH value
{
    INT10_GetPaletteRegister(reg_bl, reg_bh);
}
void GetOverscanService() // -> BH colour
{
    reg_bh = INT10_GetOverscan();
}
void GetAllPaletteService() // ES:DX 17 bytes
{
    INT10_GetAllPalette(EsAt(reg_dx));
}
void SetDacRegisterService() // BL index, DH red, CH green, CL blue
{
    INT10_SetDacRegister(reg_bl, reg_dh, reg_ch, reg_cl);
}
void SetDacBlockService() // BX first, CX count, ES:DX table
{
    INT10_SetDacBlock(reg_bx, reg_cx, EsAt(reg_dx));
}
void SelectColorPageService() // BL function, BH value
{
    INT10_SelectColorPage(reg_bl, reg_bh);
}
void GetDacRegisterService() // BL index -> DH red, CH green, CL blue
{
    INT10_GetDacRegister(reg_bl, reg_dh, reg_ch, reg_cl);
}
void GetDacBlockService() // BX first, CX count, ES:DX table
{
    INT10_GetDacBlock(reg_bx, reg_cx, EsAt(reg_dx));
}
void SetPelMaskService() // BL mask
{
    INT10_SetPelMask(reg_bl);
}
void GetPelMaskService() // -> BL mask, BH 0
{
    reg_bl = INT10_GetPelMask();
    reg_bh = 0x00;
}
void GetColorPageStateService() // -> BL paging mode, BH page
{
    INT10_GetColorPageState(reg_bl, reg_bh);
}
void SumDacToGreyService() // BX first, CX count
{
    INT10_SumDacToGrey(reg_bx, reg_cx);
}

struct PaletteService {
    uint8_t al;
    void (*handler)();
};

constexpr PaletteService SERVICES[] = {
    {0x00, SetPaletteRegisterService}, // BL register, BH value
    {0x01, SetOverscanService},        // BH colour
    {0x02, SetAllPaletteService},      // ES:DX 16 registers and the overscan colour
    {0x03, ToggleBlinkService},        // BL 0 intensity, 1 blink
    {0x07, GetPaletteRegisterService}, // BL register -> BH value
    {0x08, GetOverscanService},        // -> BH colour
    {0x09, GetAllPaletteService},      // ES:DX 17 bytes
    {0x10, SetDacRegisterService},     // BL index, DH red, CH green, CL blue
    {0x12, SetDacBlockService},        // BX first, CX count, ES:DX table
    {0x13, SelectColorPageService},    // BL function, BH value
    {0x15, GetDacRegisterService},     // BL index -> DH, CH, CL
    {0x17, GetDacBlockService},        // BX first, CX count, ES:DX table
    {0x18, SetPelMaskService},         // BL mask
    {0x19, GetPelMaskService},         // -> BL mask, BH 0
    {0x1A, GetColorPageStateService},  // -> BL mode, BH page
    {0x1B, SumDacToGreyService},       // BX first, CX count
};

constexpr std::array<void (*)(), 0x1C> SERVICE_BY_AL = [] {
    std::array<void (*)(), 0x1C> table {};
    for (const PaletteService& service : SERVICES)
        table[service.al] = service.handler;
    return table;
}();

// The EGA BIOS has functions 00h-03h; on the machines before it only 00h-02h
// exist, and they act on the Tandy and PCjr only.
uint8_t LastFunction()
{
    switch (machine_kind) {
    case MACHINE_VGA:
        return 0x1B;
    case MACHINE_EGA:
        return 0x03;
    default:
        return 0x02;
    }
}

} // namespace

void INT10_PaletteService()
{
    if (reg_al > LastFunction())
        return;
    if (void (*handler)() = SERVICE_BY_AL[reg_al])
        handler();
}
