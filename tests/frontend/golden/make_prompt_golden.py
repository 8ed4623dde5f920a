#!/usr/bin/env python3
"""Writes the golden picture of the first-prompt window test
(tests/frontend/window_test.cpp, Window.FirstPromptInTheWindow) from the text
the shell shows and the committed 8 x 16 font (video/rom_fonts.cpp), never
from the emulator's own output:

  window_prompt.png   80 x 25 text cells of 8 x 16 dots, 640 x 400, light grey
                      (AAh AAh AAh, attribute 07h) on black, the cursor off

Usage: make_prompt_golden.py OUTPUT_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_window_goldens import write_png  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
SCREEN = [
    r"Z:\>SET BLASTER=A220 I7 D1 H5 T6",
    r"",
    r"Z:\>mount c fixture",
    r"Drive C is mounted as local directory fixture/",
    r"",
    r"Z:\>dir c:\ ",
    r"Directory of C:\.",
    r".              <DIR>            02-01-2020  3:04",
    r"..             <DIR>            02-01-2020  3:04",
    r"HELLO    TXT                  7 02-01-2020  3:04",
    r"README   DOC                  3 02-01-2020  3:04",
    r"    2 File(s)                10 Bytes.",
    r"    2 Dir(s)        262,144,000 Bytes free.",
    r"",
    r"Z:\>",
]
GREY = (0xAA, 0xAA, 0xAA)
BLACK = (0, 0, 0)


def font_8x16():
    with open(os.path.join(SOURCE, "video", "rom_fonts.cpp")) as f:
        text = f.read()
    body = re.search(r"vga_font_8x16\[4096\] = \{(.*?)\};", text, re.S).group(1)
    glyphs = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", body)]
    assert len(glyphs) == 256 * 16
    return glyphs


def picture():
    font = font_8x16()
    rows = []
    for row in range(25):
        line = SCREEN[row] if row < len(SCREEN) else ""
        line = line.ljust(80)[:80]
        for dot_row in range(16):
            pixels = []
            for ch in line:
                bits = font[ord(ch) * 16 + dot_row]
                pixels.extend(GREY if bits & (0x80 >> x) else BLACK for x in range(8))
            rows.append(pixels)
    return rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    write_png(os.path.join(sys.argv[1], "window_prompt.png"), picture())


if __name__ == "__main__":
    main()
