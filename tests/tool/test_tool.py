"""Black-box tests of nebulo-blur: run the built tool on files, as a user does.

The tool is named by the environment variable NEBULO_BLUR.
"""

import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from testbench import pictures as P

TOOL = os.environ.get('NEBULO_BLUR', '')


def run(args, cwd):
    return subprocess.run([TOOL] + args, cwd=cwd, capture_output=True, text=True, timeout=120)


# Names for a folder, an input and an output, none of which the ANSI code page
# of a western Windows (1252) holds in full: a tool that took its arguments
# through it would fail on each.
NAMES = [
    ('CJK', '画像'),
    ('emoji, beyond 16 bits', '😀'),
    ('combining marks', 'e\u0301a\u0308'),
    ('Latin-2', 'Żółć ěščř'),
]


def check_names(test, tool, directory):
    """tool(args, cwd) -> CompletedProcess: every name as folder, input and
    output, in the blurred picture and in the messages, exactly as given."""
    picture = P.random_picture(6, 4, seed=9)
    expected = P.blur(picture, 2.5)
    for label, name in NAMES:
        with test.subTest(label):
            folder = os.path.join(directory, name)
            os.mkdir(folder)
            source, target = f'{name}/{name}.bmp', f'{name}/{name} blurred.png'
            with open(os.path.join(directory, source), 'wb') as f:
                f.write(P.bmp(picture))
            result = tool(['--radius', '2.5', source, target], directory)
            test.assertEqual((result.returncode, result.stderr), (0, ''))
            test.assertEqual(sorted(os.listdir(folder)), sorted([f'{name}.bmp',
                                                                 f'{name} blurred.png']))
            with open(os.path.join(directory, target), 'rb') as f:
                test.assertEqual(P.read_png(f.read()), expected)
            missing = f'{name}/{name} missing.bmp'
            for args, message in (
                    ([missing, target], f'{missing}: cannot open: No such file or directory'),
                    ([source, source],
                     f'{source}: is the input file; write the blurred picture elsewhere')):
                result = tool(args, directory)
                test.assertEqual((result.returncode, result.stderr),
                                 (1, f'nebulo-blur: {message}\n'))
            test.assertEqual(len(os.listdir(folder)), 2, 'a file left behind')


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(TOOL, os.X_OK), f'NEBULO_BLUR={TOOL!r} is not an executable')
        self._dir = tempfile.TemporaryDirectory(prefix='nebulo-blur-test-')
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)

    def get(self, name):
        with open(self.path(name), 'rb') as f:
            return f.read()

    def blur(self, args):
        result = run(args, self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, ''), args)
        return result

    def check_refused(self, data, args, code, words):
        self._dir.cleanup()
        os.makedirs(self.dir)
        os.mkdir(self.path('folder.bmp'))
        older = b'an older output, to be kept'
        self.put('out.bmp', older)
        self.put('out.png', older)
        if data is not None:
            self.put('in.bmp', data)
            self.put('in.png', data)
        before = {name: os.path.isdir(self.path(name)) or self.get(name)
                  for name in os.listdir(self.dir)}

        result = run(args, self.dir)

        self.assertEqual(result.returncode, code, result.stderr)
        self.assertEqual(result.stdout, '')
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith('nebulo-blur: '), lines[0])
        self.assertIn(words, lines[0])
        after = {name: os.path.isdir(self.path(name)) or self.get(name)
                 for name in os.listdir(self.dir)}
        self.assertEqual(after, before, 'files were added, removed or changed')
        self.assertEqual(os.listdir(self.path('folder.bmp')), [])


class PixelExamples(ToolCase):
    """The blur's worked examples, through files."""

    def test_examples(self):
        column = [[(2, 2, 2)], [(3, 3, 3)], [(2, 2, 2)]]
        row = [[(0, 0, 0), (255, 0, 0), (0, 0, 0), (10, 0, 0)]]
        cases = [
            ('1x3 column 2,3,2', column, [[(2, 2, 2)]] * 3),
            ('4x1 row, blue 0,255,0,10', row, [[(64, 0, 0), (128, 0, 0), (66, 0, 0), (8, 0, 0)]]),
        ]
        for name, picture, expected in cases:
            for source, output in (('in.bmp', 'out.bmp'), ('in.png', 'out.png')):
                with self.subTest(name, output=output):
                    self.put(source, P.bmp(picture) if source.endswith('bmp') else P.png(picture))
                    self.blur(['--radius', '1', source, output])
                    self.assertEqual(P.read_picture(self.get(output)), expected)

    def test_radii_against_the_model(self):
        picture = P.random_picture(8, 6, seed=1)
        self.put('in.bmp', P.bmp(picture))
        cases = [
            ('default is the saver radius 30', [], 30.0),
            ('fractional', ['--radius', '2.5'], 2.5),
            ('minus infinity counts as 1', ['--radius', '-inf'], 1.0),
            ('hexadecimal', ['--radius=0x1.dp+2'], 7.25),
            ('tiny: the picture comes back', ['--radius', '0x1p-24'], 2.0 ** -24),
        ]
        for name, args, radius in cases:
            with self.subTest(name):
                self.blur(args + ['in.bmp', 'out.png'])
                self.assertEqual(P.read_png(self.get('out.png')), P.blur(picture, radius))

    def test_uniform_picture_unchanged(self):
        picture = P.uniform_picture(9, 7, (12, 200, 77))
        self.put('in.png', P.png(picture))
        for radius in ('1', '30', 'inf'):
            with self.subTest(radius=radius):
                self.blur(['--radius', radius, 'in.png', 'out.bmp'])
                self.assertEqual(P.read_bmp(self.get('out.bmp')), picture)


