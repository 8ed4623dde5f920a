// The S3 Trio's drawing engine: its registers at the 8514/A-compatible ports
// 82E8h-E2EAh and at the memory-mapped offsets 8100h-8148h (S3 Trio32/Trio64
// data book, "Enhanced mode registers" and "Memory-mapped I/O"), the
// multifunction register at BEE8h, the colour registers by pixel size, and the
// command decoding. The drawing itself is in xga_draw.cpp.
//
// Not emulated: the colour compare register (B2E8h), line drawing from pixel
// data, the read and write masks (stored and read back only), short stroke
// vectors and every command number other than 1, 2, 6 and 7.
#include "video/xga.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/console.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "video/vga_crtc.h"
#include "video/vga_misc.h"
#include "video/vga_state.h"
#include "video/xga_state.h"

XgaEngineState xga_state;
XgaPixelWait xga_wait;

namespace {

uint32_t log_counts[XGA_MSG_COUNT];

// The ports the engine decodes; the reads leave out 46E8h and 4AE8h, which
// only take writes.
constexpr uint16_t ENGINE_PORTS[] = {0x42E8, 0x46E8, 0x4AE8, 0x82E8, 0x82E9, 0x86E8, 0x86E9, 0x8AE8,
    0x8EE8, 0x8EE9, 0x92E8, 0x92E9, 0x96E8, 0x96E9, 0x9AE8, 0x9AE9, 0x9EE8, 0x9EE9, 0xA2E8, 0xA6E8,
    0xA6E9, 0xAAE8, 0xAAE9, 0xAEE8, 0xAEE9, 0xB2E8, 0xB2E9, 0xB6E8, 0xBAE8, 0xBAE9, 0xBEE8, 0xBEE9,
    0xE2E0, 0xE2E8, 0xE2EA};

// Everything at or below this MMIO offset is the pixel data window.
constexpr uint32_t PIXEL_DATA_WINDOW_END = 0x4000;

uint32_t* ColorRegister(uint32_t port)
{
    switch (port) {
    case 0xA2E8:
        return &xga_state.background_color;
    case 0xA6E8:
        return &xga_state.foreground_color;
    case 0xAAE8:
        return &xga_state.write_mask;
    default:
        return &xga_state.read_mask;
    }
}

// The colour and mask ports are as wide as a pixel. At 32 bits per pixel
// control 1 bit 9 takes the whole register in one access; without it two
// 16-bit accesses alternate between the halves, bit 4 naming the next one.
void XGA_WriteColorRegister(uint32_t port, uint32_t value)
{
    uint32_t& reg = *ColorRegister(port);
    switch (vga_state.s3.xga_color_mode) {
    case VMODE_LIN8:
        reg = value & 0xFF;
        break;
    case VMODE_LIN15:
    case VMODE_LIN16:
        reg = value & 0xFFFF;
        break;
    case VMODE_LIN32:
        if (xga_state.control1 & 0x200)
            reg = value;
        else if (xga_state.control1 & 0x10)
            reg = (reg & 0x0000FFFF) | (value << 16);
        else
            reg = (reg & 0xFFFF0000) | (value & 0xFFFF);
        xga_state.control1 ^= 0x10;
        break;
    default:
        break;
    }
}

uint32_t XGA_ReadColorRegister(uint32_t port)
{
    const uint32_t reg = *ColorRegister(port);
    switch (vga_state.s3.xga_color_mode) {
    case VMODE_LIN8:
        return reg & 0xFF;
    case VMODE_LIN15:
    case VMODE_LIN16:
        return reg & 0xFFFF;
    case VMODE_LIN32: {
        if (xga_state.control1 & 0x200)
            return reg;
        const bool high = (xga_state.control1 & 0x10) != 0;
        xga_state.control1 ^= 0x10;
        return high ? reg >> 16 : reg & 0xFFFF;
    }
    default:
        return 0;
    }
}

// BEE8h: the top four bits of the value choose the register, the low twelve
// are its data.
void XGA_WriteMultifunction(uint32_t value)
{
    const uint32_t index = value >> 12;
    const uint16_t data = uint16_t(value & 0xFFF);
    switch (index) {
    case 0x0:
        xga_state.minor_axis_count = data;
        break;
    case 0x1:
        xga_state.scissor_top = data;
        break;
    case 0x2:
        xga_state.scissor_left = data;
        break;
    case 0x3:
        xga_state.scissor_bottom = data;
        break;
    case 0x4:
        xga_state.scissor_right = data;
        break;
    case 0xA:
        xga_state.pixel_control = data;
        break;
    case 0xD:
        xga_state.control2 = data;
        break;
    case 0xE:
        xga_state.control1 = data;
        break;
    case 0xF:
        xga_state.read_select = data;
        break;
    default:
        XGA_Log(XGA_MSG_MULTIFUNCTION, "XGA: Unhandled multifunction command %x", index);
        break;
    }
}

// Reads walk the registers one per read; read select does not wrap back.
uint32_t XGA_ReadMultifunction()
{
    const uint16_t select = xga_state.read_select++;
    switch (select) {
    case 0:
        return xga_state.minor_axis_count;
    case 1:
        return xga_state.scissor_top;
    case 2:
        return xga_state.scissor_left;
    case 3:
        return xga_state.scissor_bottom;
    case 4:
        return xga_state.scissor_right;
    case 5:
        return xga_state.pixel_control;
    case 6:
        return xga_state.control1;
    case 0xA:
        return xga_state.control2;
    default:
        return 0;
    }
}

void StartPixelWait(uint32_t command)
{
    XgaPixelWait& wait = xga_wait;
    wait.active = true;
    wait.new_line = true;
    wait.held_value = 0;
    wait.held_size = 0;
    wait.command = 2;
    wait.transfer_x = wait.x1 = xga_state.current_x;
    wait.transfer_y = wait.y1 = xga_state.current_y;
    wait.x2 = uint16_t((xga_state.current_x + xga_state.major_axis_count) & 0xFFF);
    wait.width = xga_state.major_axis_count;
    wait.height = uint16_t(xga_state.minor_axis_count + 1);
    wait.y2 = uint16_t((xga_state.current_y + xga_state.minor_axis_count + 1) & 0xFFF);
    wait.bus_selector = ((command >> 4) & 0x60) | uint32_t(vga_state.mode);
}

void XGA_RunDrawCommand(uint32_t value)
{
    xga_state.current_command = value;
    const uint32_t number = value >> 13;
    switch (number) {
    case 1:
        if (value & XGA_CMD_CPU_DATA)
            XGA_Log(XGA_MSG_LINE_FROM_PIXTRANS, "XGA: Wants line drawn from PIX_TRANS register!");
        else if (value & XGA_CMD_VECTOR)
            XGA_DrawVectorLine(value);
        else
            XGA_DrawBresenhamLine(value);
        break;
    case 2:
        if (value & XGA_CMD_CPU_DATA) {
            StartPixelWait(value);
        } else {
            xga_wait.active = false;
            XGA_FillRect(value);
        }
        break;
    case 6:
        XGA_CopyRect(value);
        break;
    case 7:
        XGA_FillPattern(value);
        break;
    default:
        XGA_Log(XGA_MSG_DRAW_COMMAND, "XGA: Unhandled draw command %x", number);
        break;
    }
}

void LogWideCrtcAccess(uint32_t offset, uint32_t width)
{
    XGA_Log(XGA_MSG_WIDE_CRTC, "XGA: %u-byte MMIO access at %x done byte by byte", width, offset);
}

// MMIO 83D4h/83D5h are the CRTC index and data registers. A wider access is
// taken as byte accesses at successive offsets; bytes past 83D5h are ignored
// on writes and read as FFh.
void WriteCrtcBytes(uint32_t offset, uint32_t value, uint32_t width)
{
    if (width > 1)
        LogWideCrtcAccess(offset, width);
    for (uint32_t i = 0; i < width; ++i) {
        const uint8_t byte = uint8_t(value >> (8 * i));
        if (offset + i == 0x83D4)
            VGA_CrtcWriteIndex(0x3D4, byte, 1);
        else if (offset + i == 0x83D5)
            VGA_CrtcWriteData(0x3D5, byte, 1);
    }
}

uint32_t ReadCrtcBytes(uint32_t offset, uint32_t width)
{
    if (width > 1)
        LogWideCrtcAccess(offset, width);
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        uint32_t byte = 0xFF;
        if (offset + i == 0x83D4)
            byte = uint32_t(VGA_CrtcReadIndex(0x3D4, 1)) & 0xFF;
        else if (offset + i == 0x83D5)
            byte = uint32_t(VGA_CrtcReadData(0x3D5, 1)) & 0xFF;
        value |= byte << (8 * i);
    }
    return value;
}

