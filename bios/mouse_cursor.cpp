// The mouse driver's cursor, drawn by the driver itself: in text modes a cell
// whose attribute word is ANDed and XORed with the text masks (software
// cursor) or the CRTC's own cursor moved there (hardware cursor); in graphics
// modes a 16 x 16 picture from the screen and cursor masks, the pixels under
// it saved and put back before each new draw. The EGA and VGA registers the
// pixel services change are saved around every draw (graphics controller
// registers 0-8 and the sequencer's map mask, IBM VGA Technical Reference).
#include <algorithm>

#include "bios/mouse_state.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"

namespace {

constexpr uint32_t GC_INDEX = 0x3CE;
constexpr uint32_t GC_DATA = 0x3CF;
constexpr uint32_t SEQ_INDEX = 0x3C4;
constexpr uint32_t SEQ_DATA = 0x3C5;
constexpr uint8_t SEQ_MAP_MASK = 0x02;
constexpr uint8_t GC_REGISTERS = 9;
constexpr int SIZE = int(MOUSE_CURSOR_SIZE);

struct AdapterState {
    uint8_t gc_index = 0;
    uint8_t gc[GC_REGISTERS] = {};
    uint8_t seq_index = 0;
    uint8_t map_mask = 0;
};
AdapterState saved_adapter;

void SaveAdapterState()
{
    if (machine_kind == MACHINE_VGA) {
        saved_adapter.gc_index = uint8_t(IO_PortReadByte(GC_INDEX));
        for (uint8_t i = 0; i < GC_REGISTERS; ++i) {
            IO_PortWriteByte(GC_INDEX, i);
            saved_adapter.gc[i] = uint8_t(IO_PortReadByte(GC_DATA));
        }
        // Data rotate and function off, write mode 0 and read mode 0.
        IO_PortWriteByte(GC_INDEX, 3);
        IO_PortWriteByte(GC_DATA, 0);
        IO_PortWriteByte(GC_INDEX, 5);
        IO_PortWriteByte(GC_DATA, saved_adapter.gc[5] & 0xF0);
        saved_adapter.seq_index = uint8_t(IO_PortReadByte(SEQ_INDEX));
        IO_PortWriteByte(SEQ_INDEX, SEQ_MAP_MASK);
        saved_adapter.map_mask = uint8_t(IO_PortReadByte(SEQ_DATA));
        IO_PortWriteByte(SEQ_DATA, 0x0F);
    } else if (machine_kind == MACHINE_EGA) {
        // The EGA's registers cannot be read back; all four planes is what
        // its BIOS leaves set.
        IO_PortWriteByte(SEQ_INDEX, SEQ_MAP_MASK);
        IO_PortWriteByte(SEQ_DATA, 0x0F);
    }
}

void RestoreAdapterState()
{
    if (machine_kind != MACHINE_VGA)
        return;
    for (uint8_t i = 0; i < GC_REGISTERS; ++i) {
        IO_PortWriteByte(GC_INDEX, i);
        IO_PortWriteByte(GC_DATA, saved_adapter.gc[i]);
    }
    IO_PortWriteByte(GC_INDEX, saved_adapter.gc_index);
    IO_PortWriteByte(SEQ_INDEX, SEQ_MAP_MASK);
    IO_PortWriteByte(SEQ_DATA, saved_adapter.map_mask);
    IO_PortWriteByte(SEQ_INDEX, saved_adapter.seq_index);
}

// The part of a 16 x 16 square at (x, y) that lies on the screen (0..clip):
// first and last visible column and row, inside the square. Empty when
// first > last.
struct Visible {
    int first_column, last_column, first_row, last_row;
    bool Empty() const { return first_column > last_column || first_row > last_row; }
};

Visible VisiblePart(int x, int y)
{
    Visible v;
    v.first_column = std::max(0, -x);
    v.last_column = std::min(SIZE - 1, int(mouse.clip_x) - x);
    v.first_row = std::max(0, -y);
    v.last_row = std::min(SIZE - 1, int(mouse.clip_y) - y);
    return v;
}

const uint16_t* ScreenMask()
{
    return mouse.screen_mask_set == MOUSE_MASK_USER ? mouse_user_screen_mask
                                                    : MOUSE_DEFAULT_SCREEN_MASK;
}

const uint16_t* CursorMask()
{
    return mouse.cursor_mask_set == MOUSE_MASK_USER ? mouse_user_cursor_mask
                                                    : MOUSE_DEFAULT_CURSOR_MASK;
}

void RestoreTextBackground()
{
    if (mouse.hidden != 0 || mouse.inhibit_draw || !mouse.background_saved)
        return;
    INT10_PutCellAt(uint8_t(mouse.background_x), uint8_t(mouse.background_y),
        MEM_ReadByte(bda::ACTIVE_PAGE), mouse.background[0], mouse.background[1], true);
    mouse.background_saved = false;
}

void RestoreGraphicsBackground()
{
    SaveAdapterState();
    if (mouse.background_saved) {
        const int x = mouse.background_x;
        const int y = mouse.background_y;
        const Visible v = VisiblePart(x, y);
        for (int r = v.first_row; r <= v.last_row; ++r) {
            for (int c = v.first_column; c <= v.last_column; ++c)
                INT10_PlotPixel(
                    uint16_t(x + c), uint16_t(y + r), mouse.page, mouse.background[r * SIZE + c]);
        }
        mouse.background_saved = false;
    }
    RestoreAdapterState();
}

// The cell the text cursor covers, kept on the screen.
void TextCell(uint8_t& column, uint8_t& row)
{
    const uint8_t mode = MEM_ReadByte(bda::VIDEO_MODE);
    const int shift = mode < 2 ? 4 : 3;
    const int columns = std::max(1, int(MEM_ReadWord(bda::COLUMNS)));
    const int last_row = MEM_ReadByte(bda::LAST_ROW);
    column = uint8_t(std::min(int(MOUSE_PosX() >> shift), std::min(columns - 1, 255)));
    row = uint8_t(std::min(int(MOUSE_PosY() >> 3), last_row));
}

void DrawTextCursor()
{
    RestoreTextBackground();
    uint8_t column = 0;
    uint8_t row = 0;
    TextCell(column, row);
    mouse.background_x = column;
    mouse.background_y = row;
    const uint8_t page = MEM_ReadByte(bda::ACTIVE_PAGE);
    if (mouse.cursor_type != 0) {
        // The hardware cursor: CRTC registers 0Eh/0Fh hold the cell's word
        // address.
        const uint32_t address = (uint32_t(page) * MEM_ReadWord(bda::PAGE_SIZE)
                                     + 2 * (uint32_t(row) * MEM_ReadWord(bda::COLUMNS) + column))
            & 0xFFFF;
        const uint16_t crtc = MEM_ReadWord(bda::CRTC_PORT);
        IO_PortWriteByte(crtc, 0x0E);
        IO_PortWriteByte(crtc + 1, uint8_t((address / 2) >> 8));
        IO_PortWriteByte(crtc, 0x0F);
        IO_PortWriteByte(crtc + 1, uint8_t(address / 2));
        return;
    }
    const uint16_t old = INT10_ReadCellAt(column, row, page);
    mouse.background[0] = uint8_t(old);
    mouse.background[1] = uint8_t(old >> 8);
    mouse.background_saved = true;
    const uint16_t cell = uint16_t((old & mouse.text_and_mask) ^ mouse.text_xor_mask);
    INT10_PutCellAt(column, row, page, uint8_t(cell), uint8_t(cell >> 8), true);
}

} // namespace

