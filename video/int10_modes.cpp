// The video mode lists of the video BIOS and the lookups on them. Rows keep
// the geometry of each mode; the CRTC columns give the values the mode set
// programs (for the 6845 machines the register values themselves). The VGA
// rows 00h-13h follow the IBM VGA BIOS modes; the SVGA rows follow the VESA
// mode numbers and the Tseng and Paradise BIOS mode numbers.
#include "video/int10_modes.h"

#include <array>
#include <cstring>

#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_rom.h"
#include "video/vga_state.h"
#include "video/video_bios_state.h"

// Keeps the table of video modes for each machine and SVGA card, finds rows in it, and writes the
// chosen mode into the BIOS data area. The shared state is one pointer, int10_current_mode, which
// points at a constant row here and is null until a mode has been chosen. A mode set looks up a
// row in the list for its machine, stores the pointer, programs the hardware and ends in
// INT10_FinishModeSet, which dereferences the pointer without a check. INT10_SyncModeEntry goes
// the other way, from the mode byte in the data area back to a row, and INT10_PickTextModeVariant
// swaps a standard text row for its 350 or 200 line form.
const VideoModeInfo* int10_current_mode = nullptr;

namespace {

// Short names so that a table row fits on one line; they are ORed together in the last column, as
// in HC | LD.
constexpr uint64_t HC = MODE_HALF_CLOCK;
constexpr uint64_t LD = MODE_LINE_DOUBLE;
constexpr uint64_t PD = MODE_PIXEL_DOUBLE;

// mode, type, width, height, columns, rows, cell width, cell height, pages,
// memory, page length, htotal, vtotal, hdisplay end, vdisplay end, special
constexpr VideoModeInfo HERCULES_MODE
    = {0x07, VMODE_TEXT, 640, 350, 80, 25, 8, 14, 1, 0xB0000, 0x1000, 97, 25, 80, 25, 0};

// The vertical columns count character rows here, not scan lines: mode 04h shows 100 rows of two
// lines and mode 09h shows 50 rows of four, both 200 lines, matching MaxScanLine in the legacy
// mode set. There is no row for mode 7, so callers must replace or refuse that number before they
// look it up. Rows 08h-0Ah are for the Tandy and PCjr, yet a CGA gets the same list and has to
// bound the mode number itself.
constexpr VideoModeInfo CGA_MODES[] = {
    {0x00, VMODE_TEXT, 320, 400, 40, 25, 8, 8, 8, 0xB8000, 0x0800, 56, 31, 40, 25, 0},
    {0x01, VMODE_TEXT, 320, 400, 40, 25, 8, 8, 8, 0xB8000, 0x0800, 56, 31, 40, 25, 0},
    {0x02, VMODE_TEXT, 640, 400, 80, 25, 8, 8, 4, 0xB8000, 0x1000, 113, 31, 80, 25, 0},
    {0x03, VMODE_TEXT, 640, 400, 80, 25, 8, 8, 4, 0xB8000, 0x1000, 113, 31, 80, 25, 0},
    {0x04, VMODE_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xB8000, 0x4000, 56, 127, 40, 100, 0},
    {0x05, VMODE_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xB8000, 0x4000, 56, 127, 40, 100, 0},
    {0x06, VMODE_CGA2, 640, 200, 80, 25, 8, 8, 1, 0xB8000, 0x4000, 56, 127, 40, 100, 0},
    {0x08, VMODE_TANDY16, 160, 200, 20, 25, 8, 8, 8, 0xB8000, 0x2000, 56, 127, 40, 100, 0},
    {0x09, VMODE_TANDY16, 320, 200, 40, 25, 8, 8, 8, 0xB8000, 0x2000, 113, 63, 80, 50, 0},
    {0x0A, VMODE_CGA4, 640, 200, 80, 25, 8, 8, 8, 0xB8000, 0x2000, 113, 63, 80, 50, 0},
};

// Unlike the 6845 rows above, vtotal and vdisplay end count scan lines here: 350 shown of 366 in
// mode 03h, 200 of 262 in mode 04h.
constexpr VideoModeInfo EGA_MODES[] = {
    {0x00, VMODE_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xB8000, 0x0800, 50, 366, 40, 350, HC},
    {0x01, VMODE_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xB8000, 0x0800, 50, 366, 40, 350, HC},
    {0x02, VMODE_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xB8000, 0x1000, 96, 366, 80, 350, 0},
    {0x03, VMODE_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xB8000, 0x1000, 96, 366, 80, 350, 0},
    {0x04, VMODE_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xB8000, 0x4000, 60, 262, 40, 200, HC | LD},
    {0x05, VMODE_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xB8000, 0x4000, 60, 262, 40, 200, HC | LD},
    {0x06, VMODE_CGA2, 640, 200, 80, 25, 8, 8, 1, 0xB8000, 0x4000, 120, 262, 80, 200, LD},
    {0x07, VMODE_TEXT, 720, 350, 80, 25, 9, 14, 8, 0xB0000, 0x1000, 120, 440, 80, 350, 0},
    {0x0D, VMODE_EGA, 320, 200, 40, 25, 8, 8, 8, 0xA0000, 0x2000, 60, 262, 40, 200, HC | LD},
    {0x0E, VMODE_EGA, 640, 200, 80, 25, 8, 8, 4, 0xA0000, 0x4000, 120, 262, 80, 200, LD},
    {0x0F, VMODE_EGA, 640, 350, 80, 25, 8, 14, 2, 0xA0000, 0x8000, 96, 366, 80, 350, 0},
    {0x10, VMODE_EGA, 640, 350, 80, 25, 8, 14, 2, 0xA0000, 0x8000, 96, 366, 80, 350, 0},
};

// Text modes 0-3 and 7 at 350 and 200 lines (the mode 7 row serves both).
constexpr VideoModeInfo VGA_TEXT_350[] = {
    {0x00, VMODE_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xB8000, 0x0800, 50, 449, 40, 350, HC},
    {0x01, VMODE_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xB8000, 0x0800, 50, 449, 40, 350, HC},
    {0x02, VMODE_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xB8000, 0x1000, 100, 449, 80, 350, 0},
    {0x03, VMODE_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xB8000, 0x1000, 100, 449, 80, 350, 0},
    {0x07, VMODE_TEXT, 720, 350, 80, 25, 9, 14, 8, 0xB0000, 0x1000, 100, 449, 80, 350, 0},
};
// Mode 7 has no row here, so it must not be looked up in this table; INT10_PickTextModeVariant
// sends it to the 350 line table instead. The picture is 200 lines high but vdisplay end is 400,
// because LD shows each line twice.
constexpr VideoModeInfo VGA_TEXT_200[] = {
    {0x00, VMODE_TEXT, 320, 200, 40, 25, 8, 8, 8, 0xB8000, 0x0800, 50, 449, 40, 400, HC | LD},
    {0x01, VMODE_TEXT, 320, 200, 40, 25, 8, 8, 8, 0xB8000, 0x0800, 50, 449, 40, 400, HC | LD},
    {0x02, VMODE_TEXT, 640, 200, 80, 25, 8, 8, 8, 0xB8000, 0x1000, 100, 449, 80, 400, LD},
    {0x03, VMODE_TEXT, 640, 200, 80, 25, 8, 8, 8, 0xB8000, 0x1000, 100, 449, 80, 400, LD},
};

// The standard VGA modes 00h-13h: the first rows of every VGA list.
constexpr std::array<VideoModeInfo, 15> VGA_STANDARD = {{
    {0x00, VMODE_TEXT, 360, 400, 40, 25, 9, 16, 8, 0xB8000, 0x0800, 50, 449, 40, 400, HC},
    {0x01, VMODE_TEXT, 360, 400, 40, 25, 9, 16, 8, 0xB8000, 0x0800, 50, 449, 40, 400, HC},
    {0x02, VMODE_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xB8000, 0x1000, 100, 449, 80, 400, 0},
    {0x03, VMODE_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xB8000, 0x1000, 100, 449, 80, 400, 0},
    {0x04, VMODE_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xB8000, 0x4000, 50, 449, 40, 400, HC | LD},
    {0x05, VMODE_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xB8000, 0x4000, 50, 449, 40, 400, HC | LD},
    {0x06, VMODE_CGA2, 640, 200, 80, 25, 8, 8, 1, 0xB8000, 0x4000, 100, 449, 80, 400, LD},
    {0x07, VMODE_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xB0000, 0x1000, 100, 449, 80, 400, 0},
    {0x0D, VMODE_EGA, 320, 200, 40, 25, 8, 8, 8, 0xA0000, 0x2000, 50, 449, 40, 400, HC | LD},
    {0x0E, VMODE_EGA, 640, 200, 80, 25, 8, 8, 4, 0xA0000, 0x4000, 100, 449, 80, 400, LD},
    {0x0F, VMODE_EGA, 640, 350, 80, 25, 8, 14, 2, 0xA0000, 0x8000, 100, 449, 80, 350, 0},
    {0x10, VMODE_EGA, 640, 350, 80, 25, 8, 14, 2, 0xA0000, 0x8000, 100, 449, 80, 350, 0},
    {0x11, VMODE_EGA, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0xA000, 100, 525, 80, 480, 0},
    {0x12, VMODE_EGA, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0xA000, 100, 525, 80, 480, 0},
    {0x13, VMODE_VGA, 320, 200, 40, 25, 8, 8, 1, 0xA0000, 0x2000, 100, 449, 80, 400, 0},
}};

// The 15 and 16 bit rows carry twice the horizontal counts of the 8 bit row of the same size:
// 640x480 has hdisplay end 80 in mode 101h but 160 in modes 110h and 111h. Rows above 11Fh are
// hidden by INT10_FindMode when vesa_oldvbe is set. The array length is written out: one row too
// many does not compile, but one too few leaves a zeroed row that is still counted, so change the
// length together with the rows.
constexpr std::array<VideoModeInfo, 52> VGA_EXTENDED = {{
    {0x054, VMODE_TEXT, 1056, 344, 132, 43, 8, 8, 1, 0xB8000, 0x4000, 160, 449, 132, 344, 0},
    {0x055, VMODE_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xB8000, 0x2000, 160, 449, 132, 400, 0},
    {0x069, VMODE_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 0},
    {0x06A, VMODE_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 128, 663, 100, 600, 0},
    {0x100, VMODE_LIN8, 640, 400, 80, 25, 8, 16, 1, 0xA0000, 0x10000, 100, 449, 80, 400, 0},
    {0x101, VMODE_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 0},
    {0x102, VMODE_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 132, 628, 100, 600, 0},
    {0x103, VMODE_LIN8, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 132, 628, 100, 600, 0},
    {0x104, VMODE_LIN4, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0x10000, 168, 806, 128, 768, 0},
    {0x105, VMODE_LIN8, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0x10000, 168, 806, 128, 768, 0},
    {0x106, VMODE_LIN4, 1280, 1024, 160, 64, 8, 16, 1, 0xA0000, 0x10000, 212, 1066, 160, 1024, 0},
    {0x107, VMODE_LIN8, 1280, 1024, 160, 64, 8, 16, 1, 0xA0000, 0x10000, 212, 1066, 160, 1024, 0},
    {0x108, VMODE_TEXT, 640, 480, 80, 60, 8, 8, 2, 0xB8000, 0x4000, 100, 525, 80, 480, 0},
    {0x109, VMODE_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xB8000, 0x2000, 160, 449, 132, 400, 0},
    {0x10A, VMODE_TEXT, 1056, 688, 132, 43, 8, 8, 1, 0xB8000, 0x4000, 160, 449, 132, 344, 0},
    {0x10B, VMODE_TEXT, 1056, 400, 132, 50, 8, 8, 1, 0xB8000, 0x4000, 160, 449, 132, 400, 0},
    {0x10C, VMODE_TEXT, 1056, 480, 132, 60, 8, 8, 2, 0xB8000, 0x4000, 160, 531, 132, 480, 0},
    {0x10D, VMODE_LIN15, 320, 200, 40, 25, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, LD | PD},
    {0x10E, VMODE_LIN16, 320, 200, 40, 25, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, LD | PD},
    {0x10F, VMODE_LIN32, 320, 200, 40, 25, 8, 8, 1, 0xA0000, 0x10000, 50, 449, 40, 400, LD | PD},
    {0x110, VMODE_LIN15, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 200, 525, 160, 480, 0},
    {0x111, VMODE_LIN16, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 200, 525, 160, 480, 0},
    {0x112, VMODE_LIN32, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 0},
    {0x113, VMODE_LIN15, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 264, 628, 200, 600, 0},
    {0x114, VMODE_LIN16, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 264, 628, 200, 600, 0},
    {0x115, VMODE_LIN32, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 132, 628, 100, 600, 0},
    {0x116, VMODE_LIN15, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0x10000, 336, 806, 256, 768, 0},
    {0x117, VMODE_LIN16, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0x10000, 336, 806, 256, 768, 0},
    {0x118, VMODE_LIN32, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0x10000, 168, 806, 128, 768, 0},
    {0x150, VMODE_LIN8, 320, 200, 40, 25, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, LD | PD},
    {0x151, VMODE_LIN8, 320, 240, 40, 30, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, LD | PD},
    {0x152, VMODE_LIN8, 320, 400, 40, 50, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, PD},
    {0x153, VMODE_LIN8, 320, 480, 40, 60, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, PD},
    {0x160, VMODE_LIN15, 320, 240, 40, 30, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, LD | PD},
    {0x161, VMODE_LIN15, 320, 400, 40, 50, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, PD},
    {0x162, VMODE_LIN15, 320, 480, 40, 60, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, PD},
    {0x165, VMODE_LIN15, 640, 400, 80, 25, 8, 16, 1, 0xA0000, 0x10000, 200, 449, 160, 400, 0},
    {0x170, VMODE_LIN16, 320, 240, 40, 30, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, LD | PD},
    {0x171, VMODE_LIN16, 320, 400, 40, 50, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, PD},
    {0x172, VMODE_LIN16, 320, 480, 40, 60, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, PD},
    {0x175, VMODE_LIN16, 640, 400, 80, 25, 8, 16, 1, 0xA0000, 0x10000, 200, 449, 160, 400, 0},
    {0x190, VMODE_LIN32, 320, 240, 40, 30, 8, 8, 1, 0xA0000, 0x10000, 50, 525, 40, 480, LD | PD},
    {0x191, VMODE_LIN32, 320, 400, 40, 50, 8, 8, 1, 0xA0000, 0x10000, 50, 449, 40, 400, PD},
    {0x192, VMODE_LIN32, 320, 480, 40, 60, 8, 8, 1, 0xA0000, 0x10000, 50, 525, 40, 480, PD},
    {0x207, VMODE_LIN8, 1152, 864, 160, 64, 8, 16, 1, 0xA0000, 0x10000, 182, 948, 144, 864, 0},
    {0x209, VMODE_LIN15, 1152, 864, 160, 64, 8, 16, 1, 0xA0000, 0x10000, 364, 948, 288, 864, 0},
    {0x20A, VMODE_LIN16, 1152, 864, 160, 64, 8, 16, 1, 0xA0000, 0x10000, 364, 948, 288, 864, 0},
    {0x213, VMODE_LIN32, 640, 400, 80, 25, 8, 16, 1, 0xA0000, 0x10000, 100, 449, 80, 400, 0},
    {0x222, VMODE_LIN8, 848, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 132, 525, 106, 480, 0},
    {0x223, VMODE_LIN15, 848, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 264, 525, 212, 480, 0},
    {0x224, VMODE_LIN16, 848, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 264, 525, 212, 480, 0},
    {0x225, VMODE_LIN32, 848, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 132, 525, 106, 480, 0},
}};

// All these numbers lie above 13h, so none collides with a standard row, and below 80h, so
// ModeByte stores them unchanged. The 132 column text modes come twice, at B0000h (18h-1Ah) and at
// B8000h (22h-24h).
constexpr std::array<VideoModeInfo, 18> TSENG_EXTENDED = {{
    {0x18, VMODE_TEXT, 1056, 688, 132, 44, 8, 8, 1, 0xB0000, 0x4000, 192, 800, 132, 704, 0},
    {0x19, VMODE_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xB0000, 0x2000, 192, 449, 132, 400, 0},
    {0x1A, VMODE_TEXT, 1056, 400, 132, 28, 8, 16, 1, 0xB0000, 0x2000, 192, 449, 132, 448, 0},
    {0x22, VMODE_TEXT, 1056, 688, 132, 44, 8, 8, 1, 0xB8000, 0x4000, 192, 800, 132, 704, 0},
    {0x23, VMODE_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xB8000, 0x2000, 192, 449, 132, 400, 0},
    {0x24, VMODE_TEXT, 1056, 400, 132, 28, 8, 16, 1, 0xB8000, 0x2000, 192, 449, 132, 448, 0},
    {0x25, VMODE_LIN4, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0xA000, 100, 525, 80, 480, 0},
    {0x29, VMODE_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0xA000, 128, 663, 100, 600, 0},
    {0x2D, VMODE_LIN8, 640, 350, 80, 21, 8, 16, 1, 0xA0000, 0x10000, 100, 449, 80, 350, 0},
    {0x2E, VMODE_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 0},
    {0x2F, VMODE_LIN8, 640, 400, 80, 25, 8, 16, 1, 0xA0000, 0x10000, 100, 449, 80, 400, 0},
    {0x30, VMODE_LIN8, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 128, 663, 100, 600, 0},
    {0x36, VMODE_LIN4, 960, 720, 120, 45, 8, 16, 1, 0xA0000, 0xA000, 120, 800, 120, 720, 0},
    {0x37, VMODE_LIN4, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0xA000, 128, 800, 128, 768, 0},
    {0x38, VMODE_LIN8, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0x10000, 128, 800, 128, 768, 0},
    {0x3D, VMODE_LIN4, 1280, 1024, 160, 64, 8, 16, 1, 0xA0000, 0xA000, 160, 1152, 160, 1024, 0},
    {0x3E, VMODE_LIN4, 1280, 960, 160, 60, 8, 16, 1, 0xA0000, 0xA000, 160, 1024, 160, 960, 0},
    {0x6A, VMODE_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0xA000, 128, 663, 100, 600, 0},
}};

// The 9 line cell of modes 54h and 56h matches no case in the font choice of INT10_FinishModeSet,
// so setting them leaves the graphics font vector as it was.
constexpr std::array<VideoModeInfo, 8> PARADISE_EXTENDED = {{
    {0x54, VMODE_TEXT, 1056, 688, 132, 43, 8, 9, 1, 0xB0000, 0x4000, 192, 720, 132, 688, 0},
    {0x55, VMODE_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xB0000, 0x2000, 192, 449, 132, 400, 0},
    {0x56, VMODE_TEXT, 1056, 688, 132, 43, 8, 9, 1, 0xB0000, 0x4000, 192, 720, 132, 688, 0},
    {0x57, VMODE_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xB0000, 0x2000, 192, 449, 132, 400, 0},
    {0x58, VMODE_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0xA000, 128, 663, 100, 600, 0},
    {0x5D, VMODE_LIN4, 1024, 768, 128, 48, 8, 16, 1, 0xA0000, 0x10000, 128, 800, 128, 768, 0},
    {0x5E, VMODE_LIN8, 640, 400, 80, 25, 8, 16, 1, 0xA0000, 0x10000, 100, 449, 80, 400, 0},
    {0x5F, VMODE_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 0},
}};

// Builds one list from two at compile time. The rows of the first come first, and since lookups
// take the first match, a standard row would win over an extended row with the same number.
template <size_t A, size_t B>
constexpr std::array<VideoModeInfo, A + B> Join(
    const std::array<VideoModeInfo, A>& first, const std::array<VideoModeInfo, B>& second)
{
    // The braces are needed: before C++20 a constexpr function may not hold an uninitialised
    // local.
    std::array<VideoModeInfo, A + B> out {};
    for (size_t i = 0; i < A; ++i)
        out[i] = first[i];
    // The second list starts at index A; after the 15 standard rows, the first VGA extended row
    // (054h) lands at index 15.
    for (size_t i = 0; i < B; ++i)
        out[A + i] = second[i];
    return out;
}

constexpr auto VGA_MODES = Join(VGA_STANDARD, VGA_EXTENDED);
constexpr auto TSENG_MODES = Join(VGA_STANDARD, TSENG_EXTENDED);
constexpr auto PARADISE_MODES = Join(VGA_STANDARD, PARADISE_EXTENDED);
// 15 standard rows plus 52 extended ones. Adding a VGA row means changing the array length and
// this number.
static_assert(VGA_MODES.size() == 67);

// Works for plain arrays and std::array alike. The list only points at the rows, so the argument
// must outlive it; the tables here have static storage, whereas a temporary would leave a dangling
// pointer.
template <typename T> constexpr VideoModeList ListOf(const T& rows)
{
    return {&rows[0], std::size(rows)};
}

// The list of a VGA machine, by its SVGA chip. Any chip without a case of its own, CARD_S3 among
// them, gets the list with the VESA numbers.
VideoModeList CardList()
{
    switch (svga_chip) {
    case CARD_ET4000:
    case CARD_ET3000:
        return ListOf(TSENG_MODES);
    case CARD_PARADISE:
        return ListOf(PARADISE_MODES);
    default:
        return ListOf(VGA_MODES);
    }
}

// A linear search on the mode number, which is not the row index: mode 0Dh is at index 8 of the
// standard VGA rows because 08h-0Ch are absent.
const VideoModeInfo* FindIn(const VideoModeInfo* rows, size_t count, uint32_t mode)
{
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].mode == mode)
            return &rows[i];
    }
    return nullptr;
}

