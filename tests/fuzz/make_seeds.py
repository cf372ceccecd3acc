"""Writes the seed corpora of the reader fuzz targets: small valid files of
every layout each reader takes, and a few it refuses.

    make_seeds.py OUTDIR    -> OUTDIR/bmp/*, OUTDIR/png/*
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'wine'))
from bench import pictures as P  # noqa: E402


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


def main(outdir):
    for reader, name, data in seeds():
        os.makedirs(os.path.join(outdir, reader), exist_ok=True)
        with open(os.path.join(outdir, reader, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