// Polling the status through the MMIO window costs what a port read costs on
// the bus, so a retrace wait loop does not spin through the slice at full speed.
uint32_t ReadInputStatusDelayed()
{
    const int32_t delay = cpu_cycles_per_tick / 5000;
    if (cpu_slice_cycles >= 3 * delay) {
        cpu_slice_cycles -= delay;
        cpu_io_delay_cycles += delay;
    }
    return uint32_t(VGA_ReadInputStatus1(0x3DA, 1)) & 0xFF;
}

uint64_t XGA_PortRead(uint32_t port, uint32_t width)
{
    return XGA_HandleRead(port, width);
}

void XGA_PortWrite(uint32_t port, uint32_t value, uint32_t width)
{
    XGA_HandleWrite(port, value, width);
}

} // namespace

void XGA_Log(XgaMessage kind, const char* format, ...)
{
    uint32_t& count = log_counts[kind];
    // A wide access to the CRTC registers works; saying so once is enough.
    if (kind == XGA_MSG_WIDE_CRTC && count > 0) {
        count = XGA_LOG_LIMIT + 1;
        return;
    }
    va_list args;
    va_start(args, format);
    CONSOLE_PrintLimitedV(count, XGA_LOG_LIMIT, "XGA", format, args);
    va_end(args);
}

