// video/xga_state.h -- the S3 Trio's drawing engine inside the adapter: its
// register file, the pending CPU-to-screen rectangle, the drawing operations
// the command register starts, and the engine's rate-limited log (S3 Trio32/
// Trio64 data book, "Enhanced mode programming").
#pragma once

#include <cstdint>

struct XgaEngineState {
    uint16_t scissor_left, scissor_top, scissor_right, scissor_bottom; // inclusive
    uint32_t read_mask, write_mask;                                    // stored only
    uint32_t foreground_color, background_color;
    uint32_t current_command;
    uint16_t foreground_mix, background_mix; // bits 0-3 raster operation, 5-6 source
    uint16_t current_x, current_y;
    uint16_t destination_x; // blit destination, or the Bresenham diagonal step
    uint16_t destination_y; // blit destination, or the Bresenham axial step
    uint16_t error_term;
    uint16_t minor_axis_count; // rectangle height - 1
    uint16_t major_axis_count; // rectangle width - 1, line length - 1
    uint16_t pixel_control;    // bits 6-7 mix select
    uint16_t control1;         // bit 9: 32-bit colours in one access; bit 4: next half
    uint16_t control2;         // stored only
    uint16_t read_select;      // next multifunction read
};

// The CPU-to-screen rectangle waiting for its pixel data.
struct XgaPixelWait {
    bool new_line;
    bool active;
    uint16_t command;
    uint16_t transfer_x, transfer_y;
    uint16_t x1, y1, x2, y2;
    uint16_t width, height;
    uint32_t held_value;
    uint32_t held_size;    // 0, or 2 while the low half of a 32-bit pixel waits
    uint32_t bus_selector; // bus size bits at 5-6, ORed with the adapter's mode
};

extern XgaEngineState xga_state;
extern XgaPixelWait xga_wait;

// Command value bits.
constexpr uint32_t XGA_CMD_WRITE = 0x0001;
constexpr uint32_t XGA_CMD_VECTOR = 0x0008;
constexpr uint32_t XGA_CMD_DRAW = 0x0010;
constexpr uint32_t XGA_CMD_INC_X = 0x0020;
constexpr uint32_t XGA_CMD_Y_MAJOR = 0x0040;
constexpr uint32_t XGA_CMD_INC_Y = 0x0080;
constexpr uint32_t XGA_CMD_CPU_DATA = 0x0100;

void XGA_DrawVectorLine(uint32_t command);
void XGA_DrawBresenhamLine(uint32_t command);
void XGA_FillRect(uint32_t command);
void XGA_CopyRect(uint32_t command);
void XGA_FillPattern(uint32_t command);
void XGA_PixTransWrite(uint32_t value, uint32_t width);

uint32_t XGA_ApplyMix(uint32_t mix, uint32_t source, uint32_t destination);
void XGA_PlotPoint(uint32_t x, uint32_t y, uint32_t color);
uint32_t XGA_ReadPoint(uint32_t x, uint32_t y);

// Every message the engine logs. A guest that hammers an unsupported feature
// would otherwise print a line per pixel, so each kind prints its first
// XGA_LOG_LIMIT lines after start-up, then one line saying it goes quiet.
enum XgaMessage : uint32_t {
    XGA_MSG_MULTIFUNCTION,
    XGA_MSG_LINE_FROM_PIXTRANS,
    XGA_MSG_DRAW_COMMAND,
    XGA_MSG_COLOR_CMP,
    XGA_MSG_PORT_WRITE,
    XGA_MSG_WIDE_CRTC,
    XGA_MSG_LINE_MIXMODE,
    XGA_MSG_RECT_MIXMODE,
    XGA_MSG_RECT_PIXTRANS,
    XGA_MSG_RECT_SRCDATA,
    XGA_MSG_BLIT_MIXSELECT,
    XGA_MSG_PATTERN_MIXSELECT_PIXTRANS,
    XGA_MSG_PATTERN_MIXSELECT,
    XGA_MSG_PATTERN_PIXTRANS,
    XGA_MSG_DRAWWAIT,
    XGA_MSG_BUS_WIDTH,
    XGA_MSG_BLITWAIT_SOURCE,
    XGA_MSG_BLITWAIT_MIXMODE,
    XGA_MSG_COUNT,
};
constexpr uint32_t XGA_LOG_LIMIT = 10;

void XGA_Log(XgaMessage kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True once a kind has gone quiet: callers that would log per pixel stop asking.
bool XGA_LogIsQuiet(XgaMessage kind);
void XGA_ResetLog();
