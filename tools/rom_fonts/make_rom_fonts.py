#!/usr/bin/env python3
"""Builds the video ROM's glyph tables (video/rom_fonts.cpp) for code page 437.

Source: Terminus Font bold, 8x14 and 8x16, from Debian's xfonts-terminus
package (ter-u14b_unicode.pcf.gz, ter-u16b_unicode.pcf.gz), SIL Open Font
Licence 1.1, copyright (c) 2010-2014 Dimitar Toshkov Zhekov. Each code page 437
character is looked up by its Unicode code point in the fonts' encoding table.

Made here:
- the 8x8 set: each 8x16 glyph reduced zone by zone (above the x-height, the
  x-height, the descender) by dropping the rows that repeat a neighbour or carry
  least, box drawing and block elements by fixed row choice, and hand-drawn
  glyphs where the reduction loses the shape (capitals with accents, the faces,
  the sun, the degree sign, $ and the marks that sit on or under the baseline);
- character 00h and FFh (no-break space) blank;
- the 9-dot alternates: the listed glyphs re-centred for a cell nine dots wide
  (moved one dot right where their last column is free).

The result is a modified version of Terminus Font under the same licence
(video/rom_fonts.LICENSE); it does not carry the reserved name.

Usage: make_rom_fonts.py [--fonts DIR] [--check] OUTPUT
  --check compares OUTPUT with what would be written and exits 1 on a difference.
"""
import argparse
import gzip
import struct
import sys

FONT_DIR = "/usr/share/fonts/X11/misc"

# Code page 437 by Unicode code point. 00h-1Fh and 7Fh are the glyphs the PC
# shows for those codes (IBM code page 437 chart); 80h-FFh follow Python's
# cp437 codec.
CP437_LOW = (
    "\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
    "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
)


def cp437_code_points():
    points = [ord(c) for c in CP437_LOW]
    points += list(range(0x20, 0x7F))
    points.append(0x2302)
    points += [ord(bytes([i]).decode("cp437")) for i in range(0x80, 0x100)]
    assert len(points) == 256
    return points


# --- PCF reader (the X11 portable compiled format: a table of contents, then
# metrics, bitmaps and encoding tables, each with its own format word). ---
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5