// BIOS mode byte of a row: VESA modes store the low byte of (mode + 68h).
uint8_t ModeByte(uint32_t mode)
{
    // For example 101h + 68h = 169h, stored as 69h. The byte is ambiguous, since 69h is also the
    // number of a row of its own; INT10_SyncModeEntry has to allow for that.
    return mode > 0x7F ? uint8_t((mode + 0x68) & 0xFF) : uint8_t(mode);
}

// Fills guest memory from start up to but not including end, two bytes at a time, so the range
// should be an even number of bytes. B8000h to C0000h is 32 KB, or 16384 words.
void FillWords(LinearAddress start, LinearAddress end, uint16_t value)
{
    for (LinearAddress at = start; at < end; at += 2)
        MEM_WriteWord(at, value);
}

// Clears by mode type: the CGA and text types through guest addresses, the planar and linear types
// directly in the adapter's host buffers. The whole window or buffer is cleared, not just the
// visible page.
void ClearVideoMemory(const VideoModeInfo& row)
{
    switch (row.type) {
    case VMODE_CGA4:
    case VMODE_TANDY16:
        // Only modes 09h and 0Ah pass this test, the same two for which ProgramPcjr writes F6h to
        // the page register.
        if (machine_kind == MACHINE_PCJR && row.mode > 8) {
            FillWords(0x18000, 0x20000, 0x0000); // the PCjr's video memory in RAM
            return;
        }
        FillWords(0xB8000, 0xC0000, 0x0000);
        return;
    case VMODE_CGA2:
        FillWords(0xB8000, 0xC0000, 0x0000);
        return;
    case VMODE_TEXT:
        // In memory order 0720h is the character 20h, a space, followed by the attribute 07h, so
        // the cleared screen holds blanks in the normal colour and not zero bytes.
        if (row.mode == 7)
            FillWords(0xB0000, 0xB8000, 0x0720);
        else
            FillWords(0xB8000, 0xC0000, 0x0720);
        return;
    // These types are named so that they do not fall into the default case, which would wipe the
    // adapter's buffers.
    case VMODE_HERC_GRAPHICS:
    case VMODE_HERC_TEXT:
    case VMODE_CGA_COMPOSITE:
    case VMODE_TANDY2:
    case VMODE_TANDY4:
    case VMODE_TANDY_TEXT:
    case VMODE_NONE:
        return;
    default: {
        // Planar, chained and linear modes: both host buffers at once.
        VgaMemory& vmem = vga_state.vmem;
        // Either buffer pointer may be null, and each is checked on its own.
        if (vmem.video_memory)
            std::memset(vmem.video_memory, 0, vmem.memory_size);
        // This buffer is twice memory_size bytes long; the cast widens the size before it is
        // doubled.
        if (vmem.fast_memory)
            std::memset(vmem.fast_memory, 0, 2 * size_t(vmem.memory_size));
        return;
    }
    }
}

} // namespace

