#!/usr/bin/env python3
"""Draws the core archive's icons with the GIF writer: `make_icons.py DIR`
writes moon.gif (the window icon, a pale crescent) and no_tex.gif (the
placeholder for a missing texture, a magenta and black checkerboard) into
DIR, each 128 x 128."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gif_writer import write_gif  # noqa: E402

SIZE = 128
CLEAR = (0, 0, 0, 0)
MOON = (240, 232, 200, 255)
MAGENTA = (255, 0, 255, 255)
BLACK = (0, 0, 0, 255)


def _inside(x, y, cx, cy, r):
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r


def moon_pixels():
    out = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            lit = _inside(x, y, 64, 64, 56) and not _inside(x, y, 92, 48, 48)
            out += bytes(MOON if lit else CLEAR)
    return bytes(out)


def no_tex_pixels():
    out = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            out += bytes(MAGENTA if (x // 16 + y // 16) % 2 == 0 else BLACK)
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    write_gif(os.path.join(argv[1], "moon.gif"), SIZE, SIZE, [(0, moon_pixels())])
    write_gif(os.path.join(argv[1], "no_tex.gif"), SIZE, SIZE, [(0, no_tex_pixels())])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
