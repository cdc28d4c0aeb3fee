#!/usr/bin/env python3
"""Turns a PSF (version 1 or 2) bitmap console font into a TrueType font
with one square outline per lit pixel. A pixel is one grid unit and the font's ascent less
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
PSF1_MAGIC = b"\x36\x04"
GRID = 128  # font units per pixel
FIRST, LAST = 32, 126  # the code points the engine bakes


def psf2_layout(data):
    magic, _, header_size, flags, count, glyph_bytes, height, width = struct.unpack_from("<8I", data)
    by_code = None
    if flags & 1:
        by_code = {}
        table = data[header_size + count * glyph_bytes:]
        for index, entry in enumerate(table.split(b"\xff")[:count]):
            # Sequences after 0xFE are combining forms; only single code points count.
            for ch in entry.split(b"\xfe")[0].decode("utf-8", "replace"):
                by_code.setdefault(ord(ch), index)
    return header_size, count, glyph_bytes, height, width, by_code


# PSF1: 8 pixels wide, 256 or 512 glyphs, an optional table of UCS-2 code
# points per glyph, each list ended by 0xFFFF (0xFFFE starts sequences).
def psf1_layout(data):
    mode, glyph_bytes = data[2], data[3]
    count = 512 if mode & 1 else 256
    by_code = None
    if mode & 2:
        by_code = {}
        table = data[4 + count * glyph_bytes:]
        units = struct.unpack_from(f"<{len(table) // 2}H", table)
        index, in_sequence = 0, False
        for u in units:
            if index >= count:
                break
            if u == 0xFFFF:
                index, in_sequence = index + 1, False
            elif u == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                by_code.setdefault(u, index)
    return 4, count, glyph_bytes, glyph_bytes, 8, by_code


def read_psf(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    if struct.unpack_from("<I", data)[0] == PSF2_MAGIC:
        header_size, count, glyph_bytes, height, width, by_code = psf2_layout(data)
    elif data[:2] == PSF1_MAGIC:
        header_size, count, glyph_bytes, height, width, by_code = psf1_layout(data)
    else:
        sys.exit(f"{path}: not a PSF font")
    row_bytes = (width + 7) // 8
    glyphs = [data[header_size + i * glyph_bytes: header_size + (i + 1) * glyph_bytes] for i in range(count)]
    if by_code is None:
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


# The baseline lies under the bottom row of "H"; console fonts draw their
# descenders in the rows below it (at least one).
def baseline_row(by_code, pixels, height):
    if ord("H") not in by_code:
        return height - 1
    lit = [y for y, row in enumerate(pixels(by_code[ord("H")])) if any(row)]
    return min(max(lit) + 1, height - 1) if lit else height - 1


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, out, family = sys.argv[1:]
    width, height, by_code, pixels = read_psf(source)
    ascent_px = baseline_row(by_code, pixels, height)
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
