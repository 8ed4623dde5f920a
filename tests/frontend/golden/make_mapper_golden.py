#!/usr/bin/env python3
"""Writes the golden picture of the mapper editor window test
(tests/frontend/mapper_editor_window_test.cpp) from the editor's layout as
listed here and the project's 8 x 14 font (video/rom_fonts.cpp), never from
the emulator's own output:

  mapper_editor.png   the editor just opened with the default binds, no host
                      joystick (every joystick event without a bind, the
                      three joystick captions "Disabled"), no event selected

Buttons are one-pixel frames with their text two pixels inside; text dots are
set in the colour and clear dots black, eight pixels a character. Events with
a bind are white (255, 255, 255), without one grey (127, 127, 127). The block
of hot-key buttons (x 257 to 592, y 230 to 349) is left black: which hot keys
exist depends on the machine's modules, and the test does not compare it.

Usage: make_mapper_golden.py OUTPUT_DIR
"""
import os
import re
import struct
import sys
import zlib

WIDTH, HEIGHT = 640, 480
BLACK, GREY, WHITE = (0, 0, 0), (127, 127, 127), (255, 255, 255)
HERE = os.path.dirname(os.path.abspath(__file__))


def font():
    source = open(os.path.join(HERE, "..", "..", "..", "video", "rom_fonts.cpp")).read()
    body = re.search(r"vga_font_8x14\[\d+\] = \{(.*?)\};", source, re.S).group(1)
    data = [int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", body)]
    assert len(data) == 256 * 14
    return data


FONT = font()
picture = [[BLACK] * WIDTH for _ in range(HEIGHT)]


def put(x, y, colour):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
        picture[y][x] = colour


def text(x, y, string, colour):
    for n, ch in enumerate(string):
        glyph = FONT[ord(ch) * 14:(ord(ch) + 1) * 14]
        for row in range(14):
            for dot in range(8):
                put(x + 8 * n + dot, y + row, colour if glyph[row] & (0x80 >> dot) else BLACK)


def button(x, y, w, h, label, colour):
    for i in range(w):
        put(x + i, y, colour)
        put(x + i, y + h - 1, colour)
    for i in range(h):
        put(x, y + i, colour)
        put(x + w - 1, y + i, colour)
    text(x + 2, y + 2, label, colour)


# Keys: (x, y, label[, width[, height]]), every one with its default bind.
keys = [(5, 10, "ESC")] + [(61 + 28 * i, 10, "F%d" % (i + 1)) for i in range(12)]
row30 = ["`~", "1!", "2@", "3#", "4$", "5%", "6^", "7&", "8*", "9(", "0)", "-_", "=+", "\x1b"]
keys += [(5 + 28 * i, 30, t) for i, t in enumerate(row30)]
keys += [(5, 50, "TAB", 56)] + [(61 + 28 * i, 50, t) for i, t in enumerate("QWERTYUIOP")]
keys += [(341, 50, "[{"), (369, 50, "]}"), (397, 50, "ENTER", 56, 40)]
keys += [(5, 70, "CLCK", 56)] + [(61 + 28 * i, 70, t) for i, t in enumerate("ASDFGHJKL")]
keys += [(313, 70, ";:"), (341, 70, "'\""), (369, 70, "\\|")]
keys += [(5, 90, "SHIFT", 56), (61, 90, "<>")]
keys += [(89 + 28 * i, 90, t) for i, t in enumerate("ZXCVBNM")]
keys += [(285, 90, ",<"), (313, 90, ".>"), (341, 90, "/?"), (369, 90, "SHIFT", 84)]
keys += [(5, 110, "CTRL", 56), (89, 110, "ALT", 56), (145, 110, "SPACE", 168),
         (313, 110, "ALT", 56), (397, 110, "CTRL", 56)]
for y, labels in ((10, ("PRT", "SCL", "PAU")), (30, ("INS", "HOM", "PUP")), (50, ("DEL", "END", "PDN"))):
    keys += [(481 + 28 * i, y, t) for i, t in enumerate(labels)]
keys += [(509, 90, "\x18"), (481, 110, "\x1b"), (509, 110, "\x19"), (537, 110, "\x1a")]
keys += [(5, 150, "NUM"), (33, 150, "/"), (61, 150, "*"), (89, 150, "-"),
         (5, 170, "7"), (33, 170, "8"), (61, 170, "9"), (89, 170, "+", 28, 40),
         (5, 190, "4"), (33, 190, "5"), (61, 190, "6"),
         (5, 210, "1"), (33, 210, "2"), (61, 210, "3"), (89, 210, "ENT", 28, 40),
         (5, 230, "0", 56), (61, 230, ".")]
for key in keys:
    x, y, label = key[:3]
    w = key[3] if len(key) > 3 else 28
    h = key[4] if len(key) > 4 else 20
    button(x, y, w, h, label, WHITE)

# The joystick without a joystick group: no event has a bind.
joystick = [(285, 170, "1"), (341, 170, "2"), (313, 170, "Y-"), (313, 190, "Y+"),
            (285, 190, "X-"), (341, 190, "X+"), (397, 170, "3"), (453, 170, "4"),
            (397, 190, "X-"), (453, 190, "X+"), (425, 170, "Y-"), (425, 190, "Y+"),
            (537, 170, "UP"), (509, 190, "LFT"), (537, 190, "DWN"), (565, 190, "RGT")]
for x, y, label in joystick:
    button(x, y, 28, 20, label, GREY)
for x in (285, 397, 509):
    button(x, 150, 84, 20, "Disabled", GREY)

button(5, 290, 50, 20, "Mod1", WHITE)
button(61, 290, 50, 20, "Mod2", WHITE)
button(117, 290, 50, 20, "Mod3", WHITE)  # both Shift keys

text(182, 352, "Select an event to change.", WHITE)
text(2, 352, "EVENT:none", WHITE)
button(400, 450, 50, 20, "Save", WHITE)
button(450, 450, 50, 20, "Exit", WHITE)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in picture)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png(os.path.join(sys.argv[1], "mapper_editor.png"))
