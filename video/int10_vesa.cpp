// The VBE functions of the S3 card (INT 10h AH=4Fh) beyond the information
// blocks, after the VESA BIOS Extension Core Functions Standard 2.0: mode set
// and query, the video state buffer of AH=1Ch, the window (the S3 bank, CRTC
// 6Ah), the logical scan line length, the display start with pixel panning,
// the palette as four-byte entries, the protected-mode interface, and the
// callbacks behind the real-mode window function and the protected-mode
// routines. Functions 07h and 09h carry out their "during the vertical
// retrace" forms (BL = 80h) at once.
#include "video/int10_vesa.h"

#include "bios/mouse.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_state.h"
#include "video/vga_state.h"
#include "video/video_bios_state.h"

namespace {

constexpr uint8_t VBE_RETURN = 0x4F; // AL of every function that is supported
constexpr uint32_t BANK_SIZE = 64 * 1024;
constexpr uint64_t MAX_LINE_OFFSET = 0x3FF;
constexpr uint32_t TEXT_MEMORY = 32 * 1024;
constexpr uint16_t ROM_SEGMENT = 0xC000;
constexpr uint16_t PM_ROUTINE_LENGTH = 0x10;

// Bytes and pixels per unit of the line offset (CRTC 13h with its extension
// bits), by the current mode's type; false for a type without a linear
// line layout.
struct LineUnits {
    uint64_t bytes;
    uint64_t pixels;
};

bool UnitsOf(VgaModeType type, LineUnits& units)
{
    switch (type) {
    case VMODE_LIN4:
        units = {8, 16};
        return true;
    case VMODE_LIN8:
        units = {8, 8};
        return true;
    case VMODE_LIN15:
    case VMODE_LIN16:
        units = {8, 4};
        return true;
    case VMODE_LIN32:
        units = {8, 2};
        return true;
    case VMODE_TEXT:
        units = {4, 16};
        return true;
    default:
        return false;
    }
}

// Pixels per display-start unit and the multiplier of the remainder that
// goes into the attribute controller's pixel panning.
struct StartUnits {
    uint64_t pixels;
    uint64_t panning;
    uint64_t line_pixels; // pixels per unit of the line offset
};

bool StartUnitsOf(VgaModeType type, StartUnits& units)
{
    switch (type) {
    case VMODE_LIN4:
    case VMODE_TEXT:
        units = {8, 1, 16};
        return true;
    case VMODE_LIN8:
        units = {4, 2, 8};
        return true;
    case VMODE_LIN15:
    case VMODE_LIN16:
        units = {2, 2, 4};
        return true;
    case VMODE_LIN32:
        units = {1, 1, 2};
        return true;
    default:
        return false;
    }
}

bool BankFits(uint8_t bank)
{
    return uint64_t(bank) * BANK_SIZE < vga_state.vmem.memory_size;
}

bool PaletteRangeFits(uint32_t first, uint32_t count)
{
    return first <= 0xFF && first + count <= 256;
}

VbeBuffer EsBuffer(uint16_t offset)
{
    return {segment_values[SEG_ES], segment_bases[SEG_ES], offset};
}

LinearAddress EsAddress(uint32_t offset)
{
    return segment_bases[SEG_ES] + offset;
}

// The line offset and the display start go through the CRTC ports, so that
// the registers read back as set: CRTC 13h with S3 CR51 bits 4-5 (offset
// bits 8-9), and CRTC 0Ch, 0Dh with S3 CR69 (start bits 16-20).
uint16_t CrtcPort()
{
    return MEM_ReadWord(bda::CRTC_PORT);
}

void WriteCrtc(uint16_t port, uint8_t index, uint8_t value)
{
    IO_PortWriteByte(port, index);
    IO_PortWriteByte(port + 1u, value);
}

uint8_t ReadCrtc(uint16_t port, uint8_t index)
{
    IO_PortWriteByte(port, index);
    return IO_PortReadByte(port + 1u);
}

void SetLineOffset(uint64_t offset)
{
    const uint16_t port = CrtcPort();
    const uint8_t control2 = ReadCrtc(port, 0x51);
    WriteCrtc(port, 0x51, uint8_t((control2 & ~0x30) | ((offset >> 4) & 0x30)));
    WriteCrtc(port, 0x13, uint8_t(offset));
}

void SetDisplayStart(uint64_t start)
{
    const uint16_t port = CrtcPort();
    WriteCrtc(port, 0x69, uint8_t((start >> 16) & 0x1F));
    WriteCrtc(port, 0x0C, uint8_t(start >> 8));
    WriteCrtc(port, 0x0D, uint8_t(start));
}

// --- the rows of AH=4Fh ------------------------------------------------------

void ControllerInfo() // ES:DI buffer
{
    reg_al = VBE_RETURN;
    reg_ah = INT10_VbeControllerInfo(EsBuffer(reg_di));
}

void ModeInfo() // CX mode, ES:DI buffer
{
    reg_al = VBE_RETURN;
    reg_ah = INT10_VbeModeInfo(reg_cx, EsBuffer(reg_di));
}

void SetMode() // BX mode: bit 14 linear frame buffer, bit 15 keep memory
{
    MOUSE_PrepareModeChange();
    const uint8_t status = INT10_VbeSetMode(reg_bx);
    MOUSE_AdaptToNewMode();
    reg_al = VBE_RETURN;
    reg_ah = status;
}

void GetMode() // -> BX mode
{
    reg_bx = INT10_VbeGetMode();
    reg_ax = 0x004F;
}

void VideoState() // DL 00h size, 01h save, 02h restore; CX mask, ES:BX buffer
{
    reg_al = VBE_RETURN;
    switch (reg_dl) {
    case 0x00:
        if (const uint16_t blocks = INT10_StateBufferSize(reg_cx)) {
            reg_bx = blocks;
            reg_ah = VBE_SUCCESS;
        } else {
            reg_ah = VBE_FAILED;
        }
        break;
    case 0x01:
        reg_ah = INT10_SaveState(reg_cx, segment_bases[SEG_ES], reg_bx) ? VBE_SUCCESS : VBE_FAILED;
        break;
    case 0x02:
        reg_ah
            = INT10_RestoreState(reg_cx, segment_bases[SEG_ES], reg_bx) ? VBE_SUCCESS : VBE_FAILED;
        break;
    default:
        reg_ah = VBE_FAILED;
        break;
    }
}

void Window() // BH 00h set, 01h get; BL window, DL position
{
    switch (reg_bh) {
    case 0x00:
        reg_al = VBE_RETURN;
        reg_ah = INT10_VbeSetWindow(reg_bl, reg_dl);
        break;
    case 0x01: {
        uint16_t position = reg_dx;
        reg_al = VBE_RETURN;
        reg_ah = INT10_VbeGetWindow(reg_bl, position);
        reg_dx = position;
        break;
    }
    default:
        reg_ah = VBE_FAILED;
        break;
    }
}

void ScanLineLength() // BL sub-function, CX value -> BX bytes, CX pixels, DX lines
{
    uint16_t bytes = reg_bx;
    uint16_t pixels = reg_cx;
    uint16_t lines = reg_dx;
    const uint8_t status = INT10_VbeScanLineLength(reg_bl, reg_cx, bytes, pixels, lines);
    reg_bx = bytes;
    reg_cx = pixels;
    reg_dx = lines;
    reg_al = VBE_RETURN;
    reg_ah = status;
}

void DisplayStart() // BL 00h/80h set CX pixel, DX line; 01h get
{
    switch (reg_bl) {
    case 0x00:
    case 0x80:
        reg_al = VBE_RETURN;
        reg_ah = INT10_VbeSetDisplayStart(reg_cx, reg_dx);
        break;
    case 0x01: {
        uint16_t x = 0;
        uint16_t y = 0;
        const uint8_t status = INT10_VbeGetDisplayStart(x, y);
        if (status == VBE_SUCCESS) {
            reg_bh = 0x00;
            reg_cx = x;
            reg_dx = y;
        }
        reg_al = VBE_RETURN;
        reg_ah = status;
        break;
    }
    default:
        reg_ah = VBE_FAILED;
        break;
    }
}

void NotSupported() // function 08h, the DAC width
{
    reg_al = 0x00;
}

void Palette() // BL 00h/80h set, 01h get; DX first, CX count, ES:DI table
{
    switch (reg_bl) {
    case 0x00:
    case 0x80:
        reg_al = VBE_RETURN;
        reg_ah = INT10_VbeSetPalette(EsAddress(reg_di), reg_dx, reg_cx);
        break;
    case 0x01:
        reg_al = VBE_RETURN;
        reg_ah = INT10_VbeGetPalette(EsAddress(reg_di), reg_dx, reg_cx);
        break;
    default:
        reg_ah = VBE_FAILED;
        break;
    }
}

void ProtectedModeInterface() // BL 00h table, 01h-03h routine -> ES:DI, CX
{
    if (int10_state.vesa_oldvbe || reg_bl > 0x03) {
        reg_ax = 0x014F;
        return;
    }
    const uint16_t table = FarPtr16Offset(int10_state.vesa_pm_table);
    CPU_LoadRealModeDataSegment(SEG_ES, ROM_SEGMENT);
    switch (reg_bl) {
    case 0x00:
        reg_di = table;
        reg_cx = int10_state.vesa_pm_length;
        break;
    case 0x01:
        reg_edi = uint32_t(table) + int10_state.vesa_pm_set_window;
        reg_cx = PM_ROUTINE_LENGTH;
        break;
    case 0x02:
        reg_edi = uint32_t(table) + int10_state.vesa_pm_display_start;
        reg_cx = PM_ROUTINE_LENGTH;
        break;
    default:
        reg_edi = uint32_t(table) + int10_state.vesa_pm_set_palette;
        reg_cx = PM_ROUTINE_LENGTH;
        break;
    }
    reg_ax = 0x004F;
}

struct VesaFunction {
    uint8_t al;
    void (*handler)();
};

constexpr VesaFunction FUNCTIONS[] = {
    {0x00, ControllerInfo},         // ES:DI buffer
    {0x01, ModeInfo},               // CX mode, ES:DI buffer
    {0x02, SetMode},                // BX mode
    {0x03, GetMode},                // -> BX mode
    {0x04, VideoState},             // DL 00h-02h, CX mask, ES:BX buffer -> BX blocks
    {0x05, Window},                 // BH 00h/01h, BL window, DL position -> DX
    {0x06, ScanLineLength},         // BL sub-function, CX -> BX, CX, DX
    {0x07, DisplayStart},           // BL 00h/80h/01h, CX pixel, DX line
    {0x08, NotSupported},           // -> AL 00h
    {0x09, Palette},                // BL 00h/80h/01h, DX first, CX count, ES:DI
    {0x0A, ProtectedModeInterface}, // BL 00h-03h -> ES:DI, CX
};
constexpr uint8_t LAST_FUNCTION = 0x0A;

} // namespace