class FileFormats(ToolCase):
    """Every kind of input the tool reads gives the same picture back; a radius
    of 2^-24 leaves the pixels as they are."""

    def test_round_trips(self):
        picture = P.structured_picture(13, 5)  # odd width: row padding in BMP
        inputs = [
            ('BMP 24-bit bottom-up', P.bmp(picture)),
            ('BMP 24-bit top-down', P.bmp(picture, top_down=True)),
            ('BMP 32-bit', P.bmp(picture, bits=32)),
            ('BMP 32-bit top-down with masks', P.bmp(picture, bits=32, compression=3,
                                                     top_down=True)),
            ('BMP V4 header', P.bmp(picture, info_size=108)),
            ('BMP V5 header with masks', P.bmp(picture, bits=32, info_size=124, compression=3)),
            ('PNG RGB', P.png(picture)),
            ('PNG RGBA, alpha ignored', P.png(picture, colour_type=6, alpha=0)),
            ('PNG 16-bit RGB', P.png(picture, depth=16)),
        ]
        for name, data in inputs:
            for output in ('out.bmp', 'OUT.PNG'):
                with self.subTest(name, output=output):
                    self.put('input', data)
                    self.blur(['--radius', '0x1p-24', 'input', output])
                    self.assertEqual(P.read_picture(self.get(output)), picture)

    def test_other_png_colour_types(self):
        picture = P.structured_picture(6, 4)
        grey = [[(g, g, g) for _, g, _ in row] for row in picture]
        cases = [
            ('grey', P.png(picture, colour_type=0), grey),
            ('grey and alpha, 16-bit', P.png(picture, colour_type=4, depth=16), grey),
            ('palette with transparency', P.palette_png(),
             [[(2, 1, 0), (5, 4, 3)], [(8, 7, 6), (11, 10, 9)]]),
            ('interlaced', P.png([[(1, 2, 3)]], interlace=1), [[(1, 2, 3)]]),
        ]
        # Every pass of the interlacing, every depth below 8 bits, 16-bit samples.
        rgb = [[(r, g, b) for b, g, r in row] for row in P.structured_picture(13, 11)]
        levels = {1: 255, 2: 85, 4: 17}
        for depth in (1, 2, 4):
            top = (1 << depth) - 1
            samples = [[((x + 3 * y) % (top + 1),) for x in range(13)] for y in range(11)]
            for interlace in (0, 1):
                palette = [(i, 2 * i, 255 - i) for i in range(top + 1)]
                cases.append((f'palette of {depth} bits, interlace {interlace}',
                              P.png_samples(samples, 3, depth, interlace, palette),
                              [[palette[s][::-1] for s, in row] for row in samples]))
                cases.append((f'grey of {depth} bits, interlace {interlace}',
                              P.png_samples(samples, 0, depth, interlace),
                              [[(s * levels[depth],) * 3 for s, in row] for row in samples]))
        for interlace in (0, 1):
            cases.append((f'RGB, interlace {interlace}', P.png_samples(rgb, 2, 8, interlace),
                          P.structured_picture(13, 11)))
            wide = [[tuple(s * 257 for s in px) for px in row] for row in rgb]
            cases.append((f'16-bit RGB, interlace {interlace}',
                          P.png_samples(wide, 2, 16, interlace), P.structured_picture(13, 11)))
        for name, data, expected in cases:
            with self.subTest(name):
                self.put('in.png', data)
                self.blur(['--radius', '0x1p-24', 'in.png', 'out.bmp'])
                self.assertEqual(P.read_bmp(self.get('out.bmp')), expected)

    def test_replaces_an_older_output(self):
        picture = P.random_picture(4, 4, seed=2)
        self.put('in.bmp', P.bmp(picture))
        self.put('out.bmp', b'an older file')
        self.blur(['--radius', '0x1p-24', 'in.bmp', 'out.bmp'])
        self.assertEqual(P.read_bmp(self.get('out.bmp')), picture)
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp', 'out.bmp'])

    def test_file_names_after_double_dash(self):
        self.put('-in.bmp', P.bmp(P.random_picture(3, 3, seed=3)))
        self.blur(['--radius', '1', '--', '-in.bmp', '-out.bmp'])
        self.assertTrue(os.path.exists(self.path('-out.bmp')))

    def test_help(self):
        result = run(['--help'], self.dir)
        self.assertEqual(result.returncode, 0)
        for words in ('Usage: nebulo-blur [--radius R] INPUT OUTPUT', 'default 30', '.png',
                      'alpha', 'Exit status', '0 or less (-inf too) counts\n', 'from 2^-24',
                      'nan is a usage error', 'iCCP and pHYs chunks', 'read-only',
                      'tools/README.md'):
            self.assertIn(words, result.stdout)
        check_help_to_full_device(self, [TOOL])


def check_help_to_full_device(test, command, env=None):
    """The help text lost on a full device is a failure, said as one."""
    with open('/dev/full', 'w') as full:
        result = subprocess.run(command + ['--help'], stdout=full, stderr=subprocess.PIPE,
                                text=True, timeout=120, env=env)
    test.assertEqual((result.returncode, result.stderr),
                     (1, 'nebulo-blur: cannot write the help text to standard output\n'))


