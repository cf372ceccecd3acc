"""Draws a sample desktop picture: wallpaper, desktop icons, two windows with
title bars and text, and a taskbar. scripts/run and bench/saver_timing.py
show it on a virtual display so that there is something worth blurring.

    python3 -m testbench.desktop OUTPUT.png [--size WIDTHxHEIGHT]

Needs Pillow (python3-pil) and the DejaVu fonts (fonts-dejavu-core).
"""

import argparse
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"

LETTER = [
    "Sehr geehrte Frau Berger,",
    "",
    "vielen Dank für Ihre Nachricht vom 12. Dezember. Gerne bestätigen",
    "wir Ihnen den Termin am Donnerstag um 10:30 Uhr in unserem Büro.",
    "",
    "Die Unterlagen zum Angebot liegen diesem Schreiben bei. Bitte",
    "prüfen Sie insbesondere die Positionen 4 bis 7 der Aufstellung;",
    "dort haben sich gegenüber dem ersten Entwurf kleine Änderungen",
    "ergeben.",
    "",
    "Für Rückfragen stehe ich Ihnen jederzeit zur Verfügung.",
    "",
    "Mit freundlichen Grüßen",
    "",
    "Jonas Keller",
]

TABLE = [
    ("Monat", "Umsatz", "Kosten", "Ergebnis"),
    ("Januar", "12.480", "9.120", "3.360"),
    ("Februar", "11.930", "8.870", "3.060"),
    ("März", "14.215", "9.940", "4.275"),
    ("April", "13.760", "10.105", "3.655"),
    ("Mai", "15.090", "10.480", "4.610"),
    ("Juni", "16.345", "11.020", "5.325"),
    ("Summe", "83.820", "59.535", "24.285"),
]


def font(size, bold=False):
    return ImageFont.truetype(
        FONT_DIR + ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"), size
    )


def lerp(a, b, t):
    return tuple(int(x + (y - x) * t + 0.5) for x, y in zip(a, b))


def wallpaper(draw, width, height):
    """An evening sky over two ranges of hills."""
    top, horizon = (24, 46, 94), (238, 150, 110)
    for y in range(height):
        draw.line([(0, y), (width, y)], fill=lerp(top, horizon, min(1.0, y / (height * 0.75))))
    draw.ellipse(
        [width * 0.88, height * 0.30, width * 0.95, height * 0.30 + width * 0.07],
        fill=(255, 222, 170),
    )
    for base, amplitude, colour, phase in (
        (0.62, 0.07, (92, 70, 110), 0.0),
        (0.74, 0.05, (46, 40, 70), 2.0),
    ):
        points = [(0, height)]
        for i in range(0, 65):
            x = width * i / 64
            # Two overlapping triangle waves make a ragged ridge without randomness.
            wave = abs((i * 0.37 + phase) % 2 - 1) + 0.5 * abs((i * 0.91 + phase) % 2 - 1)
            points.append((x, height * (base - amplitude * wave)))
        points.append((width, height))
        draw.polygon(points, fill=colour)


def desktop_icons(draw):
    label = font(12)
    for i, (name, colour) in enumerate(
        (
            ("Papierkorb", (180, 190, 200)),
            ("Dokumente", (240, 200, 90)),
            ("Bilder", (120, 190, 120)),
        )
    ):
        x, y = 24, 24 + i * 96
        draw.rounded_rectangle(
            [x + 12, y, x + 60, y + 44], radius=6, fill=colour, outline=(40, 40, 40)
        )
        w = draw.textlength(name, font=label)
        draw.text((x + 36 - w / 2 + 1, y + 52), name, font=label, fill=(0, 0, 0))
        draw.text((x + 36 - w / 2, y + 51), name, font=label, fill=(255, 255, 255))


def window(draw, box, title, active):
    x0, y0, x1, y1 = box
    draw.rectangle([x0 + 6, y0 + 6, x1 + 6, y1 + 6], fill=(20, 20, 30))  # hard shadow
    draw.rectangle(box, fill=(250, 250, 250), outline=(60, 60, 70))
    bar = (0, 90, 180) if active else (120, 130, 150)
    draw.rectangle([x0 + 1, y0 + 1, x1 - 1, y0 + 30], fill=bar)
    draw.text((x0 + 12, y0 + 7), title, font=font(14, bold=True), fill=(255, 255, 255))
    for i, mark in enumerate(("\u2715", "\u25a1", "\u2013")):
        bx = x1 - 34 - i * 34
        if i == 0:
            draw.rectangle([bx, y0 + 1, bx + 33, y0 + 30], fill=(200, 50, 50) if active else bar)
        draw.text((bx + 11, y0 + 6), mark, font=font(15), fill=(255, 255, 255))
    return x0 + 1, y0 + 31


