#!/usr/bin/env python3
"""Writes GIF files from RGBA pixels: one colour table per frame (at most 256
colours, fully transparent pixels share one transparent index), LZW-coded,
with per-frame delays and a looping block for animations.

As a module: write_gif(path, width, height, frames), each frame a pair
(delay in milliseconds, bytes of width x height x 4 RGBA). As a program:
`gif_writer.py fixtures DIR` writes the test fixtures into DIR, and
`gif_writer.py check DIR` tells whether those in DIR are up to date."""
import os
import struct
import sys

TRANSPARENT = (0, 0, 0, 0)


def _palette(pixels):
    """The frame's colours in order of first use, and each pixel's index."""
    colours, index_of, indices = [], {}, bytearray()
    for i in range(0, len(pixels), 4):
        r, g, b, a = pixels[i:i + 4]
        c = TRANSPARENT if a == 0 else (r, g, b, 255)
        if a not in (0, 255):
            raise ValueError("GIF pixels are opaque or fully transparent")
        if c not in index_of:
            index_of[c] = len(colours)
            colours.append(c)
        indices.append(index_of[c])
    if len(colours) > 256:
        raise ValueError("a GIF frame holds at most 256 colours")
    return colours, indices


def _table_bits(count):
    bits = 1
    while (1 << bits) < count:
        bits += 1
    return bits


def _lzw(indices, min_code_size):
    """The code stream, each code as wide as a decoder expects it: one bit
    more than the largest code it has in its table."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, acc, nbits = bytearray(), 0, 0

    def emit(code, next_code):
        nonlocal acc, nbits
        width = max(min_code_size + 1, min(12, (next_code - 1).bit_length()))
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def fresh():
        return {(i,): i for i in range(clear)}, end + 1

    table, next_code = fresh()
    emit(clear, next_code)
    current = (indices[0],)
    for k in indices[1:]:
        grown = current + (k,)
        if grown in table:
            current = grown
            continue
        emit(table[current], next_code)
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
        else:
            emit(clear, next_code)
            table, next_code = fresh()
        current = (k,)
    emit(table[current], next_code)
    emit(end, next_code)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def _sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        piece = data[i:i + 255]
        out.append(len(piece))
        out += piece
    out.append(0)
    return bytes(out)


def gif_bytes(width, height, frames, loop=True):
    if not frames:
        raise ValueError("a GIF needs a frame")
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0, 0, 0)  # no global colour table
    if len(frames) > 1 and loop:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for delay_ms, pixels in frames:
        if len(pixels) != width * height * 4:
            raise ValueError("a frame holds width x height x 4 bytes")
        colours, indices = _palette(bytes(pixels))
        bits = _table_bits(len(colours))
        transparent = colours.index(TRANSPARENT) if TRANSPARENT in colours else None
        flags = 1 if transparent is not None else 0
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, (1 << 2) | flags, delay_ms // 10,
                           transparent or 0, 0)
        out += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0x80 | (bits - 1))
        for c in colours + [TRANSPARENT] * ((1 << bits) - len(colours)):
            out += bytes(c[:3])
        min_code_size = max(2, bits)
        out.append(min_code_size)
        out += _sub_blocks(_lzw(indices, min_code_size))
    out.append(0x3B)
    return bytes(out)


def write_gif(path, width, height, frames, loop=True):
    with open(path, "wb") as f:
        f.write(gif_bytes(width, height, frames, loop))


def _solid(width, height, rgba):
    return bytes(rgba) * (width * height)


def _noise(width, height, seed):
    """Opaque pixels of 64 colours in no order, so the code table fills."""
    out, state = bytearray(), seed
    for _ in range(width * height):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        c = (state >> 16) & 63
        out += bytes(((c & 3) * 85, ((c >> 2) & 3) * 85, (c >> 4) * 85, 255))
    return bytes(out)


FIXTURES = {
    # Red, green, blue and a transparent pixel.
    "one_frame.gif": (2, 2, [(0, bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0]))]),
    "three_frames.gif": (2, 2, [(100, _solid(2, 2, (255, 0, 0, 255))), (100, _solid(2, 2, (0, 255, 0, 255))),
                                (50, _solid(2, 2, (0, 0, 255, 255)))]),
    # Long enough for the code table to fill and start again.
    "noise.gif": (97, 61, [(40, _noise(97, 61, 1))]),
}


def write_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    for name, (width, height, frames) in FIXTURES.items():
        write_gif(os.path.join(folder, name), width, height, frames)


def stale_fixtures(folder):
    """The fixtures in folder that differ from what the writer makes now."""
    stale = []
    for name, (width, height, frames) in FIXTURES.items():
        try:
            with open(os.path.join(folder, name), "rb") as f:
                if f.read() == gif_bytes(width, height, frames):
                    continue
        except OSError:
            pass
        stale.append(name)
    return stale


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        write_fixtures(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "check":
        stale = stale_fixtures(argv[2])
        for name in stale:
            print(f"{name} is not what tools/gif_writer.py makes: run it with fixtures {argv[2]}")
        return 1 if stale else 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