def header_fix(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


class BadInputs(ToolCase):
    """Each broken input or request: a non-zero exit, one clear line on stderr,
    nothing new in the folder, the input and an older output untouched."""

    def test_bad_inputs(self):
        small = P.random_picture(4, 4, seed=4)
        good = P.bmp(small)
        good_png = P.png(small)
        cases = [
            # name, input bytes (None: no file), arguments, exit code, words
            ('missing file', None, ['in.bmp', 'out.bmp'], 1, 'No such file'),
            ('empty file', b'', ['in.bmp', 'out.bmp'], 1, 'empty file'),
            ('not an image', b'Hello, this is text.\n', ['in.bmp', 'out.bmp'], 1,
             'not a BMP or PNG'),
            ('unknown output extension', good, ['in.bmp', 'out.jpg'], 1, "unknown output format '.jpg'"),
            ('no output extension', good, ['in.bmp', 'out'], 1, 'unknown output format'),
            ('truncated pixel data', good[:-10], ['in.bmp', 'out.bmp'], 1,
             'truncated: the header promises 4 x 4 pixels'),
            ('header promises far more pixels', P.bmp(small, width=1920, height=1080),
             ['in.bmp', 'out.bmp'], 1, 'truncated: the header promises 1920 x 1080 pixels'),
            ('file ends inside the header', good[:30], ['in.bmp', 'out.bmp'], 1, 'truncated'),
            ('pixel offset beyond the end', P.bmp(small, offset=100000), ['in.bmp', 'out.bmp'], 1,
             'beyond the end of the file'),
            ('pixel offset inside the header', P.bmp(small, offset=20), ['in.bmp', 'out.bmp'], 1,
             'inside the headers'),
            ('pixels far behind the headers', P.bmp(small, offset=54 + (1 << 20) + 1),
             ['in.bmp', 'out.bmp'], 1, 'the pixel data begins 1048577 bytes after the headers'),
            ('size overflows 32 bits', P.bmp(small, bits=32, width=0x10000, height=0x10001),
             ['in.bmp', 'out.bmp'], 1, 'too large: 65536 x 65537'),
            ('most negative height', P.bmp(small, height=-2**31), ['in.bmp', 'out.bmp'], 1,
             'too large'),
            ('negative width', P.bmp(small, width=-4), ['in.bmp', 'out.bmp'], 1, 'width -4'),
            ('zero width', P.bmp(small, width=0), ['in.bmp', 'out.bmp'], 1, 'width 0'),
            ('zero height', P.bmp(small, height=0), ['in.bmp', 'out.bmp'], 1, 'height 0'),
            ('8 bits per pixel', header_fix(good, 28, '<H', 8), ['in.bmp', 'out.bmp'], 1,
             '8 bits per pixel'),
            ('RLE compression', header_fix(good, 30, '<I', 1), ['in.bmp', 'out.bmp'], 1,
             'compression RLE8'),
            ('other colour masks', P.bmp(small, bits=32, compression=3,
                                         masks=(0xFF, 0xFF00, 0xFF0000)),
             ['in.bmp', 'out.bmp'], 1, 'colour masks'),
            ('unknown BMP header', header_fix(good, 14, '<I', 64), ['in.bmp', 'out.bmp'], 1,
             'info header size 64'),
            ('PNG cut short', good_png[:-20], ['in.png', 'out.png'], 1, 'truncated'),
            ('PNG header lies about its size', P.png(small, width=100000),
             ['in.png', 'out.png'], 1, 'too large: 100000 x 4'),
            ('PNG of width 0', P.png(small, width=0), ['in.png', 'out.png'], 1,
             '0 x 4 pixels'),
            ('PNG with broken image data', P.png(small, idat=b'\x78\x9c' + bytes(40)),
             ['in.png', 'out.png'], 1, 'image data does not inflate'),
            ('output folder missing', good, ['in.bmp', 'no/such/folder/out.bmp'], 1,
             'cannot write: No such file'),
            ('output is a folder', good, ['in.bmp', 'folder.bmp'], 1,
             'folder.bmp: is a folder, not a picture file'),
            ('NaN radius', good, ['--radius', 'nan', 'in.bmp', 'out.bmp'], 2,
             "invalid radius 'nan': NaN (not a number) is no radius"),
            ('NaN radius, before a missing input', None, ['--radius=-NAN', 'in.bmp', 'out.bmp'],
             2, "invalid radius '-NAN'"),
            ('radius text', good, ['--radius', '3x', 'in.bmp', 'out.bmp'], 2,
             "invalid radius '3x'"),
            ('empty radius', good, ['--radius=', 'in.bmp', 'out.bmp'], 2, 'invalid radius'),
            ('radius without value', good, ['in.bmp', 'out.bmp', '--radius'], 2,
             '--radius needs a value'),
            ('unknown option', good, ['--size', '3', 'in.bmp', 'out.bmp'], 2,
             "unknown option '--size'"),
            ('one file name', good, ['in.bmp'], 2, 'missing file names'),
            ('three file names', good, ['in.bmp', 'a.bmp', 'b.bmp'], 2, 'too many file names'),
            ('output is the input', good, ['in.bmp', 'in.bmp'], 1, 'is the input file'),
            ('output is the input by another name', good, ['in.bmp', './in.bmp'], 1,
             'is the input file'),
            ('input is a folder', None, ['folder.bmp', 'out.bmp'], 1,
             'folder.bmp: is a folder, not a picture file'),
        ]
        for name, data, args, code, words in cases:
            with self.subTest(name):
                self.check_refused(data, args, code, words)



class PngDecoder(ToolCase):
    """The strict PNG reader: each damaged or lying file refused with one clear
    line and exit 1; 16-bit samples rounded to the nearest 8-bit level."""

    def test_cases(self):
        for name, data, expected in P.png_decoder_cases():
            with self.subTest(name):
                if isinstance(expected, str):
                    self.check_refused(data, ['in.png', 'out.png'], 1, expected)
                    continue
                self.put('in.png', data)
                self.blur(['--radius', '0x1p-24', 'in.png', 'out.bmp'])
                self.assertEqual(P.read_bmp(self.get('out.bmp')), expected)

    def test_memory_running_out(self):
        """A valid picture too large for the memory there is."""
        self.put('in.png', P.png_of_zeros(16384, 16384))
        limit = 512 << 20  # address space, below the 768 MiB of the decoded picture

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        result = subprocess.run([TOOL, 'in.png', 'out.png'], cwd=self.dir, capture_output=True,
                                text=True, timeout=120, preexec_fn=limit_memory)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr,
                         'nebulo-blur: in.png: out of memory: 16384 x 16384 pixels need 768 MiB\n')
        self.assertEqual(os.listdir(self.dir), ['in.png'])

    def test_reads_no_more_than_the_header_declares(self):
        """Endless or huge inputs, each behind the header of a picture of one
        pixel, are refused once they hold more than that picture can take,
        in little more memory than a sound picture of one pixel takes."""
        sound = self.path('sound.bmp')
        with open(sound, 'wb') as f:
            f.write(P.bmp([[(1, 2, 3)]]))
        baseline = run_measured([sound, 'out.png'], self.dir)
        self.assertEqual(baseline[:2], (0, ''))
        os.remove(self.path('out.png'))
        inputs = long_inputs(self.dir)
        before = sorted(os.listdir(self.dir))
        for name, path, message, spare in inputs:
            with self.subTest(name):
                code, err, memory = run_measured([path, 'out.png'], self.dir)
                self.assertEqual((code, err), (1, f'nebulo-blur: {path}: {message}\n'))
                # A few MiB for reading, beyond what the file may take.
                self.assertLess(memory - baseline[2], spare + (4 << 20),
                                'bytes beyond the sound run')
                self.assertEqual(sorted(os.listdir(self.dir)), before)
        with self.subTest('/dev/zero, refused by its first bytes'):
            result = run(['/dev/zero', 'out.png'], self.dir)
            self.assertEqual((result.returncode, result.stderr),
                             (1, 'nebulo-blur: /dev/zero: not a BMP or PNG picture\n'))