void INT10_VesaDispatch()
{
    if (reg_al > LAST_FUNCTION) {
        reg_al = 0x00;
        return;
    }
    for (const VesaFunction& function : FUNCTIONS) {
        if (function.al == reg_al) {
            function.handler();
            return;
        }
    }
}

uint8_t INT10_VbeSetMode(uint16_t mode)
{
    if (!INT10_ProgramMode(mode))
        return VBE_FAILED;
    int10_state.vesa_current_mode = mode & 0x7FFF;
    return VBE_SUCCESS;
}

uint16_t INT10_VbeGetMode()
{
    if (int10_state.vesa_current_mode != 0xFFFF)
        return int10_state.vesa_current_mode;
    return int10_current_mode->mode;
}

void INT10_VbeSetBank(uint8_t bank)
{
    IO_PortWriteByte(0x3D4, 0x6A);
    IO_PortWriteByte(0x3D5, bank);
}

uint8_t INT10_VbeGetBank()
{
    IO_PortWriteByte(0x3D4, 0x6A);
    return IO_PortReadByte(0x3D5);
}

// Only window A exists; DH of the position is not looked at.
uint8_t INT10_VbeSetWindow(uint8_t window, uint8_t position)
{
    if (window != 0 || !BankFits(position))
        return VBE_FAILED;
    INT10_VbeSetBank(position);
    return VBE_SUCCESS;
}

