#!/usr/bin/env python3
"""Writes the small documents in this folder: the same few lines as WordPerfect 4.2, 5
and 6 and as MacWrite, with runs of other styles inside words, tabs, runs of spaces,
spaces leading a line and an empty paragraph; and a MacWrite document with runs in the
symbol fonts Symbol and Zapf Dingbats. Run it from this folder; the files are kept in the
tree, so nothing needs to run it again."""
import struct

# Each line is a list of (style, text); style is one of "", "b", "i", "u". A tab is "\t".
LINES = [
    [("", "Strange "), ("b", "c"), ("i", "h"), ("u", "a"), ("", "racter attributes")],
    [("", "\tFunky tabs\tset here")],
    [("", "Two  spaces, three   and "), ("b", "bold"), ("", " "), ("i", "italic"), ("", " words")],
    [("", "   Three spaces lead this line")],
    [],
    [("b", "Bold"), ("", "\t"), ("i", "tab"), ("", " after a styled run.")],
]

# Runs in a symbol font: "symbol" is Symbol (font 23), "dingbats" Zapf Dingbats (font 13);
# libmwaw gives their characters as Unicode ("a" in Symbol is an alpha).
SYMBOL_LINES = [
    [("symbol", "a"), ("", "-radiolabelled")],
    [("", "Sum "), ("symbol", "S m abg"), ("", " ABC")],
    [("dingbats", "345"), ("", " checks")],
]
FONTS = {"symbol": 23, "dingbats": 13}


def wp42():
    on = {"b": b"\x9d", "u": b"\x94", "i": b"\x9d"}  # 4.2 has no italic: bold stands in
    off = {"b": b"\x9c", "u": b"\x95", "i": b"\x9c"}
    out = bytearray()
    for line in LINES:
        for style, text in line:
            t = text.encode("ascii")
            out += on.get(style, b"") + t + off.get(style, b"")
        out += b"\x0a"
    return bytes(out)


def wp5():
    attribute = {"b": 12, "i": 8, "u": 14}
    tab = bytes([0xC1, 0, 0, 0, 0, 0, 0, 0, 0xC1])
    out = bytearray(b"\xffWPC" + struct.pack("<I", 16) + bytes([1, 0x0A, 0, 1]) + b"\0" * 4)
    for line in LINES:
        for style, text in line:
            if style:
                out += bytes([0xC3, attribute[style], 0xC3])
            for c in text.encode("ascii"):
                out += tab if c == 9 else bytes([c])
            if style:
                out += bytes([0xC4, attribute[style], 0xC4])
        out += b"\x0a"
    return bytes(out)


def wp6():
    attribute = {"b": 12, "i": 8, "u": 14}
    tab = bytes([0xE0, 0x11, 8, 0, 0, 8, 0, 0xE0])
    out = bytearray(b"\xffWPC" + struct.pack("<I", 48) + bytes([1, 0x0A, 2, 1]) + b"\0" * 4)
    out += b"\0" * (32 - len(out)) + bytes([2, 0])
    out += b"\0" * (48 - len(out))
    for line in LINES:
        for style, text in line:
            if style:
                out += bytes([0xF2, attribute[style], 0xF2])
            for c in text.encode("ascii"):
                out += tab if c == 9 else (b"\x80" if c == 32 else bytes([c]))
            if style:
                out += bytes([0xF3, attribute[style], 0xF3])
        out += b"\xcc"
    out[14:16] = bytes([0x20, 0])  # the index header at offset 32
    out[20:24] = struct.pack("<I", len(out))
    return bytes(out)


def macwrite(lines=LINES):
    style = {"": 0, "b": 1, "i": 2, "u": 4}
    paragraphs = []
    for line in lines:
        text = b"".join(t.encode("mac_roman") for _, t in line) + b"\r"
        runs = bytearray()
        at = 0
        for s, t in line or [("", "")]:
            runs += struct.pack(">HBBH", at, 12, style.get(s, 0), FONTS.get(s, 3))  # 12 points, Geneva by default
            at += len(t)
        data = struct.pack(">H", len(text)) + text + (b"\0" if len(text) % 2 else b"")
        data += struct.pack(">H", len(runs)) + runs
        paragraphs.append(data)
    count = len(paragraphs) + 1  # the ruler first
    out = bytearray(struct.pack(">HHH", 3, 242 + 8 * count, count))
    out += b"\0" * 12
    for v in (1, 3, 0, 0x48, 0x48, 0, 0, 0x2DE, 0x240, 0xFFEE, 0xFFEE, 0x306, 0x252, 0, 0x264, 0x318):
        out += struct.pack(">H", v)
    out += b"\0" * 32 + struct.pack(">HHH", 1, 9999, 1) + b"\0" * 154
    position = 0
    for i in range(count):
        height = 0 if i == 0 else 16
        out += struct.pack(">HHI", height, position, 0)
        position += height
    out += struct.pack(">HH", 0, 34) + b"\0" * 34
    for data in paragraphs:
        out += struct.pack(">HH", 1, len(data)) + data
    return bytes(out)


for name, maker in (("styled.wp", wp42), ("styled.wp5", wp5), ("styled.wpd", wp6), ("styled.mw", macwrite),
                    ("symbol.mw", lambda: macwrite(SYMBOL_LINES))):
    with open(name, "wb") as f:
        f.write(maker())
