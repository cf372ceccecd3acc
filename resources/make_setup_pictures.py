#!/usr/bin/python3
"""Draws the setup program's pictures and writes them as 24-bit BMP files.

    make_setup_pictures.py FOLDER

writes wizard-100.bmp (164 x 314, the side picture of the first and last
page), header-100.bmp (150 x 57, the header of the pages between) and the
same at 150 % (wizard-150.bmp, header-150.bmp). The picture is a landscape
at dusk under the icon's nebula, seen as the saver shows a screen: soft, with
no hard edge. Each size is drawn from scratch, its edges about a pixel and a
half wide at that size, so that none is a scaled copy of another.

The arithmetic is that of make_icon.py (+, -, *, / and sqrt only), so the
bytes are the same on every machine.
"""

import argparse
import os
import struct
import sys

from make_icon import (CORE, GLOW_TEAL, GLOW_VIOLET, clamp01, distance, falloff, mix, smoothstep,
                       to_byte, write_atomically)

# name: (width, height) at 100 %; 150 % is half as much again, rounded.
PICTURES = {"wizard": (164, 314), "header": (150, 57)}
SCALES = {"100": (1, 1), "150": (3, 2)}

SKY_TOP = (0.05, 0.06, 0.20)
SKY_HORIZON = (0.55, 0.36, 0.62)
# Hills from the farthest to the nearest: height of the crest in units of
# the picture's height, its bumps as (centre, width, height), its colour.
HILLS = (
    (0.62, ((0.25, 0.30, 0.08), (0.80, 0.25, 0.10)), (0.30, 0.22, 0.45)),
    (0.72, ((0.10, 0.20, 0.06), (0.55, 0.35, 0.09)), (0.17, 0.13, 0.32)),
    (0.84, ((0.40, 0.30, 0.07), (0.95, 0.20, 0.05)), (0.08, 0.07, 0.18)),
)


def crest(bumps, base, u):
    h = base
    for centre, width, height in bumps:
        d = u - centre
        h -= height * falloff(d if d > 0 else -d, width)
    return h


def shade(width, height, x, y, header):
    """Colour at a point: the sky, the nebula over the horizon, the hills."""
    u, v = x / width, y / height
    colour = mix(SKY_TOP, SKY_HORIZON, smoothstep(0.0, 0.75, v))
    # The nebula: the icon's two clouds and its bright core, wide and soft.
    cx, cy = (0.70, 0.45) if header else (0.50, 0.38)
    r = 0.28 if header else 0.22
    aspect = height / width  # round on the picture, whatever its shape
    dx = u - cx
    dy = (v - cy) * aspect
    violet = falloff(distance(0, 0, dx + 0.08, dy - 0.04 * aspect), r)
    teal = falloff(distance(0, 0, dx - 0.09, dy + 0.05 * aspect), r * 0.85)
    core = falloff(distance(0, 0, dx, dy), r * 0.30)
    colour = tuple(c + 0.7 * (violet * a + teal * b) + 0.9 * core * w
                   for c, a, b, w in zip(colour, GLOW_VIOLET, GLOW_TEAL, CORE))
    colour = tuple(clamp01(c) for c in colour)
    if header:
        return colour
    edge = 1.5 / height  # a pixel and a half at this size
    for base, bumps, hill in HILLS:
        top = crest(bumps, base, u)
        cover = smoothstep(top - edge, top + edge, v)
        # The hills fade into the haze towards their crest.
        haze = smoothstep(top, top + 0.12, v)
        tone = mix(mix(hill, SKY_HORIZON, 0.35), hill, haze)
        colour = mix(colour, tone, cover)
    return colour


def render(width, height, header):
    return [[tuple(to_byte(c) for c in shade(width, height, px + 0.5, py + 0.5, header))
             for px in range(width)] for py in range(height)]


def bmp(rows):
    """A 24-bit bottom-up BMP file, as NSIS loads it."""
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835,
                         0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0,
                               14 + len(header)) + header + pixels


def main():
    parser = argparse.ArgumentParser(description="Draws the setup program's pictures.")
    parser.add_argument("folder")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    for name, (width, height) in PICTURES.items():
        for scale, (num, den) in SCALES.items():
            w, h = (width * num + den // 2) // den, (height * num + den // 2) // den
            path = os.path.join(args.folder, f"{name}-{scale}.bmp")
            write_atomically(path, bmp(render(w, h, name == "header")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
