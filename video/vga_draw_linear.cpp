// Line drawers of the linear layouts: one byte (or pixel) of the source per
// pixel, read from video memory or from its one-byte-per-pixel copy, either in
// place or, when the line runs past the end of the memory, copied in two parts.
// The plain VGA's 256-colour and planar modes go through the 16-bit colour of
// each output index instead. The S3's 64 x 64 hardware cursor (S3 Trio64 data
// book, CR45-CR4F) is drawn over the linear SVGA modes: its pattern is two
// planes, AND and XOR, of 16-bit words that alternate through each 16-byte row.
#include <algorithm>
#include <cstring>

#include "video/svga_hooks.h"
#include "video/vga_drawers.h"
#include "video/vga_state.h"

namespace {

// Copies n bytes from base[a] on, continuing at base[0] whenever the masked
// range ends.
void CopyWrapped(uint8_t* out, const uint8_t* base, uint64_t mask, uint64_t a, uint64_t n)
{
    while (n) {
        const uint64_t chunk = std::min(n, mask + 1 - a);
        std::memcpy(out, base + a, chunk);
        out += chunk;
        n -= chunk;
        a = 0;
    }
}

// n bytes of `base` from `address`: in place when they do not run past the
// mask, else copied into the line buffer (at most as much as it holds).
const uint8_t* LinearBytes(const uint8_t* base, uint64_t mask, uint64_t address, uint64_t n)
{
    const uint64_t a = address & mask;
    if (a + n <= mask + 1)
        return base + a;
    CopyWrapped(vga_line_buffer, base, mask, a, std::min(n, VGA_LINE_BUFFER_SIZE));
    return vga_line_buffer;
}

bool CursorShown()
{
    return svga_chip_hooks.hardware_cursor_active && svga_chip_hooks.hardware_cursor_active();
}

template <typename Pixel> Pixel StackColor(const uint8_t (&stack)[4])
{
    uint32_t color = 0;
    for (size_t i = 0; i < sizeof(Pixel); ++i)
        color |= uint32_t(stack[i]) << (8 * i);
    return Pixel(color);
}

template <typename Pixel> const uint8_t* DrawLinearCursorLine(uint64_t address)
{
    const VgaDrawState& draw = vga_state.draw;
    const S3HardwareCursor& cursor = vga_state.s3.hardware_cursor;
    uint8_t* const memory = vga_state.vmem.video_memory;
    const uint64_t wrap = vga_state.vmem.memory_wrap - 1;
    constexpr uint64_t d = sizeof(Pixel);
    const uint64_t line_bytes = draw.width * d;
    if (!CursorShown() || draw.width <= cursor.x_offset)
        return LinearBytes(memory, wrap, address, line_bytes);
    const int64_t y = (int64_t(address) - int64_t(4 * vga_state.config.real_start)) / int64_t(d)
        / int64_t(draw.width);
    if (y < int64_t(cursor.origin_y) || y > int64_t(cursor.origin_y) + 63 - cursor.y_offset)
        return LinearBytes(memory, wrap, address, line_bytes);

    const uint64_t shown = std::min(draw.width, VGA_LINE_BUFFER_SIZE / d);
    CopyWrapped(vga_line_buffer, memory, wrap, address & wrap, shown * d);
    Pixel* const out = reinterpret_cast<Pixel*>(vga_line_buffer);

    // Each pattern row is 16 bytes: an AND word, then an XOR word, four times.
    const uint64_t s = uint64_t(y - cursor.origin_y + cursor.y_offset) * 64 + cursor.x_offset;
    uint64_t m = uint64_t(cursor.start_address) * 1024 + ((s >> 2) & ~uint64_t(1));
    if (cursor.x_offset & 8)
        m -= 1;
    const uint64_t end = m + ((64 - cursor.x_offset) >> 2);
    uint32_t first_bit = s & 7;
    const Pixel foreground = StackColor<Pixel>(cursor.fg_stack);
    const Pixel background = StackColor<Pixel>(cursor.bg_stack);
    uint64_t x = cursor.origin_x;
    while (m < end) {
        const uint8_t and_bits = memory[m & wrap];
        const uint8_t xor_bits = memory[(m + 2) & wrap];
        for (int bit = 7 - int(first_bit); bit >= 0; --bit, ++x) {
            if (x >= shown)
                continue;
            const bool a = (and_bits >> bit) & 1;
            const bool xr = (xor_bits >> bit) & 1;
            if (!a)
                out[x] = xr ? foreground : background;
            else if (xr)
                out[x] = Pixel(~out[x]);
        }
        first_bit = 0;
        m += (m & 1) ? 3 : 1;
    }
    return vga_line_buffer;
}

} // namespace

const uint8_t* VGA_DrawLinearLine(uint64_t address, uint64_t /*row_scanline*/)
{
    const VgaDrawState& draw = vga_state.draw;
    return LinearBytes(draw.source_base, draw.source_mask, address, draw.line_bytes);
}

const uint8_t* VGA_DrawXlat16Line(uint64_t address, uint64_t /*row_scanline*/)
{
    const VgaDrawState& draw = vga_state.draw;
    const uint16_t* const colors = vga_state.dac.colors16;
    const uint8_t* const source = draw.source_base;
    uint16_t* out = reinterpret_cast<uint16_t*>(vga_line_buffer);
    // Only the pixels shown: the line's bytes are one per pixel.
    uint64_t n = std::min({draw.width, draw.line_bytes, VGA_LINE_BUFFER_SIZE / 2});
    uint64_t a = address & draw.source_mask;
    while (n) {
        const uint64_t chunk = std::min(n, draw.source_mask + 1 - a);
        for (uint64_t i = 0; i < chunk; ++i)
            out[i] = colors[source[a + i]];
        out += chunk;
        n -= chunk;
        a = 0;
    }
    return vga_line_buffer;
}

const uint8_t* VGA_DrawLinearCursor8Line(uint64_t address, uint64_t /*row_scanline*/)
{
    return DrawLinearCursorLine<uint8_t>(address);
}

const uint8_t* VGA_DrawLinearCursor16Line(uint64_t address, uint64_t /*row_scanline*/)
{
    return DrawLinearCursorLine<uint16_t>(address);
}

const uint8_t* VGA_DrawLinearCursor32Line(uint64_t address, uint64_t /*row_scanline*/)
{
    return DrawLinearCursorLine<uint32_t>(address);
}

void VGA_ChooseLinearDrawer()
{
    if (!CursorShown()) {
        vga_line_drawer = VGA_DrawLinearLine;
        return;
    }
    switch (vga_state.mode) {
    case VMODE_LIN15:
    case VMODE_LIN16:
        vga_line_drawer = VGA_DrawLinearCursor16Line;
        break;
    case VMODE_LIN32:
        vga_line_drawer = VGA_DrawLinearCursor32Line;
        break;
    default:
        vga_line_drawer = VGA_DrawLinearCursor8Line;
        break;
    }
}