# 1 x 1 pixel pictures cut after their headers: what a reader reads first.
BMP_HEAD = P.bmp([[(1, 2, 3)]])[:54]
PNG_HEAD = P.png([[(1, 2, 3)]])[:33]
BIG_PNG_HEAD = P.png([[(1, 2, 3)]], colour_type=6, depth=16, width=16384, height=16384)[:33]
BIG_BMP_HEAD = P.bmp([[(1, 2, 3)]], bits=32, width=16384, height=16384)[:54]


def long_inputs(directory):
    """(name, path, message, spare) of inputs made in directory that hold far
    more than their headers declare: sparse files of gigabytes, and a FIFO
    written without end by a thread for as long as it is read. spare: the bytes
    the file may hold beyond its pixels (a BMP 1 MiB, a PNG its side chunks)."""
    too_large = 'too large: the file holds more than {} bytes, the most that {}'
    bmp = too_large.format(54 + 4 + (1 << 20), 'a BMP of 1 x 1 pixels at 24 bits takes with its '
                           'headers and 1 MiB to spare')
    png = too_large.format(4 + (32 << 20), 'a PNG of 1 x 1 pixels takes, stored uncompressed, '
                           'with 32 MiB of side chunks')
    rows = 16384 * (1 + 16384 * 8)  # each led by its filter byte
    big_png = too_large.format(rows + rows // 64 + (32 << 20), 'a PNG of 16384 x 16384 pixels '
                               'takes, stored uncompressed, with 32 MiB of side chunks')
    big_bmp = too_large.format(54 + 16384 * 16384 * 4 + (1 << 20), 'a BMP of 16384 x 16384 '
                               'pixels at 32 bits takes with its headers and 1 MiB to spare')
    cases = [
        # The largest headers: refused by the file's size, before anything is read.
        ('3 GiB behind a 16384 x 16384 RGBA16 PNG header', 'big3g.png', BIG_PNG_HEAD, 3 << 30,
         big_png, 0),
        ('3 GiB behind a 16384 x 16384 32-bit BMP header', 'big3g.bmp', BIG_BMP_HEAD, 3 << 30,
         big_bmp, 0),
        ('3 GiB behind a BMP header', 'tail3g.bmp', BMP_HEAD, 3 << 30, bmp, 1 << 20),
        ('900 MiB behind a BMP header', 'tail900m.bmp', BMP_HEAD, 900 << 20, bmp, 1 << 20),
        ('3 GiB behind a PNG header', 'tail3g.png', PNG_HEAD, 3 << 30, png, 32 << 20),
        ('an endless FIFO behind a BMP header', 'endless.bmp', BMP_HEAD, None, bmp, 1 << 20),
    ]
    found = []
    for name, file_name, head, size, message, spare in cases:
        path = os.path.join(directory, file_name)
        if size is not None:
            with open(path, 'wb') as f:
                f.write(head)
                f.truncate(size)
        else:
            os.mkfifo(path)
            threading.Thread(target=feed_endlessly, args=(path, head), daemon=True).start()
        found.append((name, path, message, spare))
    return found


def feed_endlessly(path, head):
    """Writes head, then zeros, into the FIFO until its reader closes it."""
    try:
        with open(path, 'wb') as fifo:
            fifo.write(head)
            block = bytes(1 << 16)
            while True:
                fifo.write(block)
    except BrokenPipeError:
        pass


def run_measured(args, cwd, stdin=None):
    """(exit code, stderr, the most memory the tool held, in bytes). GNU time
    starts it: a child of this Python would count the memory of its parent,
    which it was forked from, as its own. stdin: bytes for a pipe."""
    with tempfile.NamedTemporaryFile() as memory:
        result = subprocess.run(['/usr/bin/time', '-q', '-f', '%M', '-o', memory.name, TOOL]
                                + args, cwd=cwd, capture_output=True, timeout=120, input=stdin)
        return result.returncode, result.stderr.decode(), int(memory.read()) * 1024


def unshare_mounts_works():
    return subprocess.run(['unshare', '--map-root-user', '--mount', 'true'],
                          capture_output=True).returncode == 0


def on_full_disk(directory, command):
    """The shell command run in `directory`, on a file system of 64 KiB of its
    own: in a mount namespace, so that no privileges are needed."""
    script = 'mount -t tmpfs -o size=64k none "$1" && cd "$1" && shift && "$@"'
    return ['unshare', '--map-root-user', '--mount', 'sh', '-c', script, 'sh', directory] + command


