// The character generator of the EGA and VGA BIOS (INT 10h AH=11h): fonts
// are loaded into plane 2, where the text modes read their glyphs, 32 bytes
// per character in eight blocks of 8 KB; the "reload" forms also set the
// character height, the rows and the cursor for the new font (IBM VGA
// technical reference, INT 10h AH=11h).
#include <algorithm>

#include "bios/mouse.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_ports.h"
#include "video/int10_rom.h"
#include "video/video_bios_state.h"

namespace {

// Where block n starts in plane 2: blocks 0-3 at 16 KB steps, 4-7 between them.
constexpr uint32_t BLOCK_OFFSETS[8]
    = {0x0000, 0x4000, 0x8000, 0xC000, 0x2000, 0x6000, 0xA000, 0xE000};
// Plane 2 keeps 32 bytes for a character whatever the font height, so code c starts at c * 32; 256
// of these slots fill one 8 KB block.
constexpr uint32_t GLYPH_SLOT = 32;
constexpr uint32_t ALTERNATE_LIMIT = 256; // entries read from an alternate table at most

LinearAddress EsAt(uint16_t offset)
{
    return segment_bases[SEG_ES] + offset;
}

// AX=1130h hands its font pointer back to the guest in ES:BP.
void ReturnPointer(FarPtr16 pointer)
{
    CPU_LoadRealModeDataSegment(SEG_ES, FarPtr16Segment(pointer));
    reg_bp = FarPtr16Offset(pointer);
}

// The "rows" rule of AX=1121h-1124h: BL 0 takes DL, 1-3 the fixed counts.
void SetRowsFromCode()
{
    // 484h holds the row count minus 1, so BL 1 means 14 rows, BL 3 means 43, and BL 2 or a higher
    // code means 25.
    uint8_t last_row;
    switch (reg_bl) {
    case 0:
        last_row = uint8_t(reg_dl - 1);
        break;
    case 1:
        last_row = 13;
        break;
    case 3:
        last_row = 42;
        break;
    default:
        last_row = 24;
        break;
    }
    MEM_WriteByte(bda::LAST_ROW, last_row);
}

// Nothing is uploaded here: graphics modes read glyphs through vector 43h while drawing, so a new
// pointer and height are enough. The CRTC is not touched.
void SetGraphicsFont(FarPtr16 font, uint16_t height)
{
    MEM_WriteDword(INT10_VECTOR_GRAPHICS_FONT, font);
    MEM_WriteWord(bda::CHAR_HEIGHT, height);
    SetRowsFromCode();
}

// Fits the text geometry to a new font height. A 400-line mode with height 16 gets 25 rows, last
// row 24 and a page of 25 * 2 * 80 + 256 = 4256 bytes at 80 columns; height 14 gets 28 rows and
// uses 392 lines. Height must not be 0, which the caller checks.
void Reload(uint8_t height)
{
    const uint16_t crtc = MEM_ReadWord(bda::CRTC_PORT);
    const uint8_t max_scan = INT10_ReadIndexed(crtc, 0x09);
    // The low five bits hold the last scan line of a character; the upper three belong to other
    // functions and are kept.
    INT10_WriteIndexed(crtc, 0x09, uint8_t((max_scan & 0xE0) | (height - 1)));
    const uint64_t screen_height = int10_current_mode->height;
    const uint64_t rows = screen_height / height;
    // 200-line modes are scanned twice on the display, so the CRTC counts 400 lines for them.
    const uint64_t lines = rows * height * (screen_height == 200 ? 2 : 1);
    // Register 12h takes the low eight bits of the last displayed line: 399 is written as 8Fh.
    INT10_WriteIndexed(crtc, 0x12, uint8_t(lines - 1));
    if (int10_current_mode->mode == 7) {
        const uint8_t underline = INT10_ReadIndexed(crtc, 0x14);
        // Mode 7 shows underlines, so the underline moves to the bottom line of the new cell.
        INT10_WriteIndexed(crtc, 0x14, uint8_t((underline & 0xE0) | (height - 1)));
    }
    MEM_WriteByte(bda::LAST_ROW, uint8_t(rows - 1));
    MEM_WriteByte(bda::CHAR_HEIGHT, height);
    MEM_WriteWord(bda::PAGE_SIZE, uint16_t(rows * 2 * MEM_ReadByte(bda::COLUMNS) + 256));
    if (height <= 13)
        INT10_DefineCursorShape(uint8_t(height - 2), uint8_t(height - 1));
    else
        INT10_DefineCursorShape(uint8_t(height - 3), uint8_t(height - 2));
}

// Loads all 256 glyphs from code 0 into the block in BL. Bit 7 of BL is masked off because
// INT10_UploadFontBlock takes it as the request for an alternate table.
void UploadRomFont(FarPtr16 font, uint8_t height, bool reload)
{
    INT10_UploadFontBlock(FarPtr16Linear(font), reload, 256, 0, reg_bl & 0x7F, height);
}

} // namespace