bool XGA_LogIsQuiet(XgaMessage kind)
{
    return log_counts[kind] > XGA_LOG_LIMIT;
}

void XGA_ResetLog()
{
    std::memset(log_counts, 0, sizeof(log_counts));
}

void XGA_HandleWrite(uint32_t offset, uint32_t value, uint32_t width)
{
    const bool dword = width == 4;
    XgaEngineState& s = xga_state;
    switch (offset) {
    case 0x8100:
        s.current_y = uint16_t(value & 0xFFF);
        if (dword)
            s.current_x = uint16_t((value >> 16) & 0xFFF);
        break;
    case 0x86E8:
    case 0x8102:
        s.current_x = uint16_t(value & 0xFFF);
        break;
    case 0x82E8:
        s.current_y = uint16_t(value & 0xFFF);
        break;
    case 0x8108:
        s.destination_y = uint16_t(value & 0x3FFF);
        if (dword)
            s.destination_x = uint16_t((value >> 16) & 0x3FFF);
        break;
    case 0x8EE8:
    case 0x810A:
        s.destination_x = uint16_t(value & 0x3FFF);
        break;
    case 0x8AE8:
        s.destination_y = uint16_t(value & 0x3FFF);
        break;
    case 0x92E8:
    case 0x8110:
        s.error_term = uint16_t(value & 0x3FFF);
        break;
    case 0x9AE8:
    case 0x8118:
        XGA_RunDrawCommand(value);
        break;
    case 0x8120:
        s.background_color = value;
        break;
    case 0x8124:
        s.foreground_color = value;
        break;
    case 0x8128:
        s.write_mask = value;
        break;
    case 0x812C:
        s.read_mask = value;
        break;
    case 0xA2E8:
    case 0xA6E8:
    case 0xAAE8:
    case 0xAEE8:
        XGA_WriteColorRegister(offset, value);
        break;
    case 0x8134:
        s.background_mix = uint16_t(value);
        if (dword)
            s.foreground_mix = uint16_t(value >> 16);
        break;
    case 0xBAE8:
    case 0x8136:
        s.foreground_mix = uint16_t(value);
        break;
    case 0xB6E8:
        s.background_mix = uint16_t(value);
        break;
    case 0x8138:
        s.scissor_top = uint16_t(value & 0xFFF);
        if (dword)
            s.scissor_left = uint16_t((value >> 16) & 0xFFF);
        break;
    case 0x813A:
        s.scissor_left = uint16_t(value & 0xFFF);
        break;
    case 0x813C:
        s.scissor_bottom = uint16_t(value & 0xFFF);
        if (dword)
            s.scissor_right = uint16_t((value >> 16) & 0xFFF);
        break;
    case 0x813E:
        s.scissor_right = uint16_t(value & 0xFFF);
        break;
    case 0x8140:
        s.pixel_control = uint16_t(value);
        if (dword)
            s.control2 = uint16_t((value >> 16) & 0xFFF);
        break;
    case 0x8144:
        s.control1 = uint16_t(value);
        if (dword)
            s.read_select = uint16_t((value >> 16) & 7);
        break;
    case 0x8148:
        s.minor_axis_count = uint16_t(value & 0xFFF);
        if (dword)
            s.major_axis_count = uint16_t((value >> 16) & 0xFFF);
        break;
    case 0x96E8:
    case 0x814A:
        s.major_axis_count = uint16_t(value & 0xFFF);
        break;
    case 0xBEE8:
        XGA_WriteMultifunction(value);
        break;
    case 0xB2E8:
        XGA_Log(XGA_MSG_COLOR_CMP, "COLOR_CMP not implemented");
        break;
    case 0x83D4:
    case 0x83D5:
        WriteCrtcBytes(offset, value, width);
        break;
    default:
        if (offset == 0xE2E8 || offset <= PIXEL_DATA_WINDOW_END) {
            xga_wait.new_line = false;
            XGA_PixTransWrite(value, width);
        } else {
            XGA_Log(
                XGA_MSG_PORT_WRITE, "XGA: Wrote to port %x with %x, len %x", offset, value, width);
        }
        break;
    }
}