uint8_t INT10_VbeGetWindow(uint8_t window, uint16_t& position)
{
    if (window != 0)
        return VBE_FAILED;
    position = INT10_VbeGetBank();
    return VBE_SUCCESS;
}

uint8_t INT10_VbeScanLineLength(
    uint8_t subfunction, uint16_t value, uint16_t& bytes, uint16_t& pixels, uint16_t& lines)
{
    const VideoModeInfo& row = *int10_current_mode;
    LineUnits units {};
    if (!UnitsOf(row.type, units))
        return VBE_WRONG_MODE;
    const bool text = row.type == VMODE_TEXT;
    const uint64_t memory = text ? TEXT_MEMORY : vga_state.vmem.memory_size;
    const uint64_t height = text ? row.rows : row.height;
    uint64_t offset = 0;
    switch (subfunction) {
    case 0x00: // set in pixels
    case 0x02: // set in bytes
        offset = (value + (subfunction == 0x00 ? units.pixels : units.bytes) - 1)
            / (subfunction == 0x00 ? units.pixels : units.bytes);
        if (offset > MAX_LINE_OFFSET)
            return VBE_NOT_POSSIBLE;
        SetLineOffset(offset);
        break;
    case 0x01: // get
        offset = vga_state.config.scan_length;
        break;
    case 0x03: // get the maximum
        offset = height * units.bytes * MAX_LINE_OFFSET <= memory ? MAX_LINE_OFFSET
                                                                  : memory / (height * units.bytes);
        break;
    default:
        return VBE_UNKNOWN_SUBFUNCTION;
    }
    bytes = uint16_t(offset * units.bytes);
    pixels = uint16_t(offset * units.pixels);
    if (bytes == 0)
        return VBE_FAILED;
    uint64_t count = memory / bytes;
    if (text)
        count *= row.cell_height;
    lines = uint16_t(count);
    return VBE_SUCCESS;
}