// Copies `count` glyphs of `height` bytes each to the slots from `first` on. Block bit 7 also
// applies the alternate table that follows the glyphs directly. The VGA registers are not saved:
// the values written at the end are those of text modes.
void INT10_UploadFontBlock(LinearAddress source, bool reload, uint32_t count, uint32_t first,
    uint8_t block, uint8_t height)
{
    const LinearAddress base = 0xA0000 + BLOCK_OFFSETS[block & 7];
    const LinearAddress destination = base + first * GLYPH_SLOT;

    // Plane 2 alone, flat addressing, memory at A0000h (64 KB).
    INT10_WriteIndexed(0x3C4, 0x02, 0x04);
    INT10_WriteIndexed(0x3C4, 0x04, 0x07);
    INT10_WriteIndexed(0x3CE, 0x04, 0x02);
    INT10_WriteIndexed(0x3CE, 0x05, 0x00);
    INT10_WriteIndexed(0x3CE, 0x06, 0x04);

    // The source is packed and the destination is not: at height 14, glyph 2 is read from offset
    // 28 and written to offset 64. The rest of a slot keeps its old bytes.
    for (uint32_t i = 0; i < count; ++i)
        MEM_CopyBlock(destination + i * GLYPH_SLOT, source + i * height, height);
    if (block & 0x80) {
        // Each alternate entry is a character code followed by its glyph, and code 0 ends the
        // table. The entries overwrite slots just loaded, so this must come after the main copy.
        LinearAddress entry = source + count * height;
        for (uint32_t n = 0; n < ALTERNATE_LIMIT; ++n) {
            const uint8_t code = MEM_ReadByte(entry);
            if (code == 0)
                break;
            MEM_CopyBlock(destination + code * GLYPH_SLOT, entry + 1, height);
            entry += height + 1u;
        }
    }

    // Back to odd/even text addressing of planes 0 and 1.
    INT10_WriteIndexed(0x3C4, 0x02, 0x03);
    INT10_WriteIndexed(0x3C4, 0x04, 0x03);
    INT10_WriteIndexed(0x3CE, 0x04, 0x00);
    INT10_WriteIndexed(0x3CE, 0x05, 0x10);
    // The text window is B0000h for a monochrome CRTC port and B8000h for a colour one.
    INT10_WriteIndexed(0x3CE, 0x06, MEM_ReadWord(bda::CRTC_PORT) == 0x3B4 ? 0x0A : 0x0E);

    // A height of 0 loads nothing and leaves the geometry as it is.
    if (reload && height != 0)
        Reload(height);
}