// The rows that belong to the machine being emulated. The CGA, Tandy and PCjr share one list, so
// finding a row in it does not prove that a plain CGA has the mode.
VideoModeList INT10_ModeList()
{
    switch (machine_kind) {
    case MACHINE_HERCULES:
        return {&HERCULES_MODE, 1};
    case MACHINE_CGA:
    case MACHINE_TANDY:
    case MACHINE_PCJR:
        return ListOf(CGA_MODES);
    case MACHINE_EGA:
        return ListOf(EGA_MODES);
    default:
        return CardList();
    }
}

// Returns null for an unknown mode, and also for a known one above 11Fh while vesa_oldvbe is set:
// mode 150h is then reported as missing unless ignore_oldvbe is true.
const VideoModeInfo* INT10_FindMode(const VideoModeList& list, uint32_t mode, bool ignore_oldvbe)
{
    if (!ignore_oldvbe && int10_state.vesa_oldvbe && mode > 0x11F)
        return nullptr;
    return FindIn(list.rows, list.count, mode);
}

const VideoModeInfo* INT10_HerculesMode()
{
    return &HERCULES_MODE;
}

// Gives out the CGA rows whatever the machine is; a Hercules with a colour display in the
// equipment word needs them, though its own list holds only mode 7.
VideoModeList INT10_CgaModeList()
{
    return ListOf(CGA_MODES);
}

