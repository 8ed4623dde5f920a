#!/usr/bin/env python3
"""Draws the pictures of the 6845 adapters' golden frames (tests/guest/
prevga_*.asm) from the probes' pattern, the adapters' memory layouts as their
technical references give them, the sixteen RGBI colours the BIOS loads and
the committed ROM fonts (video/rom_fonts.cpp), never from the emulator:

  prevga_text-<machine>.png      the start-up screen with the teletype text:
                                 80 x 25 cells of 8 x 14 dots on the Hercules
                                 card (mode 7), 8 x 8 elsewhere (mode 3)
  prevga_mode_<m>-<machine>.png  the pattern in mode 4, 5, 6 (CGA), 8, 9, 0Ah
                                 (Tandy, PCjr)
  prevga_herc_<p>-hercules.png   Hercules graphics, page 0 or 1 shown

The pattern byte n of a page is ((n AND FFh) x 7 + n / 256 + seed) AND FFh.
Layouts (row y, pixel x; banks of 8 KB):
  CGA 320 x 200 x 4, 640 x 200 x 2, Tandy 160 x 200 x 16: two banks, bank
    y AND 1, 80 bytes a row; 2, 1 and 4 bits a pixel, the leftmost pixel in
    the high bits
  Tandy 320 x 200 x 16: four banks, bank y AND 3, 160 bytes a row, 4 bits a pixel
  Tandy 640 x 200 x 4: four banks, 160 bytes a row; each pair of bytes holds 8
    pixels, the even byte their colour bit 0 and the odd byte bit 1
  Hercules 720 x 348: four banks, bank y AND 3, 90 bytes a row, 1 bit a pixel
Pictures of 8-bit palette frames show each 6-bit colour widened to 8 bits by
repeating its top bits below it; pictures of 160 pixels are shown at twice
their width.

Usage: make_prevga_pictures.py OUTPUT_DIR
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_int10_goldens as goldens  # noqa: E402  (fonts, RGBI colours, PNG writer)

TEXT = [b"Quarvo on a 6845 adapter",
        b"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789",
        bytes([0xC9, 0xCD, 0xCB, 0xCD, 0xBB, 0x20, 0xB0, 0xB1, 0xB2, 0xDB, 0x20, 0x01, 0x02,
               0x03])]


def widen6(v):
    return (v << 2) | (v >> 4)


def rgbi(c):
    return tuple(widen6(v) for v in goldens.cga_color(c))


def pattern(n, seed=0):
    return ((n & 0xFF) * 7 + (n >> 8) + seed) & 0xFF


def text_picture(font, height):
    width = 640
    pixels = [[(0, 0, 0)] * width for _ in range(25 * height)]
    grey = rgbi(7)
    for row, line in enumerate(TEXT):
        for col, ch in enumerate(line):
            for dy in range(height):
                bits = font[ch * height + dy]
                for dx in range(8):
                    if bits & (0x80 >> dx):
                        pixels[row * height + dy][col * 8 + dx] = grey
    return pixels


def packed(width, height, banks, row_bytes, bits, colors, widen=1):
    per_byte = 8 // bits
    pixels = []
    for y in range(height):
        base = (y % banks) * 0x2000 + (y // banks) * row_bytes
        line = []
        for x in range(width):
            b = pattern(base + x // per_byte)
            shift = 8 - bits * (x % per_byte + 1)
            c = colors[(b >> shift) & ((1 << bits) - 1)]
            line.extend([c] * widen)
        pixels.append(line)
    return pixels


def tandy640(colors):
    pixels = []
    for y in range(200):
        base = (y % 4) * 0x2000 + (y // 4) * 160
        line = []
        for x in range(640):
            at = base + (x // 8) * 2
            bit = 7 - x % 8
            c = ((pattern(at) >> bit) & 1) | (((pattern(at + 1) >> bit) & 1) << 1)
            line.append(colors[c])
        pixels.append(line)
    return pixels


def hercules(page):
    seed = 0x55 if page else 0
    on = rgbi(7)
    pixels = []
    for y in range(348):
        base = (y % 4) * 0x2000 + (y // 4) * 90
        line = []
        for x in range(720):
            b = pattern(base + x // 8, seed)
            line.append(on if b & (0x80 >> (x % 8)) else (0, 0, 0))
        pixels.append(line)
    return pixels


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    fonts = goldens.read_fonts()
    sixteen = [rgbi(c) for c in range(16)]
    pictures = {
        "prevga_text-hercules": text_picture(fonts["vga_font_8x14"], 14),
        "prevga_herc_0-hercules": hercules(0),
        "prevga_herc_1-hercules": hercules(1),
        # Colour select 30h: palette 1, bright; mode 5 has the colour burst off.
        "prevga_mode_4-cga": packed(320, 200, 2, 80, 2, [sixteen[c] for c in (0, 11, 13, 15)]),
        "prevga_mode_5-cga": packed(320, 200, 2, 80, 2, [sixteen[c] for c in (0, 11, 12, 15)]),
        "prevga_mode_6-cga": packed(640, 200, 2, 80, 1, [sixteen[0], sixteen[15]]),
    }
    for machine in ("cga", "tandy", "pcjr"):
        pictures["prevga_text-" + machine] = text_picture(fonts["vga_font_8x8"], 8)
    for machine in ("tandy", "pcjr"):
        pictures["prevga_mode_8-" + machine] = packed(160, 200, 2, 80, 4, sixteen, widen=2)
        pictures["prevga_mode_9-" + machine] = packed(320, 200, 4, 160, 4, sixteen)
    # Mode 0Ah: the Tandy's palette registers 0-3 are colours 0-3; the PCjr's
    # BIOS loads palette 1 (cyan, magenta, white) on a black background.
    pictures["prevga_mode_A-tandy"] = tandy640([sixteen[c] for c in (0, 1, 2, 3)])
    pictures["prevga_mode_A-pcjr"] = tandy640([sixteen[c] for c in (0, 3, 5, 15)])
    for name, pixels in pictures.items():
        goldens.write_png(os.path.join(out, name + ".png"), pixels)


if __name__ == "__main__":
    main()
