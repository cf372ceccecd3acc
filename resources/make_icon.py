#!/usr/bin/python3
"""Draws the application icon and writes it as a Windows .ico file.

    make_icon.py OUTPUT.ico [--png-dir DIR] [--large]

The icon is a dark screen with a glowing nebula on it that sharpens into a
bright core. Every image is drawn from scratch at its own size rather than
scaled down from the largest one: small sizes get crisper edges and a bigger
core, large ones a wider, softer glow and a few stars.

Only +, -, *, / and sqrt are used on floats, all of them correctly rounded in
IEEE arithmetic, so the bytes are the same on every machine and Python build.
Images are stored as 32-bit uncompressed DIBs with an AND mask, the form every
Windows version reads; --png-dir also writes each image as PNG for viewing.
--large adds a 256 px image, stored as PNG as Windows Vista and later read it
(the setup program's icon; the saver's keeps the sizes above).
"""

import argparse
import math
import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 64, 128)
LARGE = 256
SUPERSAMPLING = 4  # samples per pixel along each axis for the outline

# Colours as (red, green, blue), 0..1.
SCREEN_TOP = (0.07, 0.09, 0.24)
SCREEN_BOTTOM = (0.16, 0.07, 0.26)
GLOW_VIOLET = (0.62, 0.32, 0.95)
GLOW_TEAL = (0.18, 0.78, 0.86)
CORE = (1.0, 0.97, 0.90)

# Stars on the larger images: (x, y) in units of the icon's size, brightness.
STARS = (
    (0.22, 0.24, 0.9),
    (0.78, 0.20, 0.7),
    (0.80, 0.76, 0.8),
    (0.17, 0.70, 0.6),
    (0.62, 0.86, 0.5),
)


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def smoothstep(edge0, edge1, v):
    t = clamp01((v - edge0) / (edge1 - edge0))
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def falloff(distance, radius):
    """A soft bell: 1 at the centre, 1/4 at radius, and no hard edge anywhere."""
    q = distance / radius
    q = 1.0 + q * q
    return 1.0 / (q * q)


def distance(x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    return math.sqrt(dx * dx + dy * dy)


def inside_screen(px, py, size, margin, corner):
    """Whether a point lies on the screen, a square with rounded corners."""
    lo, hi = margin + corner, size - margin - corner
    dx = lo - px if px < lo else px - hi if px > hi else 0.0
    dy = lo - py if py < lo else py - hi if py > hi else 0.0
    inside = math.sqrt(dx * dx + dy * dy) - corner
    return inside <= 0.0


class Style:
    """The drawing parameters for one size, in pixels of that size."""

    def __init__(self, size):
        s = float(size)
        small = size <= 24
        self.size = s
        self.margin = 0.0 if small else s / 32.0
        self.corner = s * (0.20 if small else 0.22)
        self.centre = (s * 0.5, s * 0.53)
        self.core_radius = s * (0.20 if small else 0.13)
        # Small images need a core edge about one pixel wide to stay crisp.
        self.core_edge = 1.0 if small else s * 0.05
        self.glow_radius = s * (0.26 if small else 0.22)
        self.glow_strength = 0.55 if small else 0.85
        self.stars = size >= 48
        self.star_radius = max(0.8, s / 90.0)


def glow(style, x, y):
    """Colour added by the nebula: two offset clouds and a halo around the core."""
    cx, cy = style.centre
    r = style.glow_radius
    s = style.size
    violet = falloff(distance(x, y, cx - 0.12 * s, cy + 0.06 * s), r)
    teal = falloff(distance(x, y, cx + 0.13 * s, cy - 0.08 * s), r * 0.85)
    k = style.glow_strength
    return tuple(k * (violet * v + teal * t) for v, t in zip(GLOW_VIOLET, GLOW_TEAL))


def star_light(style, x, y):
    light = 0.0
    for sx, sy, brightness in STARS:
        d = distance(x, y, sx * style.size, sy * style.size)
        light += (
            brightness
            * falloff(d, style.star_radius)
            * (1.0 - smoothstep(0.0, 3.0 * style.star_radius, d))
        )
    return light


def shade(style, x, y):
    """Colour of the screen at a point inside it."""
    colour = mix(SCREEN_TOP, SCREEN_BOTTOM, clamp01(y / style.size))
    colour = tuple(c + g for c, g in zip(colour, glow(style, x, y)))
    if style.stars:
        light = star_light(style, x, y)
        colour = tuple(c + light for c in colour)
    cx, cy = style.centre
    d = distance(x, y, cx, cy)
    half = style.core_edge * 0.5
    core = 1.0 - smoothstep(style.core_radius - half, style.core_radius + half, d)
    return mix(tuple(clamp01(c) for c in colour), CORE, core)


def coverage(style, px, py):
    """Share of the pixel at column px, row py that lies on the screen."""
    n = SUPERSAMPLING
    hits = 0
    for sy in range(n):
        for sx in range(n):
            x = px + (sx + 0.5) / n
            y = py + (sy + 0.5) / n
            hits += inside_screen(x, y, style.size, style.margin, style.corner)
    return hits / (n * n)


def render(size):
    """Rows of (r, g, b, a) bytes, top row first, straight (not premultiplied) alpha.

    The colour is taken at the pixel's centre: all of it is smooth except the
    core's edge, which is already a ramp about a pixel wide. Only the screen's
    outline is supersampled, into the alpha channel.
    """
    style = Style(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            alpha = coverage(style, px, py)
            if alpha == 0.0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = shade(style, px + 0.5, py + 0.5)
                row.append((to_byte(r), to_byte(g), to_byte(b), to_byte(alpha)))
        rows.append(row)
    return rows


def to_byte(v):
    return int(clamp01(v) * 255.0 + 0.5)


def dib(rows):
    """A 32-bit BITMAPINFOHEADER image with its AND mask, as an .ico entry stores it."""
    size = len(rows)
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack(
        "<IiiHHIIiiII",
        40,
        size,
        2 * size,
        1,
        32,
        0,
        size * size * 4 + size * mask_stride,
        0,
        0,
        0,
        0,
    )
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # DIBs are stored bottom row first
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + mask


def ico(images):
    """An .ico file from (size, dib) pairs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def png(rows):
    def chunk(kind, data):
        return (
            struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        )

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description="Draws the application icon as a .ico file.")
    parser.add_argument("output", help="the .ico file to write")
    parser.add_argument("--png-dir", help="also write each image as icon-SIZE.png into this folder")
    parser.add_argument("--large", action="store_true", help=f"add a {LARGE} px image")
    args = parser.parse_args()
    sizes = SIZES + ((LARGE,) if args.large else ())
    images = [(size, render(size)) for size in sizes]
    write_atomically(args.output, ico([(size, png(rows) if size == LARGE else dib(rows))
                                       for size, rows in images]))
    if args.png_dir:
        os.makedirs(args.png_dir, exist_ok=True)
        for size, rows in images:
            write_atomically(os.path.join(args.png_dir, "icon-%d.png" % size), png(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