// Swaps the current row for the one with the scan line count chosen in the data area. It reads and
// replaces int10_current_mode, so the standard row must be stored there first; no register is
// touched.
void INT10_PickTextModeVariant()
{
    const VideoModeInfo* row = int10_current_mode;
    // Extended text modes, such as 108h, have no variants and keep their row.
    if (!row || row->type != VMODE_TEXT || (row->mode > 3 && row->mode != 7))
        return;
    // Of these two bits, 00h selects 350 lines and 80h selects 200, except that mode 7 gets its
    // 350 line row for both. With 10h or 90h the row stays as it is, which is the 400 line one
    // when it came from the standard list.
    const uint8_t lines = MEM_ReadByte(bda::VGA_FLAGS) & 0x90;
    if (lines == 0x00 || (lines == 0x80 && row->mode == 7)) {
        // The result is not checked for null. That holds because each number that gets this far,
        // 0-3 and 7 here and 0-3 in the 200 line table, has a row; removing one would leave a null
        // current mode.
        int10_current_mode = FindIn(VGA_TEXT_350, std::size(VGA_TEXT_350), row->mode);
    } else if (lines == 0x80) {
        int10_current_mode = FindIn(VGA_TEXT_200, std::size(VGA_TEXT_200), row->mode);
    }
}