def editor(draw, box):
    x, y = window(draw, box, "Brief an Frau Berger.txt \u2013 Editor", active=False)
    menu = font(13)
    draw.rectangle([x, y, box[2] - 1, y + 24], fill=(236, 236, 240))
    mx = x + 10
    for item in ("Datei", "Bearbeiten", "Format", "Ansicht", "Hilfe"):
        draw.text((mx, y + 4), item, font=menu, fill=(20, 20, 20))
        mx += draw.textlength(item, font=menu) + 18
    text = font(15)
    for i, line in enumerate(LETTER):
        draw.text((x + 16, y + 40 + i * 22), line, font=text, fill=(25, 25, 25))


def spreadsheet(draw, box):
    x, y = window(draw, box, "Halbjahr 2026.xls \u2013 Tabelle", active=True)
    cell = font(14)
    head = font(14, bold=True)
    widths = (120, 100, 100, 110)
    top = y + 16
    for r, row in enumerate(TABLE):
        cx = x + 16
        ry = top + r * 30
        if r == 0 or r == len(TABLE) - 1:
            draw.rectangle([cx, ry, cx + sum(widths), ry + 30], fill=(220, 232, 248))
        for c, value in enumerate(row):
            draw.rectangle([cx, ry, cx + widths[c], ry + 30], outline=(170, 180, 190))
            f = head if r == 0 or r == len(TABLE) - 1 else cell
            tx = cx + 8 if c == 0 else cx + widths[c] - 8 - draw.textlength(value, font=f)
            draw.text((tx, ry + 7), value, font=f, fill=(20, 20, 20))
            cx += widths[c]
    # A small bar chart of the results.
    base = top + len(TABLE) * 30 + 110
    for i, (_, _, _, result) in enumerate(TABLE[1:-1]):
        h = int(result.replace(".", "")) / 60
        bx = x + 40 + i * 66
        draw.rectangle([bx, base - h, bx + 40, base], fill=(60, 130, 200))
    draw.line([(x + 24, base), (x + 24 + sum(widths), base)], fill=(80, 80, 80), width=2)


def taskbar(draw, width, height):
    top = height - 40
    draw.rectangle([0, top, width, height], fill=(32, 34, 44))
    draw.rectangle([0, top, 110, height], fill=(0, 100, 60))
    draw.text((16, top + 10), "Start", font=font(16, bold=True), fill=(255, 255, 255))
    for i, (name, active) in enumerate(
        (("Brief an Frau Berger.txt", False), ("Halbjahr 2026.xls", True))
    ):
        bx = 124 + i * 230
        draw.rectangle(
            [bx, top + 5, bx + 220, height - 5], fill=(70, 80, 110) if active else (50, 54, 70)
        )
        draw.text((bx + 10, top + 11), name, font=font(13), fill=(240, 240, 240))
    clock = font(14)
    for i, text in enumerate(("14:32", "18.12.2026")):
        w = draw.textlength(text, font=clock)
        draw.text((width - 16 - w, top + 3 + i * 17), text, font=clock, fill=(240, 240, 240))


def draw_desktop(width, height):
    picture = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(picture)
    wallpaper(draw, width, height)
    desktop_icons(draw)
    editor(
        draw,
        (int(width * 0.10), int(height * 0.08), int(width * 0.10) + 600, int(height * 0.08) + 440),
    )
    spreadsheet(
        draw,
        (int(width * 0.50), int(height * 0.28), int(width * 0.50) + 480, int(height * 0.28) + 420),
    )
    taskbar(draw, width, height)
    return picture


def size_argument(text):
    try:
        width, height = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError("expected WIDTHxHEIGHT, such as 1280x800")
    if not (640 <= width <= 8192 and 480 <= height <= 8192):
        raise argparse.ArgumentTypeError("the size must be between 640x480 and 8192x8192")
    return width, height


def main():
    parser = argparse.ArgumentParser(description="Draws a sample desktop picture as PNG.")
    parser.add_argument("output", help="the PNG file to write")
    parser.add_argument(
        "--size", type=size_argument, default=(1280, 800), help="WIDTHxHEIGHT (default 1280x800)"
    )
    args = parser.parse_args()
    draw_desktop(*args.size).save(args.output, optimize=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