uint8_t INT10_VbeSetDisplayStart(uint16_t x, uint16_t y)
{
    StartUnits units {};
    if (!StartUnitsOf(int10_current_mode->type, units))
        return VBE_WRONG_MODE;
    const uint64_t pixel = uint64_t(y) * vga_state.config.scan_length * units.line_pixels + x;
    SetDisplayStart(pixel / units.pixels);
    IO_PortReadByte(0x3DA); // the attribute controller expects an index
    IO_PortWriteByte(0x3C0, 0x33);
    IO_PortWriteByte(0x3C0, uint8_t((pixel % units.pixels) * units.panning));
    return VBE_SUCCESS;
}

// Without a line length there is no line to report (nothing is changed).
uint8_t INT10_VbeGetDisplayStart(uint16_t& x, uint16_t& y)
{
    StartUnits units {};
    if (!StartUnitsOf(int10_current_mode->type, units))
        return VBE_WRONG_MODE;
    const uint64_t line = vga_state.config.scan_length * units.line_pixels;
    if (line == 0)
        return VBE_FAILED;
    IO_PortReadByte(0x3DA);
    IO_PortWriteByte(0x3C0, 0x33);
    const uint64_t panning = IO_PortReadByte(0x3C1);
    const uint64_t pixel = panning / units.panning + vga_state.config.display_start * units.pixels;
    y = uint16_t(pixel / line);
    x = uint16_t(pixel % line);
    return VBE_SUCCESS;
}

void INT10_VbeLoadDac(LinearAddress table, uint16_t first, uint16_t count)
{
    IO_PortWriteByte(0x3C8, uint8_t(first));
    for (uint32_t i = 0; i < count; ++i) {
        const LinearAddress entry = table + 4 * i;
        IO_PortWriteByte(0x3C9, MEM_ReadByte(entry + 2));
        IO_PortWriteByte(0x3C9, MEM_ReadByte(entry + 1));
        IO_PortWriteByte(0x3C9, MEM_ReadByte(entry));
    }
}

uint8_t INT10_VbeSetPalette(LinearAddress table, uint16_t first, uint16_t count)
{
    if (!PaletteRangeFits(first, count))
        return VBE_FAILED;
    INT10_VbeLoadDac(table, first, count);
    return VBE_SUCCESS;
}

// The spare byte of each entry is left as it was.
uint8_t INT10_VbeGetPalette(LinearAddress table, uint16_t first, uint16_t count)
{
    if (!PaletteRangeFits(first, count))
        return VBE_FAILED;
    IO_PortWriteByte(0x3C7, uint8_t(first));
    for (uint32_t i = 0; i < count; ++i) {
        const LinearAddress entry = table + 4 * i;
        const uint8_t red = IO_PortReadByte(0x3C9);
        const uint8_t green = IO_PortReadByte(0x3C9);
        const uint8_t blue = IO_PortReadByte(0x3C9);
        MEM_WriteByte(entry, blue);
        MEM_WriteByte(entry + 1, green);
        MEM_WriteByte(entry + 2, red);
    }
    return VBE_SUCCESS;
}

// Reached by a far call to the mode information's window function: BH 00h
// sets window BL to DL, any other BH reads it into DX.
uintptr_t VESA_RealSetWindow()
{
    if (reg_bh == 0x00) {
        reg_ah = INT10_VbeSetWindow(reg_bl, reg_dl);
    } else {
        uint16_t position = reg_dx;
        reg_ah = INT10_VbeGetWindow(reg_bl, position);
        reg_dx = position;
    }
    reg_al = VBE_RETURN;
    return 0;
}

// The protected-mode routines change no register.
uintptr_t VESA_PmSetWindow() // DL position
{
    if (BankFits(reg_dl))
        INT10_VbeSetBank(reg_dl);
    return 0;
}

uintptr_t VESA_PmSetStart() // DX:CX display start address
{
    vga_state.config.display_start = uint64_t(reg_dx) << 16 | reg_cx;
    return 0;
}

uintptr_t VESA_PmSetPalette() // DX first, CX count, ES:EDI table
{
    if (PaletteRangeFits(reg_dx, reg_cx))
        INT10_VbeLoadDac(EsAddress(reg_edi), reg_dx, reg_cx);
    return 0;
}