void MOUSE_RemoveCursor()
{
    if (MOUSE_TextMode())
        RestoreTextBackground();
    else if (mouse.hidden == 0 && !mouse.inhibit_draw)
        RestoreGraphicsBackground();
}

void MOUSE_PaintCursor()
{
    if (mouse.hidden != 0 || mouse.inhibit_draw)
        return;
    INT10_SyncModeEntry();
    if (MOUSE_TextMode()) {
        DrawTextCursor();
        return;
    }
    if (mouse.page != MEM_ReadByte(bda::ACTIVE_PAGE))
        return;
    const int width = int(int10_current_mode->width);
    mouse.clip_x = int16_t(width - 1);
    mouse.clip_y = int16_t(int(int10_current_mode->height) - 1);
    // Positions run over 640 columns whatever the mode's width.
    const int x_ratio = width == 0 ? 640 : std::max(1, 640 / width);

    RestoreGraphicsBackground();
    SaveAdapterState();
    const int x = MOUSE_PosX() / x_ratio - mouse.hot_x;
    const int y = MOUSE_PosY() - mouse.hot_y;
    const Visible v = VisiblePart(x, y);
    mouse.background_x = int16_t(x);
    mouse.background_y = int16_t(y);
    mouse.background_saved = true;
    if (!v.Empty()) {
        for (int r = v.first_row; r <= v.last_row; ++r) {
            for (int c = v.first_column; c <= v.last_column; ++c)
                mouse.background[r * SIZE + c]
                    = INT10_ReadPixel(uint16_t(x + c), uint16_t(y + r), mouse.page);
        }
        const uint16_t* screen = ScreenMask();
        const uint16_t* cursor = CursorMask();
        for (int r = v.first_row; r <= v.last_row; ++r) {
            uint16_t screen_bits = uint16_t(screen[r] << v.first_column);
            uint16_t cursor_bits = uint16_t(cursor[r] << v.first_column);
            for (int c = v.first_column; c <= v.last_column; ++c) {
                uint8_t value = (screen_bits & 0x8000) ? mouse.background[r * SIZE + c] : 0;
                if (cursor_bits & 0x8000)
                    value ^= 0x0F;
                INT10_PlotPixel(uint16_t(x + c), uint16_t(y + r), mouse.page, value);
                screen_bits = uint16_t(screen_bits << 1);
                cursor_bits = uint16_t(cursor_bits << 1);
            }
        }
    }
    RestoreAdapterState();
}
