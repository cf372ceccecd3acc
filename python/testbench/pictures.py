"""Pictures for the tests of nebulo-blur: BMP and PNG files written and read
with the standard library only, and an independent model of the blur.

A picture is a list of rows, top row first, each a list of (blue, green, red)
tuples, the byte order of the tool's bitmaps. The file layouts (bmp_file,
png_file) take rows of bytes and serve testbench.Image too.
"""

import random
import struct
import zlib
from fractions import Fraction


def random_picture(width, height, seed):
    rng = random.Random(seed)
    return [[(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(width)]
            for _ in range(height)]


def structured_picture(width, height):
    """Hard edges, thin lines, a checkerboard and gradients: what text and
    window borders on a screen look like to the blur."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if x % 16 < 2:
                row.append((0, 0, 0))
            elif (x // 4 + y // 4) % 2 and y < height // 2:
                row.append((255, 255, 255))
            else:
                row.append(((x * 255) // max(width - 1, 1), (y * 255) // max(height - 1, 1),
                            255 if y % 8 < 3 else 32))
        rows.append(row)
    return rows


def uniform_picture(width, height, colour):
    return [[colour] * width for _ in range(height)]


# --- BMP ---------------------------------------------------------------------

STANDARD_MASKS = (0x00FF0000, 0x0000FF00, 0x000000FF)


def bmp(picture, bits=24, top_down=False, info_size=40, compression=0, masks=None,
        width=None, height=None, offset=None, planes=1, alpha=0x80):
    """A BMP file of the picture. The keyword arguments past the layout ones
    override header fields after the pixels are laid out, to make lying files."""
    rows = []
    for row in picture:
        line = bytearray()
        for b, g, r in row:
            line += bytes((b, g, r)) if bits == 24 else bytes((b, g, r, alpha))
        rows.append(line)
    return bmp_file(len(picture[0]), rows, bits, top_down, info_size, compression, masks,
                    width, height, offset, planes)


def bmp_file(w, rows, bits=24, top_down=False, info_size=40, compression=0, masks=None,
             width=None, height=None, offset=None, planes=1):
    """A BMP file of rows of pixel bytes (top row first, `w` pixels of `bits`
    each, no padding); the arguments are those of bmp()."""
    h = len(rows)
    stride = (w * bits // 8 + 3) // 4 * 4
    data = bytearray()
    for line in (rows if top_down else rows[::-1]):
        data += line + bytes(stride - len(line))
    if compression == 3 and masks is None:
        masks = STANDARD_MASKS
    info = struct.pack('<IiiHHIIiiII', info_size, w if width is None else width,
                       (-h if top_down else h) if height is None else height, planes, bits,
                       compression, len(data), 2835, 2835, 0, 0)
    extra = b''
    if info_size == 40:
        extra = struct.pack('<III', *masks) if masks else b''
    else:
        tail = struct.pack('<III', *(masks or (0, 0, 0))) + struct.pack('<I', 0xFF000000)
        info = (info + tail).ljust(info_size, b'\0')
    start = 14 + len(info) + len(extra)
    header = b'BM' + struct.pack('<IHHI', start + len(data), 0, 0,
                                 start if offset is None else offset)
    return header + info + extra + bytes(data)


def read_bmp(data):
    """Reads what the tool writes, and checks that it is just that: a 24-bit
    bottom-up file with the 40-byte header and zero padding."""
    magic, size, _, _, offset = struct.unpack_from('<2sIHHI', data, 0)
    info = struct.unpack_from('<IiiHHIIiiII', data, 14)
    assert magic == b'BM' and size == len(data) and offset == 54, (magic, size, offset)
    info_size, w, h, planes, bits, compression, image_size = info[:7]
    assert (info_size, planes, bits, compression) == (40, 1, 24, 0), info
    stride = (w * 3 + 3) // 4 * 4
    assert h > 0 and image_size == stride * h and len(data) == 54 + stride * h, info
    rows = []
    for y in range(h):
        line = data[54 + y * stride:54 + (y + 1) * stride]
        assert not any(line[w * 3:]), 'padding must be zero'
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(w)])
    return rows[::-1]


# --- PNG ---------------------------------------------------------------------

PNG_SIGNATURE = b'\x89PNG\r\n\x1a\n'


def png_chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack(
        '>I', zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(picture, colour_type=2, depth=8, alpha=0x80, width=None, height=None, idat=None,
        interlace=0):
    """An RGB (2), RGBA (6), grey (0, from the green channel) or grey and alpha
    (4) PNG file. An interlaced one is only right for a picture of one pixel."""
    h, w = len(picture), len(picture[0])
    raw = bytearray()
    for row in picture:
        raw.append(0)
        for b, g, r in row:
            samples = {0: (g,), 2: (r, g, b), 4: (g, alpha), 6: (r, g, b, alpha)}[colour_type]
            for s in samples:
                raw += bytes((s, s)) if depth == 16 else bytes((s,))
    body = zlib.compress(bytes(raw), 9) if idat is None else idat
    return png_file(w if width is None else width, h if height is None else height, depth,
                    colour_type, body, interlace)


def png_file(width, height, depth, colour_type, idat, interlace=0, chunks=()):
    """A PNG file of these header fields and this image data; chunks, as
    (kind, body) pairs, go between the header and the data."""
    ihdr = struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, interlace)
    return (PNG_SIGNATURE + png_chunk(b'IHDR', ihdr) +
            b''.join(png_chunk(kind, body) for kind, body in chunks) +
            png_chunk(b'IDAT', idat) + png_chunk(b'IEND', b''))


def palette_png():
    """2 x 2 pixels of a four-colour palette, one of them half transparent."""
    rows = bytes((0, 0, 1, 0, 2, 3))
    return png_file(2, 2, 8, 3, zlib.compress(rows),
                    chunks=[(b'PLTE', bytes(range(12))), (b'tRNS', b'\xff\x80')])


# Adam7: where each of the seven passes starts and how far apart its pixels lie.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def pack_samples(pixels, depth):
    """One scanline's samples, big-endian, below 8 bits packed from the high bit."""
    if depth >= 8:
        return b''.join(s.to_bytes(depth // 8, 'big') for p in pixels for s in p)
    bits = ''.join(format(s, f'0{depth}b') for p in pixels for s in p)
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def png_samples(rows, colour_type, depth, interlace=0, palette=None):
    """A PNG of rows of pixels given as tuples of samples in the file's own order
    (an index for a palette picture), at any depth, interlaced or not."""
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for x0, y0, dx, dy in ADAM7 if interlace else [(0, 0, 1, 1)]:
        for y in range(y0, h, dy):
            line = rows[y][x0::dx]
            if line:
                raw += b'\0' + pack_samples(line, depth)
    chunks = [png_chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour_type, 0, 0,
                                             interlace))]
    if palette:
        chunks.append(png_chunk(b'PLTE', bytes(c for rgb in palette for c in rgb)))
    chunks += [png_chunk(b'IDAT', zlib.compress(bytes(raw))), png_chunk(b'IEND', b'')]
    return PNG_SIGNATURE + b''.join(chunks)


def png_of_zeros(width, height):
    """A black RGB picture of any size, compressed without holding its pixels."""
    compressor = zlib.compressobj(1)
    row = bytes(1 + width * 3)
    idat = b''.join(compressor.compress(row) for _ in range(height)) + compressor.flush()
    ihdr = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return PNG_SIGNATURE + png_chunk(b'IHDR', ihdr) + png_chunk(b'IDAT', idat) + png_chunk(
        b'IEND', b'')


def png_parts(data):
    """The chunks of a PNG as [kind, body, crc] lists, to be changed and joined."""
    at, parts = 8, []
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        body = data[at + 8:at + 8 + length]
        parts.append([kind, body, struct.unpack_from('>I', data, at + 8 + length)[0]])
        at += 12 + length
    return parts


def png_join(parts):
    return PNG_SIGNATURE + b''.join(struct.pack('>I', len(body)) + kind + body +
                                    struct.pack('>I', crc) for kind, body, crc in parts)


def png_changed(data, kind, change, fix_crc=False):
    """The PNG with change(body, crc) -> (body, crc) applied to its first chunk
    of that kind; fix_crc makes the CRC right for the new body."""
    parts = png_parts(data)
    part = next(p for p in parts if p[0] == kind)
    part[1], part[2] = change(part[1], part[2])
    if fix_crc:
        part[2] = zlib.crc32(part[0] + part[1]) & 0xFFFFFFFF
    return png_join(parts)


def flip_bit(data, index, bit=0):
    data = bytearray(data)
    data[index] ^= 1 << bit
    return bytes(data)


def side_chunk_cases():
    """What the side chunks' limits let through and what they refuse."""
    picture = [[(1, 2, 3), (4, 5, 6)]]
    compressed = zlib.compress(bytes([0]) + bytes((3, 2, 1, 6, 5, 4)))

    def with_chunks(chunks):
        return png_file(2, 1, 8, 2, compressed, chunks=chunks)

    def ztxt(size):
        return (b'zTXt', b'Comment\0\0' + zlib.compress(bytes(size), 9))

    mib = 1 << 20
    refused = "too large: the PNG's side chunks (text, colour profiles) take more than the " \
              "8 MiB each or 32 MiB in all that are read, once inflated"
    return [
        ('1001 text chunks', with_chunks([(b'tEXt', b'Title\0x')] * 1001), picture),
        ('100000 text chunks', with_chunks([(b'tEXt', b'Title\0x')] * 100000), picture),
        ('1001 unknown chunks', with_chunks([(b'abCd', b'x')] * 1001), picture),
        ('a text of 8 MiB', with_chunks([ztxt(8 * mib)]), picture),
        ('a text of 8 MiB and 16 bytes', with_chunks([ztxt(8 * mib + 16)]), refused),
        ('four texts of 7 MiB', with_chunks([ztxt(7 * mib)] * 4), picture),
        ('five texts of 7 MiB', with_chunks([ztxt(7 * mib)] * 5), refused),
    ]


def png_decoder_cases():
    """What a strict PNG reader must say about damaged, lying and 16-bit files
    and about the limits of its side chunks:
    (name, file, expected), the expected either words of the one-line error or
    the picture itself."""
    small = random_picture(4, 4, seed=6)
    good = png(small)
    bad_crc = lambda body, crc: (body, crc ^ 1)  # noqa: E731
    # Every 16-bit level once in each channel; 257 is odd, so no level is a tie.
    rows16 = [[(v, 65535 - v, v * 7919 % 65536) for v in range(y * 256, (y + 1) * 256)]
              for y in range(256)]
    reduced = [[tuple(round(s / 257) for s in reversed(px)) for px in row] for row in rows16]
    one_by_one = struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)
    bomb = PNG_SIGNATURE + png_chunk(b'IHDR', one_by_one) + png_chunk(
        b'IDAT', zlib.compress(bytes(16 << 20), 9)) + png_chunk(b'IEND', b'')
    short = png_changed(png(small), b'IDAT', lambda body, crc: (
        zlib.compress(zlib.decompress(body)[:-13]), crc), fix_crc=True)
    return [
        ('wrong CRC on IHDR', png_changed(good, b'IHDR', bad_crc),
         "checksum (CRC) of the PNG chunk 'IHDR' is wrong"),
        ('wrong CRC on IDAT', png_changed(good, b'IDAT', bad_crc),
         "checksum (CRC) of the PNG chunk 'IDAT' is wrong"),
        ('wrong CRC on IEND', png_changed(good, b'IEND', bad_crc),
         "checksum (CRC) of the PNG chunk 'IEND' is wrong"),
        ('a flipped bit in the pixel data', png_changed(
            good, b'IDAT', lambda body, crc: (flip_bit(body, len(body) // 2, 3), crc)),
         "checksum (CRC) of the PNG chunk 'IDAT' is wrong"),
        ('wrong Adler-32, CRC right', png_changed(
            good, b'IDAT', lambda body, crc: (flip_bit(body, len(body) - 1), crc), fix_crc=True),
         "image data does not inflate (incorrect data check)"),
        ('palette indices beyond the palette', png_samples(
            [[(0,), (1,), (2,), (3,)]], 3, 2, palette=[(1, 2, 3), (4, 5, 6)]),
         'palette index 2, beyond the 2 colours of the palette'),
        ('1 x 1 pixel that inflates to 16 MiB', bomb,
         'image data holds more than the 1 x 1 pixels its header declares'),
        ('image data short of the header', short,
         'image data ends before the 4 x 4 pixels its header declares'),
        ('16-bit samples rounded to the nearest level', png_samples(rows16, 2, 16), reduced),
    ] + side_chunk_cases()


def read_png(data):
    """Reads an 8-bit RGB PNG without interlacing, any row filters."""
    assert data[:8] == PNG_SIGNATURE
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack_from('>I', data, at + 8 + length)[0]
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, kind
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    w, h, depth, colour_type, _, _, interlace = header
    assert (depth, colour_type, interlace) == (8, 2, 0), header
    raw = zlib.decompress(idat)
    stride = w * 3
    previous = bytearray(stride)
    rows = []
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            line[i] = (line[i] + unfilter(kind, a, b, c)) & 0xFF
        rows.append([(line[x * 3 + 2], line[x * 3 + 1], line[x * 3]) for x in range(w)])
        previous = line
    return rows


def unfilter(kind, a, b, c):
    if kind == 0:
        return 0
    if kind == 1:
        return a
    if kind == 2:
        return b
    if kind == 3:
        return (a + b) // 2
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_picture(data):
    return read_bmp(data) if data[:2] == b'BM' else read_png(data)


# --- The blur, worked out in exact rationals ---------------------------------

def round_significand(q, bits):
    """q rounded to a binary number of `bits` significant bits, halves to even."""
    if q == 0:
        return Fraction(0)
    a = abs(q)
    shift = bits - 1 - (a.numerator.bit_length() - a.denominator.bit_length())
    m = a * Fraction(2) ** shift
    while m >= 2 ** bits:
        m, shift = m / 2, shift - 1
    while m < 2 ** (bits - 1):
        m, shift = m * 2, shift + 1
    result = Fraction(round(m)) / Fraction(2) ** shift
    return result if q > 0 else -result


def single(q):
    """A result carried with a 64-bit significand, then stored as a float."""
    return round_significand(round_significand(Fraction(q), 64), 24)


def kernel(radius):
    radius = 1 if not radius > 0 else min(radius, 99)  # the infinities too
    radius = Fraction(radius)
    raised = single(radius + 1)
    k = int(raised)
    if raised == k:
        k -= 1
    weights = [single(raised - abs(i)) for i in range(-k, k + 1)]
    total = Fraction(0)
    for w in weights:
        total = single(total + w)
    return k, [single(w / total) for w in weights]


def blur(picture, radius):
    """The tool's result, from the blur's definition: a row pass into floats,
    a column pass back to bytes, borders repeated."""
    h, w = len(picture), len(picture[0])
    k, weights = kernel(radius)

    def clamp(i, size):
        return min(max(i, 0), size - 1)

    work = [[None] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            acc = [Fraction(0)] * 3
            for i, weight in zip(range(-k, k + 1), weights):
                pixel = picture[y][clamp(x + i, w)]
                acc = [single(acc[c] + pixel[c] * weight) for c in range(3)]
            work[y][x] = acc
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            acc = [Fraction(0)] * 3
            for i, weight in zip(range(-k, k + 1), weights):
                entry = work[clamp(y + i, h)][x]
                acc = [single(acc[c] + entry[c] * weight) for c in range(3)]
            row.append(tuple(round(a) & 0xFF for a in acc))
        out.append(row)
    return out
