// Line drawers of the text modes (IBM VGA and MDA Technical References): each
// character/attribute pair becomes one glyph row of 8 pixels, 9 on the plain
// VGA's nine-dot modes, where the ninth column repeats the eighth for the line
// graphics characters C0h-DFh. Glyphs are 32 bytes per character in plane 2;
// attribute bit 3 picks one of the two glyph tables of sequencer 03h. The
// underline of the monochrome attribute 01h is a solid row, and the cursor
// blinks with bit 3 of the frame counter (8 frames on, 8 off).
#include <algorithm>
#include <array>
#include <cstring>

#include "video/vga_drawers.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"

namespace {

// Room for the pairs of a line that wraps around the end of text memory.
constexpr uint64_t TEXT_SCRATCH_SIZE = 2560;
uint8_t text_scratch[TEXT_SCRATCH_SIZE];

// Scan lines beyond a glyph's 32 rows show its rows again.
constexpr uint64_t GLYPH_ROW_MASK = 31;
constexpr uint64_t GLYPH_BYTES = 32;

// 16-bit text starts this many pixels into the line buffer, so that pixel
// panning can scroll up to a whole character out to the left.
constexpr uint64_t TEXT16_LEAD = 16;

// Lane k (16 bits) of entry n is all ones when bit 3 - k of n is set: the
// four 16-bit pixels of a glyph nibble, the leftmost in the lowest bits.
constexpr std::array<uint64_t, 16> NIBBLE_LANES16 = [] {
    std::array<uint64_t, 16> t {};
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t k = 0; k < 4; ++k)
            if (n & (8 >> k))
                t[n] |= uint64_t(0xFFFF) << (16 * k);
    return t;
}();

// `pairs` pairs of text memory from `address`, continued from the start of
// the memory when they run past the text mask.
const uint8_t* FetchPairs(uint64_t address, uint64_t pairs)
{
    const uint8_t* const base = vga_state.cga.draw_base;
    const uint64_t mask = vga_state.draw.source_mask;
    uint64_t a = address & mask;
    uint64_t n = std::min(pairs * 2, TEXT_SCRATCH_SIZE);
    if (a + n <= mask + 1)
        return base + a;
    uint8_t* out = text_scratch;
    while (n) {
        const uint64_t chunk = std::min(n, mask + 1 - a);
        std::memcpy(out, base + a, chunk);
        out += chunk;
        n -= chunk;
        a = 0;
    }
    return text_scratch;
}

uint8_t GlyphRow(uint8_t character, uint8_t attribute, uint64_t row)
{
    const uint8_t* font = vga_state.font_table[(attribute >> 3) & 1];
    return font[character * GLYPH_BYTES + (row & GLYPH_ROW_MASK)];
}

// Four pixels: the foreground where the glyph bits and the mask allow it.
uint32_t GlyphPixels(uint32_t nibble, uint32_t mask, uint32_t fg, uint32_t bg)
{
    return (vga_text_font_table[nibble] & mask & (fg ^ bg)) ^ bg;
}

// The character cell the cursor is in, or -1 when this line does not show it.
int64_t CursorCell(uint64_t address, uint64_t row, uint64_t cells)
{
    const VgaTextCursor& cursor = vga_state.text_cursor;
    if (!cursor.visible || !(cursor.frame_counter & 0x08))
        return -1;
    if (row < cursor.first_line || row > cursor.last_line)
        return -1;
    if (cursor.address < address)
        return -1;
    const uint64_t cell = (cursor.address - address) / 2;
    return cell < cells ? int64_t(cell) : -1;
}

uint8_t CursorAttribute()
{
    const uint64_t at = (vga_state.text_cursor.address + 1) & vga_state.draw.source_mask;
    return vga_state.cga.draw_base[at];
}

void FillCell(uint32_t* out, uint64_t cell, uint32_t color)
{
    out[cell * 2] = color;
    out[cell * 2 + 1] = color;
}

} // namespace

const uint8_t* VGA_FetchTextMemory(uint64_t address)
{
    return FetchPairs(address, vga_state.draw.units_per_line);
}

const uint8_t* VGA_DrawMonoTextLine(uint64_t address, uint64_t row_scanline)
{
    const uint64_t cells = std::min(vga_state.draw.units_per_line, VGA_LINE_BUFFER_SIZE / 8);
    const uint8_t* pairs = FetchPairs(address, cells);
    const uint64_t underline = vga_state.crtc.underline_location & 0x1F;
    uint32_t* out = reinterpret_cast<uint32_t*>(vga_line_buffer);
    for (uint64_t i = 0; i < cells; ++i, out += 2) {
        const uint8_t c = pairs[2 * i];
        const uint8_t a = pairs[2 * i + 1];
        const uint32_t mask = vga_blink_mask[a >> 7];
        const bool bright = a & 0x08;
        uint32_t fg = vga_text_fg_table[bright ? 15 : 7];
        uint32_t bg = vga_text_bg_table[0];
        switch (a & 0x77) {
        case 0x00:
            out[0] = out[1] = vga_text_fg_table[0];
            continue;
        case 0x70: // reverse video
            fg = vga_text_fg_table[bright ? 15 : 0];
            bg = vga_text_bg_table[7];
            break;
        case 0x01:
            if (row_scanline == underline) {
                out[0] = out[1] = (mask & (fg ^ bg)) ^ bg;
                continue;
            }
            break;
        default:
            break;
        }
        const uint8_t f = GlyphRow(c, 0, row_scanline);
        out[0] = GlyphPixels(f >> 4, mask, fg, bg);
        out[1] = GlyphPixels(f & 0x0F, mask, fg, bg);
    }
    const int64_t cell = CursorCell(address, row_scanline, cells);
    if (cell >= 0) {
        const uint8_t a = CursorAttribute();
        const uint32_t index = (a & 0x08) ? 15 : ((a & 0x77) == 0x70 ? 0 : 7);
        FillCell(
            reinterpret_cast<uint32_t*>(vga_line_buffer), uint64_t(cell), vga_text_fg_table[index]);
    }
    return vga_line_buffer;
}

