#!/usr/bin/env python3
"""Writes the golden pictures of the window tests (tests/frontend/window_test.cpp)
from the formulas of tests/guest/window_picture.asm, never from the emulator's
own output:

  window_13h-svga_s3.png   the S3's 8-bit frame, each pixel doubled both ways
  window_13h-vgaonly.png   the plain VGA's 16-bit frame, each pixel doubled

Both are the 640 x 400 window the picture fills. DAC entry i holds red i >> 2,
green i AND 63, blue 63 - (i >> 2) (six bits each); pixel (x, y) of the 320 x
200 picture has colour (x + 3y) AND 255.

The S3's frame is 8-bit: the output colour of an entry is its six-bit
components widened to eight by repeating their top bits below them. The plain
VGA's line drawers give 5-6-5 pixels (red and blue keep the top five bits of
the DAC's six, green all six), which the render pipeline widens to 32 bits
with zero low bits.

Usage: make_window_goldens.py OUTPUT_DIR
"""
import os
import struct
import sys
import zlib


def dac(i):
    return (i >> 2, i & 63, 63 - (i >> 2))


def eight_bit(c):
    return tuple((v << 2) | (v >> 4) for v in c)


def five_six_five(c):
    red, green, blue = c
    return ((red >> 1) << 3, green << 2, (blue >> 1) << 3)


def picture(color):
    rows = []
    for y in range(200):
        line = [color(dac((x + 3 * y) & 255)) for x in range(320)]
        doubled = [p for p in line for _ in range(2)]
        rows.append(doubled)
        rows.append(doubled)
    return rows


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
    write_png(os.path.join(out, "window_13h-svga_s3.png"), picture(eight_bit))
    write_png(os.path.join(out, "window_13h-vgaonly.png"), picture(five_six_five))


if __name__ == "__main__":
    main()
