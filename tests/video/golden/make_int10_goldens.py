#!/usr/bin/env python3
"""Writes the golden pictures of the video BIOS probes (tests/guest/
int10_frame_*.asm) from the committed ROM fonts (video/rom_fonts.cpp) and the
palettes the BIOS loads, never from the emulator's own output:

  int10_frame_text-vgaonly.png   mode 3 after start-up, 720x400, nine-dot cells
  int10_frame_50-vgaonly.png     mode 3 after AX=1112h: 80x50 with the 8x8 font
  int10_frame_13h-vgaonly.png    mode 13h, 256 colour blocks
  int10_frame_12h-vgaonly.png    mode 12h, 16 colour bands
  int10_page_<mode>-vgaonly.png  the fixed page of tests/guest/int10_page.inc
                                 in modes 3, 1, 4, 6, 12h and 13h

The pictures follow the VGA: a text cell is nine dots wide, its ninth dot a
copy of the eighth for characters C0h-DFh (line graphics) and background for
all others; the plain VGA's mode 3 font has the nine-dot alternates in place
of the normal glyphs; colours go through the attribute palette to the DAC.
The plain VGA's line drawers give 5-6-5 pixels (red and blue keep the top five
bits of the DAC's six, green all six), which the screenshot widens back to
eight bits by repeating their top bits below them.

Usage: make_int10_goldens.py OUTPUT_DIR
"""
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = os.path.join(HERE, "..", "..", "..", "video", "rom_fonts.cpp")


def read_fonts():
    text = open(FONTS).read()
    arrays = {}
    for m in re.finditer(r"const uint8_t (\w+)\[\d+\] = \{(.*?)\};", text, re.S):
        arrays[m.group(1)] = [int(v, 16) for v in re.findall(r"0x([0-9A-F]{2})", m.group(2))]
    return arrays


def apply_alternates(font, height, table):
    glyphs = [font[c * height : (c + 1) * height] for c in range(256)]
    i = 0
    while table[i] != 0:
        glyphs[table[i]] = table[i + 1 : i + 1 + height]
        i += 1 + height
    return glyphs


def widen(value, bits):
    return (value << (8 - bits)) | (value >> (2 * bits - 8))


def to_picture(red, green, blue):
    """A colour of 6-bit DAC components as the screenshot shows it."""
    return (widen(red >> 1, 5), widen(green, 6), widen(blue >> 1, 5))


def ega_color(i):
    """DAC entry i of the EGA set: bits 5-0 r g b R G B."""
    red = (0x2A if i & 0x04 else 0) + (0x15 if i & 0x20 else 0)
    green = (0x2A if i & 0x02 else 0) + (0x15 if i & 0x10 else 0)
    blue = (0x2A if i & 0x01 else 0) + (0x15 if i & 0x08 else 0)
    return to_picture(red, green, blue)


def cga_color(c):
    bright = 0x15 if c & 8 else 0
    red = (0x2A if c & 4 else 0) + bright
    green = (0x2A if c & 2 else 0) + bright
    blue = (0x2A if c & 1 else 0) + bright
    if c == 6:
        green = 0x15
    return (red, green, blue)


GREYS = [0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32,
         0x38, 0x3F]
RAMPS = [(0x00, 0x10, 0x1F, 0x2F, 0x3F), (0x1F, 0x27, 0x2F, 0x37, 0x3F),
         (0x2D, 0x31, 0x36, 0x3A, 0x3F), (0x00, 0x07, 0x0E, 0x15, 0x1C),
         (0x0E, 0x11, 0x15, 0x18, 0x1C), (0x14, 0x16, 0x18, 0x1A, 0x1C),
         (0x00, 0x04, 0x08, 0x0C, 0x10), (0x08, 0x0A, 0x0C, 0x0E, 0x10),
         (0x0B, 0x0C, 0x0D, 0x0F, 0x10)]
# Red, green and blue as steps of a ramp, around the colour wheel from blue.
HUES = [(0, 0, 4), (1, 0, 4), (2, 0, 4), (3, 0, 4), (4, 0, 4), (4, 0, 3), (4, 0, 2), (4, 0, 1),
        (4, 0, 0), (4, 1, 0), (4, 2, 0), (4, 3, 0), (4, 4, 0), (3, 4, 0), (2, 4, 0), (1, 4, 0),
        (0, 4, 0), (0, 4, 1), (0, 4, 2), (0, 4, 3), (0, 4, 4), (0, 3, 4), (0, 2, 4), (0, 1, 4)]


