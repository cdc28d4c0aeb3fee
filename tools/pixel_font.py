#!/usr/bin/env python3
"""Turns a PSF2 bitmap console font into a TrueType font with one square
outline per lit pixel. A pixel is one grid unit and the font's ascent less
its descent is the cell height in grid units, so baking it at a pixel size
of that height puts every outline edge on a pixel edge: crisp, with every
coverage value 0 or 255.

usage: pixel_font.py FONT.psfu[.gz] OUT.ttf FAMILY"""
import gzip
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

PSF2_MAGIC = 0x864AB572
GRID = 128  # font units per pixel
FIRST, LAST = 32, 126  # the code points the engine bakes


def read_psf2(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    magic, _, header_size, flags, count, glyph_bytes, height, width = struct.unpack_from("<8I", data)
    if magic != PSF2_MAGIC:
        sys.exit(f"{path}: not a PSF2 font")
    row_bytes = (width + 7) // 8
    glyphs = [data[header_size + i * glyph_bytes: header_size + (i + 1) * glyph_bytes] for i in range(count)]
    by_code = {}
    if flags & 1:
        table = data[header_size + count * glyph_bytes:]
        for index, entry in enumerate(table.split(b"\xff")[:count]):
            # Sequences after 0xFE are combining forms; only single code points count.
            for ch in entry.split(b"\xfe")[0].decode("utf-8", "replace"):
                by_code.setdefault(ord(ch), index)
    else:
        by_code = {c: c for c in range(count)}

    def pixels(index):
        rows = glyphs[index]
        return [[bool(rows[y * row_bytes + x // 8] & (0x80 >> (x % 8))) for x in range(width)] for y in range(height)]

    return width, height, by_code, pixels


def glyph_outline(bitmap, ascent_px):
    pen = TTGlyphPen(None)
    for y, row in enumerate(bitmap):
        top = (ascent_px - y) * GRID
        for x, lit in enumerate(row):
            if not lit:
                continue
            left = x * GRID
            # Clockwise: TrueType's filled contours.
            pen.moveTo((left, top))
            pen.lineTo((left + GRID, top))
            pen.lineTo((left + GRID, top - GRID))
            pen.lineTo((left, top - GRID))
            pen.closePath()
    return pen.glyph()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, out, family = sys.argv[1:]
    width, height, by_code, pixels = read_psf2(source)
    # The bottom row is below the baseline, as console fonts draw descenders.
    ascent_px = height - 1
    names = [".notdef"]
    cmap = {}
    outlines = {".notdef": TTGlyphPen(None).glyph()}
    for code in range(FIRST, LAST + 1):
        if code not in by_code:
            continue
        name = f"u{code:04X}"
        names.append(name)
        cmap[code] = name
        outlines[name] = glyph_outline(pixels(by_code[code]), ascent_px)
    fb = FontBuilder(GRID * height, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics({n: (GRID * width, 0) for n in names})
    fb.setupHorizontalHeader(ascent=GRID * ascent_px, descent=-GRID * (height - ascent_px))
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=GRID * ascent_px, sTypoDescender=-GRID * (height - ascent_px), usWinAscent=GRID * ascent_px,
                usWinDescent=GRID * (height - ascent_px))
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main()