def read_pcf(path):
    data = gzip.open(path).read()
    if data[:4] != b"\x01fcp":
        sys.exit(f"{path}: not a PCF font")
    (count,) = struct.unpack("<I", data[4:8])
    tables = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack("<IIII", data[8 + 16 * i : 24 + 16 * i])
        tables[kind] = offset

    def order(offset):
        (fmt,) = struct.unpack("<I", data[offset : offset + 4])
        return fmt, (">" if fmt & 4 else "<")

    offset = tables[PCF_METRICS]
    fmt, be = order(offset)
    metrics = []
    if fmt & 0x100:  # compressed: five bytes biased by 80h
        (n,) = struct.unpack(be + "H", data[offset + 4 : offset + 6])
        p = offset + 6
        for _ in range(n):
            left, right, width, ascent, descent = (b - 0x80 for b in data[p : p + 5])
            metrics.append((left, right, ascent, descent))
            p += 5
    else:
        (n,) = struct.unpack(be + "I", data[offset + 4 : offset + 8])
        p = offset + 8
        for _ in range(n):
            left, right, width, ascent, descent, _attr = struct.unpack(
                be + "hhhhhH", data[p : p + 12]
            )
            metrics.append((left, right, ascent, descent))
            p += 12

    offset = tables[PCF_BITMAPS]
    fmt, be = order(offset)
    pad = 1 << (fmt & 3)
    msb_first = bool(fmt & 8)
    (n,) = struct.unpack(be + "I", data[offset + 4 : offset + 8])
    starts = struct.unpack(be + f"{n}I", data[offset + 8 : offset + 8 + 4 * n])
    bitmap_base = offset + 24 + 4 * n

    offset = tables[PCF_BDF_ENCODINGS]
    fmt, be = order(offset)
    min2, max2, min1, max1, _default = struct.unpack(be + "5H", data[offset + 4 : offset + 14])
    span = max2 - min2 + 1
    total = span * (max1 - min1 + 1)
    index = struct.unpack(be + f"{total}H", data[offset + 14 : offset + 14 + 2 * total])

    glyphs = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            g = index[(b1 - min1) * span + (b2 - min2)]
            if g == 0xFFFF:
                continue
            left, right, ascent, descent = metrics[g]
            width = right - left
            stride = ((width + 7) // 8 + pad - 1) // pad * pad
            rows = []
            p = bitmap_base + starts[g]
            for y in range(ascent + descent):
                line = data[p + y * stride : p + (y + 1) * stride]
                bits = 0
                for x in range(width):
                    byte = line[x // 8]
                    on = (byte >> (7 - x % 8)) & 1 if msb_first else (byte >> (x % 8)) & 1
                    if on and 0 <= left + x < 8:
                        bits |= 0x80 >> (left + x)
                rows.append(bits)
            glyphs[(b1 << 8) | b2] = (ascent, rows)
    return glyphs


def cell(glyph, baseline, height):
    """The glyph's rows placed in a cell whose baseline lies below row `baseline`-1."""
    ascent, rows = glyph
    out = [0] * height
    for y, bits in enumerate(rows):
        row = baseline - ascent + y
        if 0 <= row < height:
            out[row] = bits
    return out


def load_set(path, baseline, height):
    glyphs = read_pcf(path)
    table = []
    for code, point in enumerate(cp437_code_points()):
        if point not in glyphs:
            sys.exit(f"{path}: no glyph for U+{point:04X} (code {code:02X}h)")
        table.append(cell(glyphs[point], baseline, height))
    table[0x00] = [0] * height
    table[0xFF] = [0] * height
    return table


# --- The 8x8 set. ---
def drop_rows(rows, target, above, below):
    """Removes rows until `target` remain: first a row equal to a neighbour,
    then a blank row, then the row whose set dots its neighbours cover best;
    ties go to the row nearest the middle."""
    rows = list(rows)
    while len(rows) > target:
        padded = [above] + rows + [below]
        best = None
        for i, r in enumerate(rows):
            up, down = padded[i], padded[i + 2]
            if r in (up, down):
                cost = 0
            elif r == 0:
                cost = 1
            else:
                cost = 2 + bin(r & ~(up | down)).count("1")
            key = (cost, abs(2 * i + 1 - len(rows)))
            if best is None or key < best[0]:
                best = (key, i)
        del rows[best[1]]
    return rows


# Source rows of the 8x16 set for box drawing and blocks (B3h-DFh): the single
# line (rows 7-8) lands on rows 3-4, the double lines (5-6, 8-9) on rows 2 and 4,
# the half blocks split at row 4.
BOX_ROWS = [0, 2, 5, 7, 8, 10, 12, 14]


def reduce_glyph(s):
    """8x16 rows -> 8x8 rows. In the 8x16 set capitals stand on rows 2-11, the
    x-height is rows 5-11 and descenders reach rows 12-14. Glyphs with a
    descender move up one row so it gets two rows."""
    if any(s[12:15]):
        top = drop_rows(s[2:5], 1, s[1], s[5])
        middle = drop_rows(s[5:12], 5, s[4], s[12])
        bottom = drop_rows(s[12:15], 2, s[11], 0)
        return top + middle + bottom
    if s[4] == 0 and (s[2] or s[3]):
        # An accent or dot above a small letter: one row, then the gap.
        top = [s[2] | s[3], 0]
    else:
        top = drop_rows(s[2:5], 2, s[1], s[5])
    middle = drop_rows(s[5:12], 5, s[4], s[12])
    return top + middle + [0]


def art(*lines):
    assert len(lines) == 8 and all(len(line) == 8 for line in lines)
    return [int(line.replace(".", "0").replace("#", "1"), 2) for line in lines]


HAND_DRAWN_8X8 = {
    0x01: art("..####..", ".#....#.", "#.#..#.#", "#......#",
              "#.#..#.#", "#..##..#", ".#....#.", "..####.."),
    0x02: art("..####..", ".######.", "##.##.##", "########",
              "##.##.##", "###..###", ".######.", "..####.."),
    0x0F: art("...#....", ".#.#.#..", "..###...", "###.###.",
              "..###...", ".#.#.#..", "...#....", "........"),
    0x24: art("...#....", ".#####..", "##.#....", ".#####..",
              "...#.##.", ".#####..", "...#....", "........"),
    0x2C: art("........", "........", "........", "........",
              "........", "...##...", "...##...", "..##...."),
    0x3B: art("........", "...##...", "...##...", "........",
              "........", "...##...", "...##...", "..##...."),
    0x5F: art("........", "........", "........", "........",
              "........", "........", "........", "#######."),
    0x8E: art("##...##.", "........", ".#####..", "##...##.",
              "#######.", "##...##.", "##...##.", "........"),
    0x8F: art("..###...", "..#.#...", ".#####..", "##...##.",
              "#######.", "##...##.", "##...##.", "........"),
    0x90: art("...##...", "........", "#######.", "##......",
              "######..", "##......", "#######.", "........"),
    0x99: art("##...##.", "........", ".#####..", "##...##.",
              "##...##.", "##...##.", ".#####..", "........"),
    0x9A: art("##...##.", "........", "##...##.", "##...##.",
              "##...##.", "##...##.", ".#####..", "........"),
    0xA5: art(".##..#..", "#..##...", "###..##.", "####.##.",
              "##.####.", "##..###.", "##...##.", "........"),
    0xF8: art(".###....", "##.##...", ".###....", "........",
              "........", "........", "........", "........"),
}


def make_8x8(set16):
    out = []
    for code, s in enumerate(set16):
        if code in HAND_DRAWN_8X8:
            out.append(HAND_DRAWN_8X8[code])
        elif 0xB0 <= code <= 0xB2:
            out.append(s[0:8])  # the shades repeat every two rows
        elif 0xB3 <= code <= 0xDF:
            out.append([s[r] for r in BOX_ROWS])
        else:
            out.append(reduce_glyph(s))
    return out


# --- Nine-dot alternates. ---
ALTERNATES_8X14 = [0x1D, 0x22, 0x2B, 0x2D, 0x4D, 0x54, 0x56, 0x57, 0x58, 0x59,
                   0x5A, 0x6D, 0x76, 0x77, 0x91, 0x9B, 0x9D, 0x9E, 0xF1, 0xF6]
ALTERNATES_8X16 = [0x1D, 0x30, 0x4D, 0x54, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x6D,
                   0x76, 0x77, 0x78, 0x91, 0x9B, 0x9D, 0x9E, 0xAB, 0xAC]


def nine_dot(rows):
    if any(r & 1 for r in rows):
        return list(rows)
    return [r >> 1 for r in rows]


def alternate_table(font, codes):
    out = []
    for code in codes:
        out.append(code)
        out += nine_dot(font[code])
    out.append(0)
    return out


# --- Output. ---
def c_array(name, values, comment):
    lines = [f"// {comment}", f"const uint8_t {name}[{len(values)}] = {{"]
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join(f"0x{v:02X}" for v in values[i : i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def render(f8, f14, f16):
    flat = lambda font: [b for glyph in font for b in glyph]
    alt14 = alternate_table(f14, ALTERNATES_8X14)
    alt16 = alternate_table(f16, ALTERNATES_8X16)
    assert len(alt14) == 301 and len(alt16) == 324
    parts = [
        "// video/rom_fonts.cpp -- written by tools/rom_fonts/make_rom_fonts.py; do not edit.",
        "// Code page 437 glyphs derived from Terminus Font bold (c) 2010-2014 Dimitar",
        "// Toshkov Zhekov, SIL Open Font Licence 1.1: see video/rom_fonts.LICENSE.",
        '#include "video/rom_fonts.h"',
        "",
        "// clang-format off",
        c_array("vga_font_8x8", flat(f8), "8x8: 256 glyphs of 8 rows, bit 7 the leftmost dot."),
        c_array("vga_font_8x14", flat(f14), "8x14: 256 glyphs of 14 rows."),
        c_array("vga_font_8x16", flat(f16), "8x16: 256 glyphs of 16 rows."),
        c_array("vga_font_8x14_alternate", alt14,
                "Nine-dot alternates of the 8x14 set: code, 14 rows; 00h ends the table."),
        c_array("vga_font_8x16_alternate", alt16,
                "Nine-dot alternates of the 8x16 set: code, 16 rows; 00h ends the table."),
        "// clang-format on",
        "",
    ]
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fonts", default=FONT_DIR)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("output")
    args = parser.parse_args()
    # Both sets have their baseline under row 12 (ascent 12).
    f14 = load_set(f"{args.fonts}/ter-u14b_unicode.pcf.gz", 12, 14)
    f16 = load_set(f"{args.fonts}/ter-u16b_unicode.pcf.gz", 12, 16)
    f8 = make_8x8(f16)
    text = render(f8, f14, f16)
    if args.check:
        try:
            with open(args.output) as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print(f"{args.output} differs from what {sys.argv[0]} writes", file=sys.stderr)
            return 1
        return 0
    with open(args.output, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