// Brings int10_current_mode into line with the mode byte in the BIOS data area, which a guest can
// write without a mode set. Only the pointer changes: no port, memory or other data area field is
// written.
void INT10_SyncModeEntry()
{
    const uint8_t mode = MEM_ReadByte(bda::VIDEO_MODE);
    // The variants of a text mode share its number, so a 350 or 200 line row already picked is
    // kept. A VESA row never matches here, since its number does not fit in a byte.
    if (int10_current_mode && int10_current_mode->mode == mode)
        return;
    const VideoModeInfo* found = nullptr;
    switch (machine_kind) {
    // The CGA numbers are accepted too, because the legacy mode set makes a CGA row current when
    // the equipment word names a colour display.
    case MACHINE_HERCULES:
        if (mode <= 6)
            found = INT10_FindMode(ListOf(CGA_MODES), mode);
        else if (mode == 7)
            found = &HERCULES_MODE;
        break;
    case MACHINE_CGA:
        if (mode <= 6)
            found = INT10_FindMode(ListOf(CGA_MODES), mode);
        break;
    case MACHINE_TANDY:
    case MACHINE_PCJR:
        // Mode 7 has no row in this list; the legacy mode set turns it into mode 0 and so stores 0
        // in the data area.
        if (mode != 7 && mode <= 0x0A)
            found = INT10_FindMode(ListOf(CGA_MODES), mode);
        break;
    case MACHINE_EGA:
        found = INT10_FindMode(ListOf(EGA_MODES), mode);
        break;
    // Adding 98h undoes the 68h for modes 100h and up, as 68h + 98h = 100h: byte 69h gives 101h.
    // Without this test, byte 69h would find row 069h and replace the current 101h, and 6Ah would
    // replace 102h by a row with other CRTC timings.
    default:
        // On the S3 card a VESA mode's BIOS byte is its number plus 68h: keep it.
        if (svga_chip == CARD_S3 && mode > 0x67 && int10_current_mode
            && int10_current_mode->mode == mode + 0x98)
            return;
        found = INT10_FindMode(CardList(), mode);
        break;
    }
    // A byte that names no mode of this machine leaves the current row in place.
    if (!found)
        return;
    int10_current_mode = found;
    // This must follow the assignment above, because the variant is picked from
    // int10_current_mode.
    if (machine_kind == MACHINE_VGA && found->type == VMODE_TEXT)
        INT10_PickTextModeVariant();
}