class Output(ToolCase):
    """The output file: any name the file system takes, nothing left behind by
    a stopped run, a full disk called by its name."""

    def test_names_beyond_ascii(self):
        check_names(self, run, self.dir)

    def test_long_output_name(self):
        self.put('in.bmp', P.bmp(P.random_picture(3, 2, seed=8)))
        name = 'n' * 236 + '.png'  # 240 characters; the file system takes 255
        self.blur(['in.bmp', name])
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(['in.bmp', name]))

    def test_stop_leaves_nothing(self):
        """Stopped while the output is open: the input is a pipe that nobody
        writes, so the tool waits in reading it with its output begun."""
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                     signal.SIGPIPE):
            with self.subTest(stop.name):
                self._dir.cleanup()
                os.makedirs(self.dir)
                os.mkfifo(self.path('in.bmp'))
                self.put('out.bmp', b'an older output, to be kept')
                tool = subprocess.Popen([TOOL, 'in.bmp', 'out.bmp'], cwd=self.dir,
                                        stderr=subprocess.PIPE, text=True,
                                        preexec_fn=no_core_file)
                wait_for_temporary_file(self.dir, tool)
                tool.send_signal(stop)
                _, err = tool.communicate(timeout=60)
                self.assertEqual((tool.returncode, err), (-stop, ''))
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp', 'out.bmp'])
                self.assertEqual(self.get('out.bmp'), b'an older output, to be kept')

    def test_file_size_limit(self):
        """A limit on file sizes (ulimit -f) below the output's size."""
        self.put('in.png', P.png(P.uniform_picture(300, 200, (1, 2, 3))))  # 180 KB as BMP
        self.put('out.bmp', b'an older output, to be kept')
        result = under_file_size_limit(self.dir, [TOOL, 'in.png', 'out.bmp'], signal.SIG_DFL)
        self.assertEqual((result.returncode, result.stderr),
                         (1, 'nebulo-blur: out.bmp: cannot write: File too large\n'))
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.png', 'out.bmp'])
        self.assertEqual(self.get('out.bmp'), b'an older output, to be kept')

    def test_file_size_limit_in_the_last_bytes(self):
        """A PNG that fails at its very end, where libspng flushes the last
        image data and writes the end marker, fails as one failing anywhere."""
        self.put('in.bmp', P.bmp(P.random_picture(200, 200, seed=12)))  # 120 KB as PNG
        self.blur(['--radius', '0x1p-24', 'in.bmp', 'whole.png'])
        whole = self.get('whole.png')
        os.remove(self.path('whole.png'))
        *_, (kind, body, _), end = P.png_parts(whole)
        self.assertEqual((kind, end[0]), (b'IDAT', b'IEND'))
        last_data = len(whole) - 12 - (12 + len(body))  # where the last image data chunk begins
        self.put('out.png', b'an older output, to be kept')
        for name, limit in (('in the last image data', last_data + 9),
                            ('in the end marker', len(whole) - 6),
                            ('one byte short', len(whole) - 1)):
            with self.subTest(name):
                result = under_file_size_limit(
                    self.dir, [TOOL, '--radius', '0x1p-24', 'in.bmp', 'out.png'],
                    signal.SIG_DFL, limit=limit)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, 'nebulo-blur: out.png: cannot write: File too large\n'))
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp', 'out.png'])
                self.assertEqual(self.get('out.png'), b'an older output, to be kept')

    @unittest.skipUnless(unshare_mounts_works(), 'needs user and mount namespaces (unshare)')
    def test_full_disk(self):
        os.mkdir(self.path('full'))
        small = P.png(P.uniform_picture(300, 200, (1, 2, 3)))  # 180 KB as BMP
        command = ['sh', '-c', 'cat > in.png && exec "$@"', 'sh', TOOL, 'in.png', 'out.bmp']
        result = subprocess.run(on_full_disk(self.path('full'), command), input=small,
                                capture_output=True, timeout=120)
        self.assertEqual((result.returncode, result.stderr),
                         (1, b'nebulo-blur: out.bmp: cannot write: no space left on the disk\n'))


# --- What the output keeps of the file it replaces ---------------------------

def strace_works():
    return shutil.which('strace') is not None and subprocess.run(
        ['strace', '-o', '/dev/null', 'true'], capture_output=True).returncode == 0


def as_user(uid):
    """preexec_fn: the tool runs as another user, without our groups."""
    def drop():
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
    return drop


