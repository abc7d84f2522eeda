#!/usr/bin/env python3
"""Writes the small symbol-encoded fonts in this folder: "Symbol", "Wingdings", "Webdings"
and "Zapf Dingbats" as the classic systems knew them, each with a Windows symbol character
map (platform 3, encoding 0) only, so its glyphs are reached through U+F020-U+F0FF and a
text drawn in it with letters (A is 0x41) comes out as its symbols. Every glyph is a
filled diamond (one glyph for all); the fonts hold no real letters. Needs python3-fonttools; run it from this
folder. The files are kept in the tree, so nothing needs to run it again."""
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

FONTS = (
    ("Symbol", "Symbol", "symbol.ttf"),
    ("Wingdings", "Wingdings-Regular", "wingdings.ttf"),
    ("Webdings", "Webdings", "webdings.ttf"),
    ("Zapf Dingbats", "ZapfDingbats", "zapf-dingbats.ttf"),
)
CODES = range(0x21, 0x100)


def box():
    pen = TTGlyphPen(None)
    for contour in (((50, 0), (50, 700), (450, 700), (450, 0)), ((100, 50), (400, 50), (400, 650), (100, 650))):
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def diamond():
    pen = TTGlyphPen(None)
    pen.moveTo((300, 0))
    pen.lineTo((50, 350))
    pen.lineTo((300, 700))
    pen.lineTo((550, 350))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(family, postscript, file):
    names = [".notdef", "space", "diamond"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    glyphs = {".notdef": box(), "space": empty(), "diamond": diamond()}
    fb.setupGlyf(glyphs)
    metrics = {name: (600, 0) for name in names}
    metrics["space"] = (250, 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular", "psName": postscript,
                       "fullName": family, "uniqueFontIdentifier": postscript})
    # Bit 31 of the first code page range: the symbol character set.
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                ulCodePageRange1=1 << 31, ulUnicodeRange1=0, fsSelection=0x40)
    fb.setupPost()
    symbol = cmap_format_4(4)
    symbol.platformID, symbol.platEncID, symbol.language = 3, 0, 0
    symbol.cmap = {0xF020: "space"}
    symbol.cmap.update({0xF000 + c: "diamond" for c in CODES})
    fb.font["cmap"].tables = [symbol]
    fb.save(file)


for family, postscript, file in FONTS:
    build(family, postscript, file)