def vga256_color(i):
    """The VGA BIOS's 256-colour set; entries 248-255 stay black from start-up."""
    if i < 16:
        rgb = cga_color(i)
    elif i < 32:
        rgb = (GREYS[i - 16],) * 3
    elif i < 248:
        ramp = RAMPS[(i - 32) // 24]
        rgb = tuple(ramp[step] for step in HUES[(i - 32) % 24])
    else:
        rgb = (0, 0, 0)
    return to_picture(*rgb)


# Palette registers of the 16-colour text and graphics modes: the EGA's 64
# colours with brown (14h) for colour 6.
PALETTE_16 = [0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F]


def color16(c):
    return ega_color(PALETTE_16[c])


def text_attribute(row):
    """The probes' attribute of a text row: background 0-7 (no blinking),
    foreground 15-8."""
    return ((row & 7) << 4) | (15 - (row & 7))


def text_picture(glyphs, cell_height, rows):
    width, height = 80 * 9, rows * cell_height
    pixels = [[(0, 0, 0)] * width for _ in range(height)]
    for row in range(rows):
        attribute = text_attribute(row)
        fg = color16(attribute & 0x0F)
        bg = color16((attribute >> 4) & 0x07)
        for column in range(80):
            code = (row * 80 + column) & 0xFF
            glyph = glyphs[code]
            for line in range(cell_height):
                bits = glyph[line]
                ninth = bits & 1 if 0xC0 <= code <= 0xDF else 0
                y = row * cell_height + line
                for x in range(9):
                    on = (bits >> (7 - x)) & 1 if x < 8 else ninth
                    pixels[y][column * 9 + x] = fg if on else bg
    return pixels


def picture_13h():
    # 256 blocks of 10x25 pixels, each scan line shown twice.
    pixels = []
    for y in range(200):
        line = [vga256_color(((y // 25) * 32 + x // 10) & 0xFF) for x in range(320)]
        pixels += [line, list(line)]
    return pixels


def picture_12h():
    # 16 bands of 40 pixels; the lower half in the opposite order.
    pixels = []
    for y in range(480):
        line = []
        for x in range(640):
            band = x // 40
            line.append(color16(band if y < 240 else 15 - band))
        pixels.append(line)
    return pixels


# The page of tests/guest/int10_page.inc: its colours per mode, in the order
# title, repeat, repeat background, teletype, pair 1-3, plain, plain
# background, box, XOR line.
PAGE_COLORS = {
    3: (0x1E, 0x4F, 0x00, 0x00, 0x2F, 0x3E, 0x5A, 0x00, 0x00, None, None),
    1: (0x1E, 0x4F, 0x00, 0x00, 0x2F, 0x3E, 0x5A, 0x00, 0x00, None, None),
    4: (0x01, 0x03, 0x00, 0x02, 0x01, 0x02, 0x03, 0x82, 0x00, 0x02, 0x83),
    6: (0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x81, 0x00, 0x01, 0x81),
    0x12: (0x0E, 0x0C, 0x00, 0x0A, 0x09, 0x0B, 0x0D, 0x8F, 0x00, 0x0E, 0x8F),
    0x13: (0x28, 0x2C, 0x11, 0x0F, 0x20, 0x30, 0x40, 0x36, 0x01, 0x2C, 0x81),
}
GRAPHICS_SIZE = {4: (320, 200), 6: (640, 200), 0x12: (640, 480), 0x13: (320, 200)}


def page_requests(mode):
    """The page's characters as the BIOS writes them: (row, column, code,
    colour, background, with attribute), in the probe's order."""
    (title, repeat, repeat_back, teletype, pair1, pair2, pair3, plain, plain_back, _,
     _) = PAGE_COLORS[mode]
    text = mode in (3, 1)
    cells = []
    for i, c in enumerate("Quarvo BIOS"):  # AH=13h AL=00h: teletype with BL
        cells.append((1, 1 + i, ord(c), title, 0, True))
    for i in range(5):  # AH=09h
        cells.append((3, 2 + i, ord("X"), repeat, repeat_back, True))
    for row, line in ((5, "Hi!"), (6, "ok")):  # AH=0Eh: colour in graphics only
        for i, c in enumerate(line):
            cells.append((row, i, ord(c), teletype, 0, not text))
    for i, (c, a) in enumerate((("A", pair1), ("b", pair2), ("C", pair3))):  # AH=13h AL=03h
        cells.append((8, 3 + i, ord(c), a, 0, True))
    for i in range(3):  # AH=0Ah: graphics modes take BL all the same
        cells.append((10, 4 + i, ord("*"), plain, plain_back, not text))
    return cells


def text_page(mode, glyphs):
    columns = 80 if mode == 3 else 40
    screen = [[(0x20, 0x07)] * columns for _ in range(25)]
    for row, column, code, colour, _, use_attribute in page_requests(mode):
        attribute = colour if use_attribute else screen[row][column][1]
        screen[row][column] = (code, attribute)
    pixels = [[(0, 0, 0)] * (columns * 9) for _ in range(400)]
    for row in range(25):
        for column in range(columns):
            code, attribute = screen[row][column]
            fg = color16(attribute & 0x0F)
            bg = color16((attribute >> 4) & 0x07)
            for line in range(16):
                bits = glyphs[code][line]
                for x in range(9):
                    on = x < 8 and (bits >> (7 - x)) & 1
                    pixels[row * 16 + line][column * 9 + x] = fg if on else bg
    return pixels


def graphics_page(mode, font8, font16):
    width, height = GRAPHICS_SIZE[mode]
    box, xor_line = PAGE_COLORS[mode][9:]
    cell_height = 16 if mode == 0x12 else 8
    glyphs = font16 if mode == 0x12 else font8
    mask = {4: 3, 6: 1, 0x12: 0x0F}.get(mode)
    screen = [[0] * width for _ in range(height)]

    def plot(x, y, colour):
        if mask is None:  # 256 colours: bit 7 is part of the colour
            screen[y][x] = colour
        elif colour & 0x80:
            screen[y][x] ^= colour & mask
        else:
            screen[y][x] = colour & mask

    for row, column, code, colour, background, _ in page_requests(mode):
        foreground = (colour & 0x80) | 1 if mode == 6 else colour
        back = background if mode == 0x13 else colour & 0x80
        for line in range(cell_height):
            bits = glyphs[code][line]
            for x in range(8):
                on = (bits >> (7 - x)) & 1
                plot(column * 8 + x, row * cell_height + line, foreground if on else back)
    for x in range(8, width - 8):
        plot(x, 100, box)
        plot(x, height - 9, box)
    for y in range(101, height - 9):
        plot(8, y, box)
        plot(width - 9, y, box)
    for x in range(80):
        plot(x, 3 * cell_height + 3, xor_line)

    if mode == 0x13:
        pixels = []
        for line in screen:
            out = [vga256_color(c) for c in line]
            pixels += [out, list(out)]
        return pixels
    if mode == 0x12:
        return [[color16(c) for c in line] for line in screen]
    # The CGA modes are 8-bit pictures: their palette holds the DAC colours
    # widened to eight bits by repeating their top bits below them.
    registers = [0x00, 0x13, 0x15, 0x17] if mode == 4 else [0x00, 0x17]
    colors = []
    for r in registers:
        rgb = cga_color((r & 7) | ((r >> 1) & 8))
        colors.append(tuple((v << 2) | (v >> 4) for v in rgb))
    return [[colors[c] for c in line] for line in screen]


PAGE_NAMES = {3: "3", 1: "1", 4: "4", 6: "6", 0x12: "12h", 0x13: "13h"}


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for p in line for c in p) for line in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    fonts = read_fonts()
    font16 = apply_alternates(fonts["vga_font_8x16"], 16, fonts["vga_font_8x16_alternate"])
    font8 = [fonts["vga_font_8x8"][c * 8 : (c + 1) * 8] for c in range(256)]
    write_png(os.path.join(out, "int10_frame_text-vgaonly.png"), text_picture(font16, 16, 25))
    write_png(os.path.join(out, "int10_frame_50-vgaonly.png"), text_picture(font8, 8, 50))
    write_png(os.path.join(out, "int10_frame_13h-vgaonly.png"), picture_13h())
    write_png(os.path.join(out, "int10_frame_12h-vgaonly.png"), picture_12h())
    font16_plain = [fonts["vga_font_8x16"][c * 16 : (c + 1) * 16] for c in range(256)]
    for mode, name in PAGE_NAMES.items():
        if mode in (3, 1):
            pixels = text_page(mode, font16)
        else:
            pixels = graphics_page(mode, font8, font16_plain)
        write_png(os.path.join(out, "int10_page_%s-vgaonly.png" % name), pixels)


if __name__ == "__main__":
    main()
