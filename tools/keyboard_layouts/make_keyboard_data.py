#!/usr/bin/env python3
"""Builds the built-in keyboard layout libraries and code-page fonts
(dos/keyboard_layout_data.cpp): three KCF libraries and three plain CPI files.

Sources:
- Debian's console keymaps (package console-data, /usr/share/keymaps/i386),
  GNU GPL 2.0: which character each key gives in the normal, Shift, AltGr and
  Shift+AltGr planes, and the dead keys. Symbol names are turned into Unicode
  through X11's keysymdef.h (x11proto-dev, MIT licence), numeric symbols
  through the keymap's charset.
- The glyphs of the ROM fonts (tools/rom_fonts/make_rom_fonts.py: Terminus
  Font bold 8x14 and 8x16 from xfonts-terminus, SIL Open Font Licence 1.1,
  and its 8x8 reduction), looked up by Unicode code point.
- The host's iconv tables (glibc) for the code pages: byte -> Unicode.

Each layout gets one sub-mapping per code page it is made for, the layout's
own code page first. Every character key is written (a dead key combines
only with keys of the layout's table); characters a code page lacks are left
to the BIOS (0). Dead keys become commands 200+n with their diacritics group:
the accent itself (or its ASCII stand-in) and the letters it combines with
in that code page.

Usage: make_keyboard_data.py [--check] OUTPUT
"""
import argparse
import gzip
import os
import re
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "rom_fonts"))
import make_rom_fonts  # noqa: E402

KEYMAPS = "/usr/share/keymaps/i386"
KEYSYMDEF = "/usr/include/X11/keysymdef.h"

# DOS layout name, Windows-style numeric id, keymap, code pages (own first).
LATIN1 = [850, 437, 858]
CENTRAL = [852, 850]
CYRILLIC = [866, 855]
LAYOUTS = [
    # library 1: western European
    [("gr", 129, "qwertz/de-latin1", LATIN1),
     ("sg", 0, "qwertz/sg-latin1", LATIN1),
     ("sf", 0, "qwertz/fr_CH-latin1", LATIN1),
     ("fr", 120, "azerty/fr-latin9", LATIN1),
     ("sp", 172, "qwerty/es", LATIN1),
     ("it", 141, "qwerty/it", LATIN1),
     ("nl", 143, "qwerty/nl", LATIN1),
     ("sv", 153, "qwerty/se-latin1", LATIN1),
     ("su", 153, "qwerty/fi-latin1", LATIN1),
     ("dk", 159, "qwerty/dk-latin1", LATIN1),
     ("no", 155, "qwerty/no-latin1", LATIN1),
     ("po", 163, "qwerty/pt-latin1", LATIN1),
     ("br", 274, "qwerty/br-abnt2", LATIN1),
     ("is", 161, "qwerty/is-latin1", LATIN1),
     ("et", 0, "qwerty/et", [850])],
    # library 2: central and eastern European
    [("cz", 243, "qwerty/cz-lat2", CENTRAL),
     ("sk", 245, "qwertz/sk-qwertz", CENTRAL),
     ("hu", 208, "qwertz/hu", CENTRAL),
     ("pl", 214, "qwerty/pl", CENTRAL),
     ("hr", 234, "qwertz/croat", CENTRAL),
     ("si", 234, "qwertz/slovene", CENTRAL),
     ("tr", 179, "qwerty/trq", [857, 850])],
    # library 3: Greek and Cyrillic
    [("gk", 319, "qwerty/gr", [737, 851]),
     ("ru", 441, "qwerty/ru", CYRILLIC),
     ("ur", 465, "qwerty/ua", CYRILLIC),
     ("bl", 463, "qwerty/by", CYRILLIC)],
]
# Keymaps whose national letters sit on a toggled group: those letters become
# the normal and Shift planes.
TOGGLED = {"gk", "ru", "ur", "bl"}
# The Hungarian 101-key QWERTY layout ("hu") next to the QWERTZ one (hu208).
EXTRA_IDS = {"hu": [("hu", 0, "qwerty/hu101", CENTRAL)]}

