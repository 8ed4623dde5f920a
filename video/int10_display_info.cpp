// What the VGA BIOS tells about the display: the display combination code
// (INT 10h AH=1Ah), looked up in the table the save pointer chain names
// (4A8h -> video save pointer table -> secondary save pointer table ->
// display combination code table), and the functionality and state block
// (AH=1Bh) (IBM VGA technical reference, INT 10h AH=1Ah/1Bh).
#include <cstddef>

#include "machine/memory.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_state.h"
#include "video/video_bios_state.h"

namespace {

constexpr uint16_t UNKNOWN_DISPLAY = 0xFFFF;
constexpr uint8_t NO_ENTRY = 0xFF;

// The display combination code table: an entry count, version and maximum
// type code bytes, then two-byte entries (active display, alternate display).
struct DccTable {
    LinearAddress entries = 0;
    uint8_t count = 0;
    bool present = false;

    uint16_t Entry(uint32_t i) const { return MEM_ReadWord(entries + 2 * i); }
};

DccTable FindDccTable()
{
    DccTable t;
    const FarPtr16 save = MEM_ReadDword(bda::SAVE_POINTER);
    if (!save)
        return t;
    const FarPtr16 secondary = MEM_ReadDword(FarPtr16Linear(save) + 0x10);
    if (!secondary)
        return t;
    const FarPtr16 table = MEM_ReadDword(FarPtr16Linear(secondary) + 0x02);
    if (!table)
        return t;
    t.present = true;
    t.count = MEM_ReadByte(FarPtr16Linear(table));
    t.entries = FarPtr16Linear(table) + 4;
    return t;
}

// The active display's entry as BX gives it: an entry with only one display
// (its first byte 0) has that display in BL.
uint16_t CurrentCodes(const DccTable& t)
{
    const uint8_t index = MEM_ReadByte(bda::DCC_INDEX);
    if (!t.present || index >= t.count)
        return UNKNOWN_DISPLAY;
    const uint16_t entry = t.Entry(index);
    return (entry & 0xFF) ? entry : uint16_t(entry >> 8);
}

// The 64-byte block of AH=1Bh.
struct [[gnu::packed]] FunctionalityInfo {
    FarPtr16 static_functionality;
    uint8_t video_data[30]; // BIOS data 449h-466h
    uint8_t rows;
    uint16_t char_height;
    uint8_t active_display;
    uint8_t alternate_display;
    uint16_t colors;
    uint8_t pages;
    uint8_t scan_lines; // 0: 200, 1: 350, 2: 400, 3: 480
    uint8_t font_blocks[2];
    uint8_t state; // bit 5: blinking, bit 0: all modes on all displays
    uint8_t reserved[3];
    uint8_t memory; // 3: 256 KB
    uint8_t reserved2[14];
};
static_assert(sizeof(FunctionalityInfo) == 64);
static_assert(offsetof(FunctionalityInfo, rows) == 0x22
    && offsetof(FunctionalityInfo, colors) == 0x27 && offsetof(FunctionalityInfo, state) == 0x2D
    && offsetof(FunctionalityInfo, memory) == 0x31);

void WriteFunctionalityInfo(LinearAddress at, const FunctionalityInfo& info)
{
    MEM_WriteFromHost(at, &info, sizeof(info));
}

uint16_t ColorsOf(const VideoModeInfo& mode)
{
    switch (mode.type) {
    case VMODE_CGA2:
        return 2;
    case VMODE_CGA4:
        return 4;
    case VMODE_EGA:
        return (mode.mode == 0x0F || mode.mode == 0x11) ? 2 : 16;
    case VMODE_VGA:
        return 256;
    case VMODE_TEXT:
        return mode.mode == 7 ? 1 : 16;
    default:
        return 0;
    }
}

uint8_t ScanLinesOf(const VideoModeInfo& mode)
{
    switch (mode.height) {
    case 350:
        return 1;
    case 400:
        return 2;
    case 480:
        return 3;
    default:
        return 0;
    }
}

} // namespace

uint16_t INT10_GetDisplayCombination()
{
    return CurrentCodes(FindDccTable());
}

void INT10_SetDisplayCombination(uint16_t codes)
{
    const DccTable t = FindDccTable();
    uint8_t index = NO_ENTRY;
    const uint16_t swapped = uint16_t((codes << 8) | (codes >> 8));
    for (uint32_t i = 0; t.present && i < t.count; ++i) {
        const uint16_t entry = t.Entry(i);
        if (entry == codes || entry == swapped) {
            index = uint8_t(i);
            break;
        }
    }
    MEM_WriteByte(bda::DCC_INDEX, index);
}

void INT10_GetFunctionalityInfo(LinearAddress block)
{
    FunctionalityInfo info {};
    info.static_functionality = int10_state.static_functionality;
    MEM_ReadToHost(bda::VIDEO_MODE, info.video_data, sizeof(info.video_data));
    info.rows = uint8_t(MEM_ReadByte(bda::LAST_ROW) + 1);
    info.char_height = MEM_ReadWord(bda::CHAR_HEIGHT);
    const uint16_t codes = CurrentCodes(FindDccTable());
    info.active_display = codes == UNKNOWN_DISPLAY ? 0 : uint8_t(codes);
    if (const VideoModeInfo* mode = int10_current_mode) {
        info.colors = ColorsOf(*mode);
        info.pages = uint8_t(mode->pages);
        info.scan_lines = ScanLinesOf(*mode);
        info.state = mode->type == VMODE_TEXT ? 0x21 : 0x01;
    }
    info.memory = 0x03;
    WriteFunctionalityInfo(block, info);
}