// The common end of a mode set: clears memory if asked, records the mode in the BIOS data area,
// homes the cursors, selects page 0 and sets the font vector. int10_current_mode must already
// point at the new row, since it is dereferenced at once.
void INT10_FinishModeSet(bool clear)
{
    const VideoModeInfo& row = *int10_current_mode;
    if (clear)
        ClearVideoMemory(row);

    MEM_WriteByte(bda::VIDEO_MODE, ModeByte(row.mode));
    MEM_WriteWord(bda::COLUMNS, uint16_t(row.columns));
    // The field is 16 bits wide, so a page length of 10000h, as in the linear modes, is stored as
    // 0.
    MEM_WriteWord(bda::PAGE_SIZE, uint16_t(row.page_length));
    // Masking out bit 3 lets one comparison catch the two monochrome modes: 07h stays 7 and 0Fh
    // becomes 7. Other modes get the colour port.
    MEM_WriteWord(bda::CRTC_PORT, (row.mode & ~8u) == 7 ? 0x3B4 : 0x3D4);
    // Holds the index of the last row, not the number of rows: 24 for a 25 row mode.
    MEM_WriteByte(bda::LAST_ROW, uint8_t(row.rows - 1));
    MEM_WriteWord(bda::CHAR_HEIGHT, uint16_t(row.cell_height));
    // Bit 7 records that the caller asked for video memory to be kept.
    MEM_WriteByte(bda::VIDEO_CONTROL, clear ? 0x60 : 0xE0);
    MEM_WriteByte(bda::SWITCHES, 0x09);
    // The test matters: ProgramTandy and ProgramPcjr keep their copy of page register 3DFh in this
    // same byte, and it must survive to the end of the mode set.
    if (machine_kind == MACHINE_VGA)
        MEM_WriteByte(bda::DCC_INDEX, 0x0B);

    if (row.type == VMODE_TEXT)
        INT10_DefineCursorShape(6, 7);
    // Homes the cursor for eight pages even when the mode has fewer, so no position from the
    // previous mode is left behind.
    for (uint8_t page = 0; page < 8; ++page)
        INT10_MoveCursor(0, 0, page);
    INT10_SelectPage(0);

    FarPtr16 font = 0;
    // The standard text modes get the 8x8 font here whatever their cell height, so VGA mode 03h
    // with its 16 line cell does too. Other modes go by cell height: 10h takes the 8x14 font and
    // 12h the 8x16 one.
    if (row.mode <= 3 || row.mode == 7) {
        font = int10_state.font_8x8_lower;
    } else {
        switch (row.cell_height) {
        case 8:
            font = int10_state.font_8x8_lower;
            break;
        case 14:
            font = int10_state.font_8x14;
            break;
        case 16:
            font = int10_state.font_8x16;
            break;
        default:
            break;
        }
    }
    // Zero means that no font fits the cell height or that its pointer is not set; the vector then
    // keeps its old value.
    if (font)
        MEM_WriteDword(INT10_VECTOR_GRAPHICS_FONT, font);
}