class Replacing(ToolCase):
    """A replaced output keeps its mode, owner and group, or is refused and
    left as it is; the new bytes reach the disk before the rename."""

    def setUp(self):
        super().setUp()
        self.picture = P.random_picture(3, 3, seed=10)
        self.put('in.bmp', P.bmp(self.picture))

    def old_output(self, mode, name='out.png'):
        self.put(name, b'an older output, to be kept')
        os.chmod(self.path(name), mode)

    def check_kept(self, result, name, mode):
        """Refused in one line; the old file, its bytes and mode, as they were."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertEqual(self.get(name), b'an older output, to be kept')
        self.assertEqual(stat.S_IMODE(os.lstat(self.path(name)).st_mode), mode)
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith('.nebulo-blur-')])

    def test_keeps_the_mode(self):
        for mode in (0o600, 0o640, 0o604, 0o660, 0o755, 0o2640, 0o200):
            with self.subTest(oct(mode)):
                self.old_output(mode)
                self.blur(['--radius', '0x1p-24', 'in.bmp', 'out.png'])
                self.assertEqual(P.read_png(self.get('out.png')), self.picture)
                self.assertEqual(stat.S_IMODE(os.stat(self.path('out.png')).st_mode), mode)
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp', 'out.png'])
                os.remove(self.path('out.png'))

    def test_new_output_takes_the_umask(self):
        result = subprocess.run([TOOL, 'in.bmp', 'out.png'], cwd=self.dir, capture_output=True,
                                text=True, timeout=120, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertEqual(stat.S_IMODE(os.stat(self.path('out.png')).st_mode), 0o640)

    def test_read_only_refused(self):
        message = 'nebulo-blur: out.png: is read-only; it was left as it is (make it writable ' \
                  'to replace it)\n'
        for mode in (0o444, 0o400, 0o555, 0o000):
            with self.subTest(oct(mode)):
                self.old_output(mode)
                result = run(['in.bmp', 'out.png'], self.dir)
                self.assertEqual(result.stderr, message)
                self.check_kept(result, 'out.png', mode)
                os.remove(self.path('out.png'))

    @unittest.skipUnless(os.geteuid() == 0, 'needs the superuser, to make files of others')
    def test_files_of_others(self):
        """The tool run by another user (nobody) on the superuser's files."""
        nobody = 65534
        os.chmod(self.dir, 0o777)
        # A copy nobody can reach wherever the checkout lives (a clone in a
        # private folder, mktemp -d's, keeps its build from other users).
        tool = shutil.copy(TOOL, self.path('nebulo-blur'))
        os.chmod(tool, 0o755)
        cases = [
            ('writable by all: a new file would be nobody\'s', 0o666,
             'nebulo-blur: out.png: belongs to another user or group, which a new file made by '
             'this user could not keep; it was left as it is\n'),
            ('not writable by nobody', 0o644,
             'nebulo-blur: out.png: is read-only; it was left as it is (make it writable to '
             'replace it)\n'),
        ]
        for name, mode, message in cases:
            with self.subTest(name):
                self.old_output(mode)
                result = subprocess.run([tool, 'in.bmp', 'out.png'], cwd=self.dir,
                                        capture_output=True, text=True, timeout=120,
                                        preexec_fn=as_user(nobody))
                self.assertEqual(result.stderr, message)
                self.check_kept(result, 'out.png', mode)
                self.assertEqual(os.stat(self.path('out.png')).st_uid, 0)
                os.remove(self.path('out.png'))
        with self.subTest('the superuser keeps the owner and group'):
            self.old_output(0o640)
            os.chown(self.path('out.png'), 12345, 23456)
            self.blur(['in.bmp', 'out.png'])
            info = os.stat(self.path('out.png'))
            self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)),
                             (12345, 23456, 0o640))

    def test_what_is_not_a_file(self):
        os.mkfifo(self.path('fifo.png'))
        os.symlink('nowhere.png', self.path('dangling.png'))
        cases = [
            ('a FIFO', 'fifo.png', 'fifo.png: is a device, pipe or socket, not a file; it was '
             'left as it is'),
            ('a link to nothing', 'dangling.png', 'dangling.png: is a link to a file that does '
             'not exist; it was left as it is'),
        ]
        for name, output, message in cases:
            with self.subTest(name):
                before = sorted(os.listdir(self.dir))
                result = run(['in.bmp', output], self.dir)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f'nebulo-blur: {message}\n'))
                self.assertEqual(sorted(os.listdir(self.dir)), before)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path('fifo.png')).st_mode))
        self.assertEqual(os.readlink(self.path('dangling.png')), 'nowhere.png')

    def test_link_followed(self):
        """The file a link leads to is replaced, with its mode; the link stays."""
        os.mkdir(self.path('real'))
        self.old_output(0o600, 'real/target.png')
        os.symlink('real/target.png', self.path('out.png'))
        self.blur(['--radius', '0x1p-24', 'in.bmp', 'out.png'])
        self.assertEqual(os.readlink(self.path('out.png')), 'real/target.png')
        self.assertEqual(P.read_png(self.get('real/target.png')), self.picture)
        self.assertEqual(stat.S_IMODE(os.stat(self.path('real/target.png')).st_mode), 0o600)
        self.assertEqual(os.listdir(self.path('real')), ['target.png'])

    @unittest.skipUnless(strace_works(), 'needs strace')
    def test_flushed_before_and_after_the_rename(self):
        """The new file's bytes reach the disk before it takes the old name,
        and the folder after, so that a power loss leaves one picture whole."""
        self.old_output(0o644)
        trace = self.path('trace')
        result = subprocess.run(['strace', '-o', trace, '-e',
                                 'trace=openat,fsync,fdatasync,close,rename,renameat,renameat2',
                                 TOOL, 'in.bmp', 'out.png'], cwd=self.dir, capture_output=True,
                                text=True, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        with open(trace) as f:
            calls = [re.sub(r'\s+', ' ', line.strip()) for line in f]
        os.remove(trace)
        opened = next(i for i, c in enumerate(calls) if '".nebulo-blur-' in c and 'O_CREAT' in c)
        fd = calls[opened].rsplit('= ', 1)[1]
        renamed = next(i for i, c in enumerate(calls) if c.startswith('rename'))
        self.assertRegex(calls[renamed], r'"\.nebulo-blur-[0-9]+-0\.tmp", .*"out\.png"')
        flushed = [i for i, c in enumerate(calls) if c == f'fsync({fd}) = 0']
        self.assertTrue(flushed and opened < flushed[0] < renamed, calls)
        folder = next(i for i, c in enumerate(calls[renamed:], renamed)
                      if 'openat(AT_FDCWD, "."' in c and 'O_DIRECTORY' in c)
        folder_fd = calls[folder].rsplit('= ', 1)[1]
        self.assertIn(f'fsync({folder_fd}) = 0', calls[folder:], calls)


# --- What a PNG output keeps of a PNG input ------------------------------------

def unfiltered_rows(data):
    """(header fields, rows of samples as bytes) of an 8-bit PNG without
    interlacing, of any colour type the encoder writes."""
    parts = P.png_parts(data)
    w, h, depth, colour_type, _, _, interlace = struct.unpack('>IIBBBBB', parts[0][1])
    assert (depth, interlace) == (8, 0)
    bpp = {0: 1, 2: 3}[colour_type]
    raw = zlib.decompress(b''.join(body for kind, body, _ in parts if kind == b'IDAT'))
    stride, previous, rows = w * bpp, bytearray(w * bpp), []
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            c = previous[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + P.unfilter(kind, a, previous[i], c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return (w, h, colour_type), rows


ICC_NAME = b'Display P3\0\0'
COLOUR_CHUNKS = [
    (b'cHRM', struct.pack('>8I', 31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000)),
    (b'gAMA', struct.pack('>I', 45455)),
    (b'iCCP', ICC_NAME + zlib.compress(b'an RGB profile, as far as the decoder knows' * 9)),
    (b'pHYs', struct.pack('>IIB', 3780, 3780, 1)),
]
SRGB_CHUNKS = [(b'sRGB', b'\x00'), (b'gAMA', struct.pack('>I', 45455)),
               (b'pHYs', struct.pack('>IIB', 1, 2, 0))]
GREY_PROFILE = (b'iCCP', b'Grey\0\0' + zlib.compress(b'a grey profile' * 5))


def rgb_png(picture, chunks, after=()):
    """An RGB PNG of the picture with chunks before its image data and after."""
    raw = b''.join(b'\0' + bytes(c for b, g, r in row for c in (r, g, b)) for row in picture)
    data = P.png_file(len(picture[0]), len(picture), 8, 2, zlib.compress(raw), chunks=chunks)
    if after:
        data = data[:-12] + b''.join(P.png_chunk(k, v) for k, v in after) + data[-12:]
    return data


def grey_png(levels, chunks):
    raw = b''.join(b'\0' + bytes(row) for row in levels)
    return P.png_file(len(levels[0]), len(levels), 8, 0, zlib.compress(raw), chunks=chunks)


def kept_chunks(data):
    """The chunks a PNG holds between its header and its image data."""
    parts = P.png_parts(data)
    first_idat = next(i for i, (kind, _, _) in enumerate(parts) if kind == b'IDAT')
    assert parts[0][0] == b'IHDR' and all(p[0] != b'IDAT' for p in parts[first_idat:][-1:])
    return [(kind, body) for kind, body, _ in parts[1:first_idat]]


# The order in which libspng writes them, whatever the input's.
WRITTEN_ORDER = [b'cHRM', b'gAMA', b'iCCP', b'sRGB', b'pHYs']


def colour_meaning(chunks):
    """The chunks as what they say: a profile as its name and its bytes,
    inflated, since libspng compresses it again."""
    def meaning(kind, body):
        if kind != b'iCCP':
            return body
        name, rest = body.split(b'\0', 1)
        return name, rest[:1], zlib.decompress(rest[1:])
    return [(kind, meaning(kind, body)) for kind, body in chunks]


def colour_space_cases():
    """(name, input, the chunks its PNG output holds before the image data,
    the output's colour type)."""
    picture = P.structured_picture(5, 3)
    levels = [[(7 * x + 40 * y) % 256 for x in range(5)] for y in range(3)]
    bad_chrm = (b'cHRM', bytes(31))  # libspng passes over a cHRM of the wrong size
    return [
        ('Display P3: cHRM, gAMA, iCCP, pHYs', rgb_png(picture, COLOUR_CHUNKS), COLOUR_CHUNKS, 2),
        ('sRGB, gAMA, pHYs, with text and time left out',
         rgb_png(picture, [(b'tEXt', b'Title\0x')] + SRGB_CHUNKS[:2] + [
             (b'tIME', bytes((7, 230, 1, 2, 3, 4, 5)))] + SRGB_CHUNKS[2:]), SRGB_CHUNKS, 2),
        ('a second gAMA, and one after the image data, left out',
         rgb_png(picture, SRGB_CHUNKS + [(b'gAMA', struct.pack('>I', 100000))],
                 after=[(b'cHRM', COLOUR_CHUNKS[0][1])]), SRGB_CHUNKS, 2),
        ('a broken cHRM left out', rgb_png(picture, [bad_chrm] + SRGB_CHUNKS), SRGB_CHUNKS, 2),
        ('grey with a grey profile: written grey', grey_png(levels, [GREY_PROFILE]),
         [GREY_PROFILE], 0),
        ('no colour chunks', rgb_png(picture, []), [], 2),
    ]


class ColourSpace(ToolCase):
    """A PNG output shows the colours of its PNG input: its colour chunks
    with the same values, the same profile, grey written grey; a BMP output
    is the plain 24-bit kind."""

    def test_png_output_keeps_them(self):
        for name, data, chunks, colour_type in colour_space_cases():
            with self.subTest(name):
                self.put('in.png', data)
                self.blur(['--radius', '2', 'in.png', 'out.png'])
                out = self.get('out.png')
                written = sorted(chunks, key=lambda chunk: WRITTEN_ORDER.index(chunk[0]))
                self.assertEqual(colour_meaning(kept_chunks(out)), colour_meaning(written))
                header, rows = unfiltered_rows(out)
                self.assertEqual(header[2], colour_type)
                # The pixels are the blur's, grey or not.
                self.blur(['--radius', '2', 'in.png', 'out.bmp'])
                expected = P.read_bmp(self.get('out.bmp'))
                bpp = 1 if colour_type == 0 else 3
                self.assertEqual([[tuple(row[x * bpp:(x + 1) * bpp][::-1]) * (4 - bpp)
                                   for x in range(header[0])] for row in rows], expected)

    def test_bmp_output_plain(self):
        self.put('in.png', rgb_png(P.structured_picture(5, 3), COLOUR_CHUNKS))
        self.blur(['in.png', 'out.bmp'])
        self.assertEqual(struct.unpack_from('<I', self.get('out.bmp'), 14)[0], 40)


# --- Reading as the file comes -------------------------------------------------

def side_chunk_count_cases():
    """The side chunks' own bytes, counted the same on every system:
    (name, file, expected), the expected words of the error or the picture."""
    picture = [[(1, 2, 3), (4, 5, 6)]]
    compressed = zlib.compress(bytes([0]) + bytes((3, 2, 1, 6, 5, 4)))
    mib = 1 << 20

    def with_chunks(chunks):
        return P.png_file(2, 1, 8, 2, compressed, chunks=chunks)

    def over(kind, alone, at):
        head = "too large: the PNG's side chunks (text, colour profiles) take more than the " \
               "8 MiB each or 32 MiB in all that are read, once inflated: "
        chunk = f"the '{kind}' chunk at byte {at}"
        return head + (chunk + ' alone holds more than 8 MiB' if alone
                       else 'with ' + chunk + ' they hold more than 32 MiB')

    ztxt = (b'zTXt', b'Comment\0\0' + zlib.compress(bytes(7 * mib), 9))
    split = P.png_file(2, 1, 8, 2, compressed[:5])[:-12] + P.png_chunk(b'tEXt', b'a\0b') + \
        P.png_chunk(b'IDAT', compressed[5:]) + P.png_chunk(b'IEND', b'')
    return [
        ('250,000 tiny text chunks, 750 KB of text', with_chunks([(b'tEXt', b'a\0b')] * 250000),
         picture),
        ('a text of 8 MiB as stored', with_chunks([(b'tEXt', b'k\0' + bytes(8 * mib - 2))]),
         picture),
        ('a text of 8 MiB and 1 byte as stored',
         with_chunks([(b'tEXt', b'k\0' + bytes(8 * mib - 1))]), over('tEXt', True, 33)),
        ('an unknown chunk of 8 MiB and 1 byte', with_chunks([(b'prIv', bytes(8 * mib + 1))]),
         over('prIv', True, 33)),
        ('a colour profile that inflates past 8 MiB',
         with_chunks([(b'iCCP', b'P\0\0' + zlib.compress(bytes(8 * mib + 1), 9))]),
         over('iCCP', True, 33)),
        ('five texts of 7 MiB, counted by the fifth', with_chunks([ztxt] * 5),
         over('zTXt', False, 33 + 4 * (12 + len(ztxt[1])))),
        ('a text between the image data chunks', split,
         'not a valid PNG: other chunks lie between its image data chunks'),
    ]


class Streaming(ToolCase):
    """A file is read as it is decoded: a pipe gets the verdict of a file,
    and the side chunks' limit counts their own bytes."""

    def test_side_chunk_counts(self):
        for name, data, expected in side_chunk_count_cases():
            with self.subTest(name):
                if isinstance(expected, str):
                    self.check_refused(data, ['in.png', 'out.png'], 1, 'in.png: ' + expected)
                    continue
                self.put('in.png', data)
                self.blur(['--radius', '0x1p-24', 'in.png', 'out.bmp'])
                self.assertEqual(P.read_bmp(self.get('out.bmp')), expected)

    def test_lying_lengths_on_a_pipe(self):
        """Where the file's size is not known, a chunk's length is all there
        is: one no chunk may have is refused before anything is held for it."""
        small = P.png([[(1, 2, 3)]])
        baseline = run_measured(['/dev/stdin', 'out.png'], self.dir, small)
        self.assertEqual(baseline[:2], (0, ''))
        os.remove(self.path('out.png'))
        head = small[:33]
        cases = [
            ('a palette of 4 GB', head + struct.pack('>I', 0xFFFFFFF0) + b'PLTE',
             "not a valid PNG: the chunk 'PLTE' promises 4294967280 bytes, more than the "
             "2^31 - 1 a PNG chunk may hold"),
            ('a palette of 16 MiB', head + struct.pack('>I', 16 << 20) + b'PLTE',
             "not a valid PNG: the chunk 'PLTE' promises 16777216 bytes, far more than it may "
             "hold"),
            ('image data of 4 GB', head + struct.pack('>I', 0xFFFFFFFF) + b'IDAT',
             "not a valid PNG: the chunk 'IDAT' promises 4294967295 bytes, more than the "
             "2^31 - 1 a PNG chunk may hold"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                code, err, memory = run_measured(['/dev/stdin', 'out.png'], self.dir,
                                                 data + bytes(1 << 16))
                self.assertEqual((code, err), (1, f'nebulo-blur: /dev/stdin: {message}\n'))
                self.assertLess(memory - baseline[2], 1 << 20, 'bytes beyond the sound run')
                self.assertEqual(os.listdir(self.dir), [])

    def test_pipe_as_a_file(self):
        small = P.random_picture(4, 4, seed=11)
        cases = [
            ('BMP', P.bmp(small)),
            ('PNG with colour chunks', rgb_png(small, COLOUR_CHUNKS)),
            ('BMP cut short', P.bmp(small)[:-10]),
            ('BMP with its pixels past the end', P.bmp(small, offset=1000)),
            ('PNG cut inside its image data', P.png(small)[:-20]),
            ('PNG with a wrong CRC', P.flip_bit(P.png(small), 40)),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.put('in', data)
                from_file = run(['in', 'file.png'], self.dir)
                from_pipe = subprocess.run([TOOL, '/dev/stdin', 'pipe.png'], cwd=self.dir,
                                           input=data, capture_output=True, timeout=120)
                self.assertEqual(from_pipe.returncode, from_file.returncode)
                self.assertEqual(from_pipe.stderr.decode().replace('/dev/stdin', 'in'),
                                 from_file.stderr)
                if from_file.returncode == 0:
                    self.assertEqual(self.get('pipe.png'), self.get('file.png'))


def no_core_file():
    """SIGQUIT ends a program with a core file where the limit lets one be written."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def under_file_size_limit(directory, command, sigxfsz, env=None, limit=64 << 10):
    """The command run in `directory` with no file of more than `limit` bytes,
    and SIGXFSZ as `sigxfsz` has it (SIG_DFL: as a program that sets nothing gets it)."""
    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, sigxfsz)

    return subprocess.run(command, cwd=directory, env=env, capture_output=True, text=True,
                          timeout=120, preexec_fn=limit_file_size)


def wait_for_temporary_file(directory, process):
    """Until the tool has begun its output, beside it, under a name of its own."""
    deadline = time.monotonic() + 60
    while not any(n.startswith('.nebulo-blur-') for n in os.listdir(directory)):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            raise AssertionError(f'no temporary output appeared (exit {process.wait()})')
        time.sleep(0.005)


if __name__ == '__main__':
    unittest.main()