const uint8_t* VGA_DrawTextLine(uint64_t address, uint64_t row_scanline)
{
    const uint64_t cells = std::min(vga_state.draw.units_per_line, VGA_LINE_BUFFER_SIZE / 8);
    const uint8_t* pairs = FetchPairs(address, cells);
    uint32_t* out = reinterpret_cast<uint32_t*>(vga_line_buffer);
    for (uint64_t i = 0; i < cells; ++i, out += 2) {
        const uint8_t c = pairs[2 * i];
        const uint8_t a = pairs[2 * i + 1];
        const uint32_t mask = vga_blink_mask[a >> 7];
        const uint32_t fg = vga_text_fg_table[a & 0x0F];
        const uint32_t bg = vga_text_bg_table[a >> 4];
        const uint8_t f = GlyphRow(c, a, row_scanline);
        out[0] = GlyphPixels(f >> 4, mask, fg, bg);
        out[1] = GlyphPixels(f & 0x0F, mask, fg, bg);
    }
    const int64_t cell = CursorCell(address, row_scanline, cells);
    if (cell >= 0)
        FillCell(reinterpret_cast<uint32_t*>(vga_line_buffer), uint64_t(cell),
            vga_text_fg_table[CursorAttribute() & 0x0F]);
    return vga_line_buffer;
}

namespace {

// The glyph rows of `cells` characters in 16-bit colours, 8 or 9 pixels each.
template <bool NINE_DOT>
void DrawText16Cells(uint16_t* out, const uint8_t* pairs, uint64_t cells, uint64_t row)
{
    const uint16_t* const colors = vga_state.dac.colors16;
    const uint64_t underline = vga_state.crtc.underline_location & 0x1F;
    const bool line_graphics = vga_state.attr.mode_control & 0x04;
    const bool hide_blinking = !vga_state.blink_phase_visible;
    const uint32_t background_mask = vga_state.blink_enabled ? 0x07 : 0x0F;
    for (uint64_t i = 0; i < cells; ++i) {
        const uint8_t c = pairs[2 * i];
        const uint8_t a = pairs[2 * i + 1];
        uint32_t bg = (a >> 4) & background_mask;
        uint32_t fg = a & 0x0F;
        if (hide_blinking && (a & 0x80))
            fg = bg;
        if ((a & 0x77) == 0x01 && row == underline)
            bg = fg;
        const uint64_t bg_color = colors[bg] * 0x0001000100010001ull;
        const uint64_t difference = (colors[fg] * 0x0001000100010001ull) ^ bg_color;
        const uint32_t f = GlyphRow(c, a, row);
        const uint64_t left = bg_color ^ (difference & NIBBLE_LANES16[f >> 4]);
        const uint64_t right = bg_color ^ (difference & NIBBLE_LANES16[f & 0x0F]);
        std::memcpy(out, &left, sizeof(left));
        std::memcpy(out + 4, &right, sizeof(right));
        if constexpr (NINE_DOT) {
            const bool repeat = line_graphics && c >= 0xC0 && c <= 0xDF && (f & 1);
            out[8] = colors[repeat ? fg : bg];
            out += 9;
        } else {
            out += 8;
        }
    }
}

} // namespace

const uint8_t* VGA_DrawText16Line(uint64_t address, uint64_t row_scanline)
{
    const VgaDrawState& draw = vga_state.draw;
    const uint64_t pan = std::min<uint64_t>(draw.pixel_pan, TEXT16_LEAD - 1);
    const uint64_t cell_width = vga_state.nine_dot ? 9 : 8;
    const uint64_t room = (VGA_LINE_BUFFER_SIZE / 2 - TEXT16_LEAD) / cell_width;
    const uint64_t cells = std::min(draw.units_per_line + (pan ? 1 : 0), room);
    const uint8_t* pairs = FetchPairs(address, cells);
    uint16_t* const start = reinterpret_cast<uint16_t*>(vga_line_buffer) + TEXT16_LEAD - pan;
    if (vga_state.nine_dot)
        DrawText16Cells<true>(start, pairs, cells, row_scanline);
    else
        DrawText16Cells<false>(start, pairs, cells, row_scanline);
    const int64_t cell = CursorCell(address, row_scanline, cells);
    if (cell >= 0) {
        const uint16_t color = vga_state.dac.colors16[CursorAttribute() & 0x0F];
        std::fill_n(start + uint64_t(cell) * cell_width, 8, color);
    }
    return vga_line_buffer + TEXT16_LEAD * 2;
}