# The key left of 1 (keycode 41, scan code 29h), normal and Shift, as the
# country's own keyboard engraves it; the console keymaps put other
# characters there for some countries (½ for France, none for Hungary), so
# these win. None: nothing on that plane.
LEFT_OF_ONE_KEYCODE = 41
LEFT_OF_ONE = {
    "gr": ("dead_circumflex", "\u00b0"), "sg": ("\u00a7", "\u00b0"), "sf": ("\u00a7", "\u00b0"),
    "fr": ("\u00b2", None), "sp": ("\u00ba", "\u00aa"), "it": ("\\", "|"), "nl": ("@", "\u00a7"),
    "sv": ("\u00a7", "\u00bd"), "su": ("\u00a7", "\u00bd"), "dk": ("\u00bd", "\u00a7"),
    "no": ("|", "\u00a7"), "po": ("\\", "|"), "br": ("'", '"'),
    "cz": (";", "\u00b0"), "sk": (";", "\u00b0"), "hu208": ("0", "\u00a7"), "pl": ("`", "~"),
    "tr": ('"', "\u00e9"), "gk": ("`", "~"), "ru": ("\u0451", "\u0401"), "bl": ("\u0451", "\u0401"),
}

# Code-page groups of the built-in CPI files.
CPI_GROUPS = [[437, 850, 852, 853, 857, 858], [737, 851, 869], [771, 772, 808, 855, 866, 872]]

PRINTABLE = list(range(2, 14)) + list(range(16, 28)) + list(range(30, 42)) + list(range(43, 54)) + [86]


DEAD = {
    "dead_grave": ("\u0300", "`", "`"), "dead_acute": ("\u0301", "\u00b4", "'"),
    "dead_circumflex": ("\u0302", "^", "^"), "dead_tilde": ("\u0303", "~", "~"),
    "dead_diaeresis": ("\u0308", "\u00a8", '"'), "dead_cedilla": ("\u0327", "\u00b8", ","),
    "dead_ogonek": ("\u0328", "\u02db", None), "dead_caron": ("\u030c", "\u02c7", None),
    "dead_breve": ("\u0306", "\u02d8", None), "dead_doubleacute": ("\u030b", "\u02dd", None),
    "dead_abovedot": ("\u0307", "\u02d9", None), "dead_abovering": ("\u030a", "\u00b0", None),
    "dead_macron": ("\u0304", "\u00af", None),
}
ALIASES = {"euro": 0x20AC, "currency": 0xA4, "nobreakspace": 0xA0}

MODIFIERS = {"plain": 0, "shift": 1, "altgr": 2, "control": 4, "alt": 8, "shiftl": 16,
             "shiftr": 32, "ctrll": 64, "ctrlr": 128, "capsshift": 256}


def read_keysyms():
    table = {}
    pattern = re.compile(r"#define XK_(\w+)\s+0x[0-9a-f]+\s*/\*\s*U\+([0-9A-F]{4,6})")
    with open(KEYSYMDEF) as f:
        for line in f:
            m = pattern.match(line)
            if m and m.group(1) not in table:
                table[m.group(1)] = int(m.group(2), 16)
    return table


def open_keymap(name, here):
    for folder in [here, os.path.join(KEYMAPS, "include")] + [
            os.path.join(KEYMAPS, d) for d in sorted(os.listdir(KEYMAPS))]:
        for ext in (".inc.gz", ".kmap.gz", ".gz", ""):
            path = os.path.join(folder, name + ext)
            if os.path.isfile(path):
                return path
    sys.exit(f"keymap {name} not found")