uint32_t XGA_HandleRead(uint32_t offset, uint32_t width)
{
    switch (offset) {
    case 0x9AE8:
    case 0x8118:
        return 0x0400; // the engine is never busy: commands finish inside the write
    case 0x81EC:
        return 0x7000;
    case 0x9AE9:
        return xga_wait.active ? 4 : 0;
    case 0xA2E8:
    case 0xA6E8:
    case 0xAAE8:
    case 0xAEE8:
        return XGA_ReadColorRegister(offset);
    case 0xBEE8:
        return XGA_ReadMultifunction();
    case 0x83D4:
    case 0x83D5:
        return ReadCrtcBytes(offset, width);
    case 0x83DA:
        return ReadInputStatusDelayed();
    default:
        return 0xFFFFFFFF;
    }
}

void XGA_Setup()
{
    if (machine_kind != MACHINE_VGA)
        return;
    std::memset(&xga_state, 0, sizeof(xga_state));
    std::memset(&xga_wait, 0, sizeof(xga_wait));
    xga_state.scissor_right = 0xFFF;
    xga_state.scissor_bottom = 0xFFF;
    XGA_ResetLog();
    for (const uint16_t port : ENGINE_PORTS) {
        IO_AttachWriter(port, XGA_PortWrite, IO_WIDTH_ANY, 1);
        if (port != 0x46E8 && port != 0x4AE8)
            IO_AttachReader(port, XGA_PortRead, IO_WIDTH_ANY, 1);
    }
}
