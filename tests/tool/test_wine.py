"""The Windows build of nebulo-blur, run under Wine, must write the very bytes
that the native build writes, and refuse broken input the same way.

Environment: NEBULO_BLUR_EXE (the .exe), NEBULO_NATIVE_TOOL, WINEPREFIX.
"""

import os
import subprocess
import sys
import tempfile
import unittest

from bench import pictures as P
from bench.prefix import PersistentServer, wine_env as wine_environment

EXE = os.environ.get('NEBULO_BLUR_EXE', '')
NATIVE = os.environ.get('NEBULO_NATIVE_TOOL', '')
PREFIX = os.environ.get('WINEPREFIX', '')


def native(args, cwd):
    return subprocess.run([NATIVE] + args, cwd=cwd, capture_output=True, text=True, timeout=120)


def windows(args, cwd):
    return subprocess.run(['wine', EXE] + args, cwd=cwd, env=wine_environment(PREFIX),
                          capture_output=True, text=True, timeout=120)


class WindowsBuild(unittest.TestCase):
    def setUp(self):
        for name, path in (('NEBULO_BLUR_EXE', EXE), ('NEBULO_NATIVE_TOOL', NATIVE)):
            self.assertTrue(os.path.isfile(path), f'{name}={path!r} does not exist; '
                            'build the native preset first')
        self._dir = tempfile.TemporaryDirectory(prefix='nebulo-blur-wine-')
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def put(self, name, data):
        with open(os.path.join(self.dir, name), 'wb') as f:
            f.write(data)

    def get(self, name):
        with open(os.path.join(self.dir, name), 'rb') as f:
            return f.read()

    def test_same_bytes(self):
        pictures = [('random', P.random_picture(64, 48, seed=7)),
                    ('structured', P.structured_picture(64, 48))]
        radii = ['1', '2.5', '7.25', '30', '99', '0x1p-24', '-inf']
        for name, picture in pictures:
            self.put(f'{name}.bmp', P.bmp(picture, bits=32, top_down=True))
            self.put(f'{name}.png', P.png(picture, colour_type=6))
            runs = [(r, f'{name}.bmp', 'out.bmp') for r in radii]
            runs += [(r, f'{name}.png', 'out.png') for r in ('2.5', '30')]
            for radius, source, output in runs:
                with self.subTest(source, radius=radius):
                    args = ['--radius', radius, source, output]
                    for tool, label in ((native, 'native'), (windows, 'win32')):
                        result = tool(args[:-1] + [label + '-' + output], self.dir)
                        self.assertEqual((result.returncode, result.stderr), (0, ''), label)
                    self.assertEqual(self.get('win32-' + output), self.get('native-' + output))

    def test_bad_inputs(self):
        good = P.bmp(P.random_picture(4, 4, seed=4))
        cases = [
            ('truncated BMP', good[:-10], ['in.bmp', 'out.bmp'], 'truncated: the header promises'),
            ('NaN radius', good, ['--radius', 'nan', 'in.bmp', 'out.bmp'],
             'Invalid floating point operation'),
            ('output folder missing', good, ['in.bmp', 'none/out.png'], 'cannot write'),
        ]
        for name, data, args, words in cases:
            with self.subTest(name):
                self.put('in.bmp', data)
                result = windows(args, self.dir)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn('nebulo-blur: ', result.stderr)
                self.assertIn(words, result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp'])
                self.assertEqual(self.get('in.bmp'), data)

    def test_replaces_an_older_output(self):
        picture = P.random_picture(5, 3, seed=5)
        self.put('in.bmp', P.bmp(picture))
        self.put('out.png', b'an older file')
        result = windows(['--radius', '0x1p-24', 'in.bmp', 'out.png'], self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertEqual(P.read_png(self.get('out.png')), picture)
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp', 'out.png'])


if __name__ == '__main__':
    with PersistentServer(PREFIX, EXE):
        program = unittest.main(exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
