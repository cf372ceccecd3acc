"""Writes the seed corpora of the reader fuzz targets: small valid files of
every layout each reader takes, and a few it refuses.

    make_seeds.py OUTDIR    -> OUTDIR/bmp/*, OUTDIR/png/*
"""

import os
import struct
import sys
import zlib

from testbench import pictures as P


def seeds():
    small = P.structured_picture(5, 3)
    tiny = P.random_picture(2, 2, seed=1)
    yield 'bmp', 'rgb24', P.bmp(small)
    yield 'bmp', 'rgb24-top-down', P.bmp(small, top_down=True)
    yield 'bmp', 'rgb32', P.bmp(small, bits=32)
    yield 'bmp', 'masks32', P.bmp(tiny, bits=32, compression=3)
    yield 'bmp', 'v3-masks32', P.bmp(tiny, bits=32, compression=3, info_size=56)
    yield 'bmp', 'v4', P.bmp(tiny, info_size=108)
    yield 'bmp', 'v5-masks32', P.bmp(tiny, bits=32, compression=3, info_size=124, top_down=True)
    yield 'bmp', 'one-pixel', P.bmp([[(1, 2, 3)]])
    yield 'png', 'rgb', P.png(small)
    yield 'png', 'rgba', P.png(small, colour_type=6)
    yield 'png', 'grey', P.png(tiny, colour_type=0)
    yield 'png', 'rgb16', P.png(tiny, depth=16)
    yield 'png', 'one-pixel', P.png([[(1, 2, 3)]])
    yield 'png', 'one-pixel-interlaced', P.png([[(1, 2, 3)]], interlace=1)
    yield 'png', 'grey-alpha16', P.png(tiny, colour_type=4, depth=16)
    yield 'png', 'palette', P.palette_png()
    samples = [[((x + 3 * y) % 4,) for x in range(9)] for y in range(10)]
    rgb = [[(r, g, b) for b, g, r in row] for row in P.structured_picture(9, 10)]
    yield 'png', 'palette2-interlaced', P.png_samples(samples, 3, 2, 1, [(1, 2, 3)] * 4)
    yield 'png', 'grey1', P.png_samples([[(s % 2,) for s, in row] for row in samples], 0, 1)
    yield 'png', 'grey4-interlaced', P.png_samples(samples, 0, 4, 1)
    yield 'png', 'rgb-interlaced', P.png_samples(rgb, 2, 8, 1)
    yield 'png', 'rgb16-interlaced', P.png_samples(rgb, 2, 16, 1)
    # The colour chunks a PNG output keeps, each once.
    idat = zlib.compress(bytes((0, 1, 2, 3, 4, 5, 6)))
    colour = [(b'cHRM', struct.pack('>8I', 31270, 32900, 64000, 33000, 30000, 60000, 15000,
                                    6000)),
              (b'gAMA', struct.pack('>I', 45455)),
              (b'iCCP', b'A profile\0\0' + zlib.compress(b'profile bytes ' * 3)),
              (b'pHYs', struct.pack('>IIB', 3780, 3780, 1))]
    yield 'png', 'colour-chunks', P.png_file(2, 1, 8, 2, idat, chunks=colour)
    yield 'png', 'srgb-grey', P.png_file(2, 1, 8, 0, zlib.compress(bytes((0, 9, 200))),
                                         chunks=[(b'sRGB', b'\1'), (b'gAMA', colour[1][1])])


def main(outdir):
    for reader, name, data in seeds():
        os.makedirs(os.path.join(outdir, reader), exist_ok=True)
        with open(os.path.join(outdir, reader, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