// Reloads block 0 with the ROM font of the current mode's cell height, without changing the
// geometry. A plain VGA adds the alternate glyphs to the 16-line font, and to the 14-line font in
// mode 7.
void INT10_RefreshModeFont()
{
    const bool plain_vga = machine_kind == MACHINE_VGA && svga_chip == CARD_VGA_ONLY;
    switch (int10_current_mode->cell_height) {
    case 8:
        // 256 glyphs are read from the lower half's address, so the upper half must follow it
        // directly in memory.
        INT10_UploadFontBlock(FarPtr16Linear(int10_state.font_8x8_lower), false, 256, 0, 0, 8);
        break;
    case 14:
        INT10_UploadFontBlock(FarPtr16Linear(int10_state.font_8x14), false, 256, 0,
            plain_vga && int10_current_mode->mode == 7 ? 0x80 : 0x00, 14);
        break;
    default:
        INT10_UploadFontBlock(
            FarPtr16Linear(int10_state.font_8x16), false, 256, 0, plain_vga ? 0x80 : 0x00, 16);
        break;
    }
}

void INT10_CharacterGenerator()
{
    const bool vga = machine_kind == MACHINE_VGA;
    // AL=10h-1Fh may change the geometry, so the mouse driver is called before and after. The
    // cases leave by break, not return, to reach the second call.
    const bool loads = (reg_al & 0xF0) == 0x10;
    if (loads)
        MOUSE_PrepareModeChange();
    switch (reg_al) {
    case 0x00:
    case 0x10:
        INT10_UploadFontBlock(EsAt(reg_bp), reg_al == 0x10, reg_cx, reg_dx, reg_bl & 0x7F, reg_bh);
        break;
    case 0x01:
    case 0x11:
        UploadRomFont(int10_state.font_8x14, 14, reg_al == 0x11);
        break;
    case 0x02:
    case 0x12:
        UploadRomFont(int10_state.font_8x8_lower, 8, reg_al == 0x12);
        break;
    case 0x04:
    case 0x14:
        if (vga)
            UploadRomFont(int10_state.font_8x16, 16, reg_al == 0x14);
        break;
    case 0x03:
        // Sequencer register 3 selects the font blocks that text modes display.
        INT10_WriteIndexed(0x3C4, 0x03, reg_bl);
        break;
    case 0x20:
        // Vector 1Fh serves characters 80h-FFh of the CGA-style modes; height and rows stay as
        // they are.
        MEM_WriteDword(INT10_VECTOR_FONT_UPPER, FarPtr16Make(segment_values[SEG_ES], reg_bp));
        break;
    case 0x21:
        SetGraphicsFont(FarPtr16Make(segment_values[SEG_ES], reg_bp), reg_cx);
        break;
    case 0x22:
        SetGraphicsFont(int10_state.font_8x14, 14);
        break;
    case 0x23:
        SetGraphicsFont(int10_state.font_8x8_lower, 8);
        break;
    case 0x24:
        if (vga)
            SetGraphicsFont(int10_state.font_8x16, 16);
        break;
    case 0x30: {
        const FarPtr16 pointers[8] = {MEM_ReadDword(INT10_VECTOR_FONT_UPPER),
            MEM_ReadDword(INT10_VECTOR_GRAPHICS_FONT), int10_state.font_8x14,
            int10_state.font_8x8_lower, int10_state.font_8x8_upper, int10_state.font_8x14_alternate,
            int10_state.font_8x16, int10_state.font_8x16_alternate};
        // An EGA has no 8x16 fonts, so BH 6 and 7 leave ES:BP alone there but still return CX and
        // DL. A BH above 7 returns nothing, except on an ET4000 VGA, which still gets CX and DL.
        if (reg_bh <= 7) {
            if (reg_bh < 6 || vga)
                ReturnPointer(pointers[reg_bh]);
        } else if (svga_chip != CARD_ET4000 || !vga) {
            break;
        }
        reg_cx = MEM_ReadWord(bda::CHAR_HEIGHT);
        reg_dl = MEM_ReadByte(bda::LAST_ROW);
        break;
    }
    default:
        break;
    }
    if (loads)
        MOUSE_AdaptToNewMode();
}