// Bytes needed for one screen of the mode, or 0 when the machine is not a VGA, the mode is unknown
// or its type is not sized here.
uint64_t INT10_VesaModeMemorySize(uint32_t mode)
{
    if (machine_kind != MACHINE_VGA)
        return 0;
    // Passing true finds rows above 11Fh as well, so their size is known even while vesa_oldvbe
    // hides them from ordinary lookups.
    const VideoModeInfo* row = INT10_FindMode(CardList(), mode, true);
    if (!row)
        return 0;
    // For 640x480 this is 307200 pixels: 307200 bytes in mode 101h, 614400 in 111h and 1228800 in
    // 112h. Mode 102h packs two pixels in a byte, so its 480000 pixels take 240000 bytes.
    const uint64_t pixels = row->width * row->height;
    switch (row->type) {
    case VMODE_LIN4:
        return pixels / 2;
    case VMODE_LIN8:
        return pixels;
    // 15 bit pixels take two bytes, just like 16 bit ones.
    case VMODE_LIN15:
    case VMODE_LIN16:
        return pixels * 2;
    case VMODE_LIN32:
        return pixels * 4;
    case VMODE_TEXT:
        // A character and an attribute byte per cell: mode 109h needs 132 * 25 * 2 = 6600 bytes.
        return row->columns * row->rows * 2;
    // The CGA, planar EGA and 13h types end here, so a standard graphics mode such as 12h gives 0
    // although its row exists.
    default:
        return 0;
    }
}