class Keymap:
    def __init__(self, name):
        self.keys = {}  # (keycode, modifiers) -> symbol
        self.charset = "latin-1"
        self.columns = [0, 1]
        self.left_of_one = None  # (normal, shift) from LEFT_OF_ONE
        self.read(open_keymap(name, KEYMAPS))

    def read(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            text = f.read().decode("latin-1")
        for raw in text.splitlines():
            line = re.split(r"[#!]", raw, 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "include":
                self.read(open_keymap(line.split('"')[1], os.path.dirname(path)))
            elif words[0] == "charset":
                name = line.split('"')[1]
                self.charset = {"koi8-r": "koi8_r", "koi8-u": "koi8_u"}.get(name, name)
            elif words[0] == "keymaps":
                self.columns = []
                for part in words[1].split(","):
                    a, _, b = part.partition("-")
                    self.columns += list(range(int(a), int(b or a) + 1))
            elif "keycode" in words and "=" in words:
                at = words.index("keycode")
                code = int(words[at + 1])
                symbols = words[words.index("=") + 1:]
                if at == 0:
                    for column, symbol in zip(self.columns, symbols):
                        self.keys[(code, column)] = symbol
                    if len(symbols) == 1:
                        self.keys.pop((code, 1), None)
                        self.keys[(code, "single")] = True
                elif symbols:
                    mods = sum(MODIFIERS.get(w, 0) for w in words[:at])
                    self.keys[(code, mods)] = symbols[0]


def resolve(symbol, keysyms, charset):
    """-> ("char", unicode char) | ("dead", name) | None; and the caps flag."""
    caps = symbol.startswith("+")
    symbol = symbol.lstrip("+")
    if symbol in DEAD:
        return ("dead", symbol), caps
    if symbol.startswith("U+"):
        return ("char", chr(int(symbol[2:], 16))), caps
    if symbol.isdigit() or symbol.startswith("0x"):
        # C notation: 0x hexadecimal, a leading 0 octal.
        if symbol.startswith("0x"):
            value = int(symbol, 16)
        elif symbol.startswith("0") and len(symbol) > 1:
            value = int(symbol, 8)
        else:
            value = int(symbol)
        if value < 256:
            return ("char", bytes([value]).decode(charset, "replace")), caps
        return None, caps
    if symbol in ALIASES:
        return ("char", chr(ALIASES[symbol])), caps
    if len(symbol) == 1:
        return ("char", symbol), caps
    if symbol in keysyms:
        return ("char", chr(keysyms[symbol])), caps
    return None, caps


_POINTS = {}


def upper_points(page):
    """Unicode of bytes 80h-FFh of the code page through iconv (None where the
    code page leaves a byte undefined): each byte on a line of its own, -c
    drops the undefined ones."""
    if page not in _POINTS:
        data = b"".join(bytes([b]) + b"\n" for b in range(0x80, 0x100))
        out = subprocess.run(["iconv", "-c", "-f", f"CP{page}", "-t", "UTF-8"], input=data,
                             capture_output=True).stdout.decode("utf-8").split("\n")
        _POINTS[page] = [ord(c) if len(c) == 1 else None for c in out[:0x80]]
    return _POINTS[page]


def codepage_table(page):
    """Unicode char -> byte of the code page."""
    table = {chr(c): c for c in range(0x20, 0x7F)}
    for i, point in enumerate(upper_points(page)):
        if point is not None:
            table.setdefault(chr(point), 0x80 + i)
    return table


def key_planes(keymap, code, keysyms, toggled):
    """[normal, shift, altgr, shift+altgr] resolved symbols and the caps flag."""
    get = lambda mods: keymap.keys.get((code, mods))
    planes = [get(0), get(1), get(2), get(3)]
    if toggled:
        national = sorted(m for (k, m) in keymap.keys if k == code and isinstance(m, int)
                          and m not in (0, 1) and not m & 12)
        for m in national:
            sym, _ = resolve(keymap.keys[(code, m)], keysyms, keymap.charset)
            if sym and sym[0] == "char" and ord(sym[1]) > 0x7F and not m & 1:
                planes = [keymap.keys[(code, m)], keymap.keys.get((code, m | 1)), None, None]
                break
    resolved = []
    caps = False
    for i, symbol in enumerate(planes):
        if symbol is None:
            resolved.append(None)
            continue
        sym, plus = resolve(symbol, keysyms, keymap.charset)
        caps |= plus and i < 2
        resolved.append(sym)
    if code == LEFT_OF_ONE_KEYCODE and keymap.left_of_one:
        caps = False  # Caps Lock counts only for a letter and its capital (below)
        for i, engraved in enumerate(keymap.left_of_one):
            if engraved is None:
                resolved[i] = None
            else:
                resolved[i] = ("dead", engraved) if engraved in DEAD else ("char", engraved)
    if keymap.keys.get((code, "single")) and resolved[0] and resolved[0][0] == "char":
        c = resolved[0][1]
        if c.upper() != c and len(c.upper()) == 1:
            resolved[1] = ("char", c.upper())
            caps = True
    if resolved[0] and resolved[1] and resolved[0][0] == resolved[1][0] == "char":
        a, b = resolved[0][1], resolved[1][1]
        if a != b and a.upper() == b:
            caps = True
    return resolved, caps


def submapping(keymap, keysyms, page, toggled):
    """Key table and diacritics table bytes for one code page."""
    table = codepage_table(page)
    dead_order = []
    keys = bytearray()
    for code in PRINTABLE:
        planes, caps = key_planes(keymap, code, keysyms, toggled)
        chars = []
        commands = 0
        for i, sym in enumerate(planes):
            value = 0
            if sym and sym[0] == "char":
                value = table.get(sym[1], 0)
            elif sym and sym[0] == "dead":
                _, spacing, ascii_form = DEAD[sym[1]]
                if spacing in table or ascii_form:
                    if sym[1] not in dead_order:
                        dead_order.append(sym[1])
                    value = 200 + dead_order.index(sym[1])
                    commands |= 1 << i
            chars.append(value)
        while len(chars) > 1 and chars[-1] == 0:
            chars.pop()
        if not any(chars):
            continue
        flags = (len(chars) - 1) | (0x40 if caps else 0)
        keys += bytes([code, flags, commands]) + bytes(chars)
    keys.append(0)
    diacritics = bytearray()
    for name in dead_order:
        combining, spacing, ascii_form = DEAD[name]
        own = table.get(spacing) or ord(ascii_form)
        pairs = []
        for base in "aeiouycnszrgltdkAEIOUYCNSZRGLTDK":
            combined = unicodedata.normalize("NFC", base + combining)
            if len(combined) == 1 and combined in table:
                pairs.append((ord(base), table[combined]))
        pairs.append((0x20, own))
        diacritics += bytes([own, len(pairs)]) + b"".join(bytes(p) for p in pairs)
    diacritics.append(0)
    return bytes(keys), bytes(diacritics)


def id_list(ids):
    out = bytearray()
    for i, (name, number) in enumerate(ids):
        out += number.to_bytes(2, "little") + name.encode()
        if i + 1 < len(ids):
            out += b","
    return bytes(out)


# Planes: 0 AltGr (right Alt) without Shift, 1 Shift+AltGr.
PLANES = [(0x0800, 0x4000, 0, 0xFFFF & ~0xFFFF), (0x4800, 0x0000, 0, 0)]


def layout_block(keymap, keysyms, pages, toggled):
    subs = [submapping(keymap, keysyms, page, toggled) for page in pages]
    head_size = 0x14 + 8 * len(subs) + 8 * len(PLANES)
    block = bytearray(head_size)
    block[0] = len(subs)
    block[1] = len(PLANES)
    at = head_size
    bodies = bytearray()
    for k, (page, (keys, diacritics)) in enumerate(zip(pages, subs)):
        header = 0x14 + 8 * k
        block[header:header + 2] = page.to_bytes(2, "little")
        block[header + 2:header + 4] = (at + len(bodies)).to_bytes(2, "little")
        bodies += keys
        block[header + 4:header + 6] = (at + len(bodies)).to_bytes(2, "little")
        bodies += diacritics
    for p, (required, forbidden, required_user, forbidden_user) in enumerate(PLANES):
        at_plane = 0x14 + 8 * len(subs) + 8 * p
        for i, value in enumerate((required, forbidden, required_user, forbidden_user)):
            block[at_plane + 2 * i:at_plane + 2 * i + 2] = value.to_bytes(2, "little")
    return bytes(block + bodies)


def library(entries, keysyms, description):
    out = bytearray(b"KCF\x00\x00\x00") + bytes([len(description)]) + description.encode()
    for name, number, source, pages in entries:
        keymap = Keymap(source)
        keymap.left_of_one = LEFT_OF_ONE.get(name)
        ids = [(name, number)]
        entry = id_list(ids)
        data = bytes([len(entry)]) + entry + layout_block(keymap, keysyms, pages, name in TOGGLED)
        out += len(data).to_bytes(2, "little")[:2]
        # The length word counts the bytes after the entry's third byte.
        out[-2:] = (len(data) - 1).to_bytes(2, "little")
        out += data
    return bytes(out)


def code_points(page):
    low = make_rom_fonts.cp437_code_points()[:0x80]
    return low + [p if p is not None else 0 for p in upper_points(page)]


def iconv_knows(page):
    return subprocess.run(["iconv", "-f", f"CP{page}", "-t", "UTF-8"], input=b"\x80",
                          capture_output=True).returncode == 0


def font_tables(fonts_dir):
    g14 = make_rom_fonts.read_pcf(f"{fonts_dir}/ter-u14b_unicode.pcf.gz")
    g16 = make_rom_fonts.read_pcf(f"{fonts_dir}/ter-u16b_unicode.pcf.gz")
    rom16 = make_rom_fonts.load_set(f"{fonts_dir}/ter-u16b_unicode.pcf.gz", 12, 16)
    rom14 = make_rom_fonts.load_set(f"{fonts_dir}/ter-u14b_unicode.pcf.gz", 12, 14)
    rom8 = make_rom_fonts.make_8x8(rom16)
    by_point = {}
    for code, point in enumerate(make_rom_fonts.cp437_code_points()):
        by_point[point] = (rom8[code], rom14[code], rom16[code])

    def glyphs(point):
        if point in by_point:
            return by_point[point]
        if point in g16 and point in g14:
            s16 = make_rom_fonts.cell(g16[point], 12, 16)
            return (make_rom_fonts.reduce_glyph(s16), make_rom_fonts.cell(g14[point], 12, 14), s16)
        return ([0] * 8, [0] * 14, [0] * 16)
    return glyphs


def cpi_file(pages, glyphs):
    """A CPI file (FFh "FONT" header, one screen entry per code page)."""
    pages = [p for p in pages if iconv_knows(p)]
    out = bytearray(b"\xffFONT   " + bytes(8))
    out[0x10:0x12] = (1).to_bytes(2, "little")  # one pointer
    out += bytes([1])                           # pointer type
    out += (0x17).to_bytes(4, "little")         # font information header at 17h
    out[0x13:0x17] = (0x17).to_bytes(4, "little")
    out = out[:0x17]
    out += len(pages).to_bytes(2, "little")
    for n, page in enumerate(pages):
        points = code_points(page)
        entry = len(out)
        fonts = bytearray()
        for height, index in ((16, 2), (14, 1), (8, 0)):
            fonts += bytes([height, 8, 0, 0]) + (256 * height).to_bytes(2, "little")
            for point in points:
                fonts += bytes(glyphs(point)[index])
        header_at = entry + 0x1C
        next_entry = header_at + 6 + len(fonts) if n + 1 < len(pages) else 0
        head = bytearray(0x1C)
        head[0:2] = (0x1C).to_bytes(2, "little")
        head[2:6] = next_entry.to_bytes(4, "little")
        head[6:8] = (1).to_bytes(2, "little")
        head[8:16] = b"EGA     "
        head[0x10:0x12] = page.to_bytes(2, "little")
        head[0x18:0x1C] = header_at.to_bytes(4, "little")
        out += head
        out += (1).to_bytes(2, "little") + (3).to_bytes(2, "little") + len(fonts).to_bytes(2, "little")
        out += fonts
    return bytes(out), pages


def c_array(name, data):
    lines = [f"const uint8_t {name}[{len(data)}] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def render(libraries, cpis):
    parts = ["// Generated by tools/keyboard_layouts/make_keyboard_data.py; do not edit.",
             "//",
             "// Keyboard layouts made from Debian's console keymaps (console-data, GNU GPL",
             "// 2.0), symbol names through X11's keysymdef.h. Code-page fonts made from",
             "// Terminus Font bold 8x14 and 8x16 (SIL Open Font Licence 1.1, copyright (c)",
             "// 2010-2014 Dimitar Toshkov Zhekov; modified, without its reserved name) and",
             "// the ROM fonts' 8x8 reduction, by the host's iconv code-page tables.",
             "// Code pages: " + "; ".join(", ".join(map(str, pages)) for _, pages in cpis) + ".",
             "// clang-format off",
             '#include "dos/keyboard_layout_files.h"',
             "",
             "namespace {", ""]
    for i, data in enumerate(libraries):
        parts.append(c_array(f"LIBRARY_{i + 1}", data))
        parts.append("")
    for i, (data, _) in enumerate(cpis):
        parts.append(c_array(f"CODEPAGES_{i + 1}", data))
        parts.append("")
    parts.append("} // namespace")
    parts.append("")
    parts.append("const KeyboardBuiltinFile keyblayout_builtin_libraries[3] = {")
    parts += [f"    {{LIBRARY_{i + 1}, sizeof(LIBRARY_{i + 1})}}," for i in range(3)]
    parts.append("};")
    parts.append("const KeyboardBuiltinFile keyblayout_builtin_codepages[3] = {")
    parts += [f"    {{CODEPAGES_{i + 1}, sizeof(CODEPAGES_{i + 1})}}," for i in range(3)]
    parts.append("};")
    parts.append("// clang-format on")
    return "\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fonts", default=make_rom_fonts.FONT_DIR)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("output")
    args = parser.parse_args()
    keysyms = read_keysyms()
    groups = []
    for entries in LAYOUTS:
        expanded = []
        for entry in entries:
            expanded += EXTRA_IDS.get(entry[0], [])
            expanded.append(entry if entry[0] != "hu" else ("hu208", 0, entry[2], entry[3]))
        groups.append(expanded)
    descriptions = ["Western European layouts", "Central European layouts", "Greek and Cyrillic layouts"]
    libraries = [library(g, keysyms, d) for g, d in zip(groups, descriptions)]
    glyphs = font_tables(args.fonts)
    cpis = [cpi_file(pages, glyphs) for pages in CPI_GROUPS]
    text = render(libraries, cpis)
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
