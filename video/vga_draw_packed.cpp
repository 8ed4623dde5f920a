// Line drawers of the packed-pixel modes of the CGA, Hercules, Tandy and PCjr
// (and the CGA-compatible modes of the EGA and VGA): 1, 2 or 4 bits per pixel,
// the most significant bits leftmost, through the colour tables the palette
// registers keep filled. Rows come from two or four 8 KB banks chosen by the
// row scan line (IBM CGA and Hercules references; Tandy 1000 and PCjr
// Technical References). The composite drawer turns a 640-pixel line into
// indexes of the composite palette by each pixel's colour-clock phase and the
// bits around it.
#include <algorithm>

#include "video/vga_drawers.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"

namespace {

// None of these adapters shows more than 64 KB, which also keeps every read
// inside the memory behind draw_base.
constexpr uint64_t ADDRESS_LIMIT = 0xFFFF;
constexpr uint64_t CGA_BANK_MASK = 0x1FFF;

constexpr uint32_t COMPOSITE_UNITS = 320; // 2-bit units of an 80-byte line
constexpr uint64_t COMPOSITE_WINDOWS = 641;
constexpr uint8_t COMPOSITE_PHASE_BASE[4] = {0x30, 0x80, 0x70, 0xC0};

const uint8_t* BankBase(uint64_t row_scanline)
{
    const CgaFamilyRegs& cga = vga_state.cga;
    return cga.draw_base + ((row_scanline & cga.row_bank_mask) << cga.row_bank_shift);
}

uint64_t AddressMask()
{
    return vga_state.cga.address_mask & ADDRESS_LIMIT;
}

uint32_t* Out32()
{
    return reinterpret_cast<uint32_t*>(vga_line_buffer);
}

uint32_t PalettePair(uint8_t b)
{
    const uint8_t* palette = vga_state.attr.palette;
    return uint32_t(palette[b >> 4]) | uint32_t(palette[b & 0x0F]) << 8;
}

} // namespace

const uint8_t* VGA_DrawPacked1bppLine(uint64_t address, uint64_t row_scanline)
{
    const uint8_t* base = BankBase(row_scanline);
    const uint64_t n = std::min(vga_state.draw.units_per_line, VGA_LINE_BUFFER_SIZE / 8);
    uint32_t* out = Out32();
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t b = base[(address + i) & CGA_BANK_MASK];
        *out++ = vga_cga2_table[b >> 4];
        *out++ = vga_cga2_table[b & 0x0F];
    }
    return vga_line_buffer;
}

const uint8_t* VGA_DrawPacked2bppLine(uint64_t address, uint64_t row_scanline)
{
    const uint8_t* base = BankBase(row_scanline);
    const uint64_t mask = AddressMask();
    const uint64_t n = std::min(vga_state.draw.units_per_line, VGA_LINE_BUFFER_SIZE / 4);
    uint32_t* out = Out32();
    for (uint64_t i = 0; i < n; ++i)
        *out++ = vga_cga4_table[base[(address + i) & mask]];
    return vga_line_buffer;
}

const uint8_t* VGA_DrawInterleaved2bppLine(uint64_t address, uint64_t row_scanline)
{
    const uint8_t* base = BankBase(row_scanline);
    const uint64_t mask = AddressMask();
    const uint64_t n = std::min(vga_state.draw.units_per_line, VGA_LINE_BUFFER_SIZE / 8);
    uint32_t* out = Out32();
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t b0 = base[(address + 2 * i) & mask];
        const uint8_t b1 = base[(address + 2 * i + 1) & mask];
        *out++ = vga_tandy4_table[(b1 & 0xF0) | (b0 >> 4)];
        *out++ = vga_tandy4_table[((b1 << 4) & 0xF0) | (b0 & 0x0F)];
    }
    return vga_line_buffer;
}

const uint8_t* VGA_DrawPacked4bppLine(uint64_t address, uint64_t row_scanline)
{
    const uint8_t* base = BankBase(row_scanline);
    const uint64_t mask = AddressMask();
    const uint64_t n = std::min(vga_state.draw.units_per_line, VGA_LINE_BUFFER_SIZE / 4);
    uint32_t* out = Out32();
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t b0 = base[(address + 2 * i) & mask];
        const uint8_t b1 = base[(address + 2 * i + 1) & mask];
        *out++ = PalettePair(b0) | PalettePair(b1) << 16;
    }
    return vga_line_buffer;
}

const uint8_t* VGA_DrawWide4bppLine(uint64_t address, uint64_t row_scanline)
{
    const uint8_t* base = BankBase(row_scanline);
    const uint8_t* palette = vga_state.attr.palette;
    const uint64_t mask = AddressMask();
    const uint64_t n = std::min(vga_state.draw.units_per_line, VGA_LINE_BUFFER_SIZE / 4);
    uint32_t* out = Out32();
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t b = base[(address + i) & mask];
        const uint32_t left = palette[b >> 4];
        const uint32_t right = palette[b & 0x0F];
        *out++ = left * 0x0101 | right * 0x01010000;
    }
    return vga_line_buffer;
}

const uint8_t* VGA_DrawCompositeLine(uint64_t address, uint64_t row_scanline)
{
    const uint8_t* base = BankBase(row_scanline);
    // units[m + 1] holds 2-bit unit m; one zero unit on each side.
    uint8_t units[COMPOSITE_UNITS + 2];
    units[0] = 0;
    units[COMPOSITE_UNITS + 1] = 0;
    for (uint32_t k = 0; k < COMPOSITE_UNITS / 4; ++k) {
        const uint8_t b = base[(address + k) & CGA_BANK_MASK];
        for (uint32_t j = 0; j < 4; ++j)
            units[1 + 4 * k + j] = (b >> (6 - 2 * j)) & 3;
    }
    uint8_t windows[COMPOSITE_WINDOWS];
    for (uint32_t m = 0; m < COMPOSITE_UNITS; ++m) {
        const uint8_t before = units[m];
        const uint8_t at = units[m + 1];
        const uint8_t after = units[m + 2];
        windows[2 * m] = uint8_t(before << 2 | at);
        windows[2 * m + 1] = uint8_t(before << 4 | at << 2 | after);
    }
    windows[COMPOSITE_WINDOWS - 1] = uint8_t(units[COMPOSITE_UNITS] << 2);
    const uint64_t pixels = std::min(8 * vga_state.draw.units_per_line, COMPOSITE_WINDOWS);
    for (uint64_t p = 0; p < pixels; ++p)
        vga_line_buffer[p] = COMPOSITE_PHASE_BASE[p & 3] | windows[p];
    return vga_line_buffer;
}
