"""24-bit pictures: read and write BMP, write PNG, read xwd dumps, compare.

An Image holds Width x Height pixels, top row first, three bytes each in the
order blue, green, red (the order of a 24-bit Windows bitmap), without row
padding. pixel() and friends speak (red, green, blue).
"""

import struct
import zlib

from .pictures import bmp_file, png_file


class Image:
    def __init__(self, width, height, data=None):
        self.width = width
        self.height = height
        self.data = bytearray(data) if data is not None else bytearray(width * height * 3)
        if len(self.data) != width * height * 3:
            raise ValueError(f"{len(self.data)} bytes do not make a {width}x{height} picture")

    @classmethod
    def filled(cls, width, height, rgb):
        r, g, b = rgb
        return cls(width, height, bytes((b, g, r)) * (width * height))

    @classmethod
    def from_rows(cls, width, height, data, stride, bits=24, top_down=True):
        """From Windows-style rows: bits 24 (B,G,R), 32 (B,G,R,X) or 16 (5-6-5)."""
        out = bytearray()
        rows = range(height) if top_down else range(height - 1, -1, -1)
        for y in rows:
            row = data[y * stride:y * stride + stride]
            if bits == 24:
                out += row[:width * 3]
            elif bits == 32:
                for x in range(width):
                    out += row[4 * x:4 * x + 3]
            elif bits == 16:
                for x in range(width):
                    v = row[2 * x] | row[2 * x + 1] << 8
                    out += bytes((_widen(v & 31, 5), _widen(v >> 5 & 63, 6), _widen(v >> 11, 5)))
            else:
                raise ValueError(f"{bits} bits per pixel is not a format we read")
        return cls(width, height, out)

    def rows(self, bits=24, top_down=True):
        """The picture as Windows-style rows padded to 4 bytes (24 bits only)."""
        if bits != 24:
            raise ValueError("only 24-bit rows are written")
        stride = (self.width * 3 + 3) // 4 * 4
        pad = bytes(stride - self.width * 3)
        ys = range(self.height) if top_down else range(self.height - 1, -1, -1)
        return b"".join(self._row(y) + pad for y in ys)

    def _row(self, y):
        return self.data[y * self.width * 3:(y + 1) * self.width * 3]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        b, g, r = self.data[i:i + 3]
        return (r, g, b)

    def set_pixel(self, x, y, rgb):
        i = (y * self.width + x) * 3
        self.data[i:i + 3] = bytes((rgb[2], rgb[1], rgb[0]))

    def fill_rect(self, x, y, w, h, rgb):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0:
            return
        run = bytes((rgb[2], rgb[1], rgb[0])) * (x1 - x0)
        for yy in range(y0, y1):
            i = (yy * self.width + x0) * 3
            self.data[i:i + len(run)] = run

    def crop(self, x, y, w, h):
        out = bytearray()
        for yy in range(y, y + h):
            i = (yy * self.width + x) * 3
            out += self.data[i:i + w * 3]
        return Image(w, h, out)

    def paste(self, other, x=0, y=0):
        """Copies other onto this picture with its top-left corner at (x, y)."""
        for yy in range(other.height):
            if 0 <= y + yy < self.height:
                w = min(other.width, self.width - x)
                i = ((y + yy) * self.width + x) * 3
                self.data[i:i + w * 3] = other.data[yy * other.width * 3:(yy * other.width + w) * 3]

    def quantized(self, depth):
        """What a display of this depth shows of the picture: at 16 the
        channels are cut to 5-6-5 and widened again by repeating their top bits."""
        if depth >= 24:
            return Image(self.width, self.height, self.data)
        table5 = bytes(_widen(v >> 3, 5) for v in range(256))
        table6 = bytes(_widen(v >> 2, 6) for v in range(256))
        out = bytearray(self.data)
        out[0::3] = out[0::3].translate(table5)
        out[1::3] = out[1::3].translate(table6)
        out[2::3] = out[2::3].translate(table5)
        return Image(self.width, self.height, out)

    def __eq__(self, other):
        return (isinstance(other, Image) and (self.width, self.height) == (other.width, other.height)
                and self.data == other.data)

    def differences(self, other, limit=5, tolerance=0):
        """Up to limit mismatching pixels as (x, y, ours, theirs), and the count."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError(f"sizes differ: {self.width}x{self.height} and "
                             f"{other.width}x{other.height}")
        found, count = [], 0
        a, b = self.data, other.data
        if tolerance == 0 and a == b:
            return [], 0
        for i in range(0, len(a), 3):
            if any(abs(a[i + k] - b[i + k]) > tolerance for k in range(3)):
                count += 1
                if len(found) < limit:
                    p = i // 3
                    x, y = p % self.width, p // self.width
                    found.append((x, y, self.pixel(x, y), other.pixel(x, y)))
        return found, count

    def close_to(self, other, tolerance):
        if tolerance == 0:  # the bytes at once, not pixel by pixel: large screens
            return self == other
        return self.differences(other, limit=0, tolerance=tolerance)[1] == 0

    # Files -----------------------------------------------------------------

    def save_bmp(self, path):
        with open(path, "wb") as f:
            f.write(self.bmp_bytes())

    def bmp_bytes(self):
        """A 24-bit bottom-up BMP file of the picture."""
        return bmp_file(self.width, [self._row(y) for y in range(self.height)])

    @classmethod
    def load_bmp(cls, path):
        with open(path, "rb") as f:
            return cls.from_bmp_bytes(f.read())

    @classmethod
    def from_bmp_bytes(cls, blob):
        if blob[:2] != b"BM":
            raise ValueError("not a BMP file")
        offset = struct.unpack_from("<I", blob, 10)[0]
        _, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", blob, 14)
        if bits != 24 or compression != 0:
            raise ValueError(f"only uncompressed 24-bit BMP files are read, not {bits} bits")
        stride = (width * 3 + 3) // 4 * 4
        top_down = height < 0
        height = abs(height)
        return cls.from_rows(width, height, blob[offset:offset + stride * height], stride, 24,
                             top_down)

    def save_png(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            row = self._row(y)
            rgb = bytearray(len(row))
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
            raw += rgb
        with open(path, "wb") as f:
            f.write(png_file(self.width, self.height, 8, 2, zlib.compress(bytes(raw), 6)))

    def save(self, path):
        """Saves as PNG or BMP, by the file's extension."""
        if str(path).lower().endswith(".bmp"):
            self.save_bmp(path)
        else:
            self.save_png(path)

    @classmethod
    def from_xwd(cls, blob):
        """Parses an `xwd -root` dump of a TrueColor screen of depth 16, 24 or 32."""
        (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask,
         green_mask, blue_mask, _bits_per_rgb, _map_entries, ncolors) = struct.unpack_from(
             ">20I", blob, 0)
        if version != 7 or pixmap_format != 2:
            raise ValueError("not an xwd dump of a ZPixmap")
        start = header_size + ncolors * 12
        size = bits_per_pixel // 8
        endian = "little" if byte_order == 0 else "big"
        channels = [_Channel(mask) for mask in (blue_mask, green_mask, red_mask)]
        out = bytearray(width * height * 3)
        i = 0
        if size == 4 and endian == "little" and (red_mask, green_mask, blue_mask) == (
                0xFF0000, 0xFF00, 0xFF):
            for y in range(height):
                row = blob[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
                out[i:i + width * 3:3] = row[0::4]
                out[i + 1:i + width * 3:3] = row[1::4]
                out[i + 2:i + width * 3:3] = row[2::4]
                i += width * 3
            return cls(width, height, out)
        cache = {}
        for y in range(height):
            row = start + y * bytes_per_line
            for x in range(width):
                v = int.from_bytes(blob[row + x * size:row + x * size + size], endian)
                px = cache.get(v)
                if px is None:
                    px = cache[v] = bytes(c.value(v) for c in channels)
                out[i:i + 3] = px
                i += 3
        return cls(width, height, out)


class _Channel:
    def __init__(self, mask):
        self.shift = (mask & -mask).bit_length() - 1
        self.bits = bin(mask).count("1")
        self.mask = mask

    def value(self, pixel):
        return _widen((pixel & self.mask) >> self.shift, self.bits)


def _widen(value, bits):
    """Widens a channel of `bits` bits to 8 by repeating its top bits (31 -> 255)."""
    if bits >= 8:
        return value >> (bits - 8)
    out, filled = 0, 0
    while filled < 8:
        out = out << bits | value
        filled += bits
    return out >> (filled - 8)


def exact_565(rgb):
    """The nearest colour that survives a trip through 5-6-5 unchanged."""
    r, g, b = rgb
    return (_widen(r >> 3, 5), _widen(g >> 2, 6), _widen(b >> 3, 5))


def test_picture(width, height, exact16=False):
    """A picture with structure: smooth gradients, hard one-pixel edges, a
    checkerboard and rows of small text-like marks, no two quadrants alike.
    With exact16 every colour is one a 16-bit display shows unchanged."""
    img = Image(width, height)
    data = img.data
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 3
            data[i] = (x * 255 // max(1, width - 1)) & 0xFF          # blue: left to right
            data[i + 1] = (y * 255 // max(1, height - 1)) & 0xFF     # green: top to bottom
            data[i + 2] = ((x + 2 * y) * 7) & 0xFF                   # red: a fast diagonal ramp
    # A checkerboard of one-pixel squares and sharp bars.
    cw, ch = width // 4, height // 4
    for y in range(ch):
        for x in range(cw):
            if (x + y) % 2:
                img.set_pixel(width - cw + x, y, (255, 255, 255))
            else:
                img.set_pixel(width - cw + x, y, (0, 0, 0))
    for k in range(8):
        img.fill_rect(k * width // 16, height - height // 5, 3 + k, height // 5,
                      ((k * 37) & 255, 255 - k * 30, (k * 91) & 255))
    # Text-like marks: little glyphs in a row, each a different pattern.
    glyph = 5
    for n in range(min(40, (width - 20) // (glyph + 3))):
        gx, gy = 10 + n * (glyph + 3), height // 2
        for j in range(7):
            for i in range(glyph):
                if (n * 2654435761 >> (i + j * glyph) % 31) & 1:
                    img.set_pixel(gx + i, gy + j, (250, 250, 20) if n % 3 else (10, 10, 10))
    img.set_pixel(0, 0, (255, 0, 0))
    img.set_pixel(width - 1, height - 1, (0, 0, 255))
    if exact16:
        img = img.quantized(16)
    return img
