"""The Windows build of nebulo-blur, run under Wine, must write the very bytes
that the native build writes, and refuse broken input the same way.

Environment: NEBULO_BLUR_EXE (the .exe), NEBULO_NATIVE_TOOL, WINEPREFIX.
"""

import os
import select
import signal
import subprocess
import sys
import tempfile
import unittest

import pefile

from testbench import pictures as P
from testbench.prefix import PersistentServer, Prefix, wine_env as wine_environment
from test_tool import (NAMES, check_help_to_full_device, check_names, colour_space_cases,
                       long_inputs, on_full_disk, side_chunk_count_cases,
                       under_file_size_limit, unshare_mounts_works, wait_for_temporary_file)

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

    def test_large_address_aware(self):
        """As the saver: room for the largest pictures on 64-bit Windows."""
        characteristics = pefile.PE(EXE, fast_load=True).FILE_HEADER.Characteristics
        self.assertTrue(characteristics & pefile.IMAGE_CHARACTERISTICS[
            'IMAGE_FILE_LARGE_ADDRESS_AWARE'])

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
             "invalid radius 'nan': NaN (not a number) is no radius"),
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

    def test_png_decoder(self):
        """The same strict PNG reader as the native build's, case for case."""
        for name, data, expected in P.png_decoder_cases():
            with self.subTest(name):
                self.put('in.png', data)
                result = windows(['--radius', '0x1p-24', 'in.png', 'out.bmp'], self.dir)
                if isinstance(expected, str):
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertIn('nebulo-blur: in.png: ', result.stderr)
                    self.assertIn(expected, result.stderr)
                    self.assertEqual(os.listdir(self.dir), ['in.png'])
                    continue
                self.assertEqual((result.returncode, result.stderr), (0, ''))
                self.assertEqual(P.read_bmp(self.get('out.bmp')), expected)
                os.remove(os.path.join(self.dir, 'out.bmp'))

    def test_reads_no_more_than_the_header_declares(self):
        """Refused in the words of the native build, which its tests check."""
        for name, path, message, _ in long_inputs(self.dir):
            with self.subTest(name):
                source = os.path.basename(path)
                result = windows([source, 'out.png'], self.dir)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f'nebulo-blur: {source}: {message}\n'))
                self.assertNotIn('out.png', os.listdir(self.dir))

    def test_memory_running_out(self):
        """16384 x 16384 pixels are more than a 32-bit program has room for."""
        self.put('in.png', P.png_of_zeros(16384, 16384))
        result = windows(['in.png', 'out.png'], self.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn('nebulo-blur: ', result.stderr)
        self.assertIn('out of memory', result.stderr.lower())
        self.assertEqual(os.listdir(self.dir), ['in.png'])

    def test_names_beyond_ascii(self):
        check_names(self, windows, self.dir)

    def test_one_verdict_on_both_builds(self):
        """The side chunks' count, the colour space a PNG output keeps: the
        same words, the same bytes, from both builds."""
        cases = [(name, data) for name, data, _ in side_chunk_count_cases()]
        cases += [(name, data) for name, data, _, _ in colour_space_cases()]
        for name, data in cases:
            with self.subTest(name):
                self.put('in.png', data)
                results = []
                for tool, label in ((native, 'native'), (windows, 'win32')):
                    result = tool(['--radius', '2', 'in.png', label + '.png'], self.dir)
                    made = os.path.exists(os.path.join(self.dir, label + '.png'))
                    results.append((result.returncode, result.stderr,
                                    made and self.get(label + '.png')))
                self.assertEqual(results[1], results[0])
                for label in ('native', 'win32'):
                    if os.path.exists(os.path.join(self.dir, label + '.png')):
                        os.remove(os.path.join(self.dir, label + '.png'))

    def test_keeps_the_attributes(self):
        """A replaced output keeps its attributes (here the system one, which
        Wine keeps with the file), a new one gets none of them."""
        def attributes(name):
            shown = subprocess.run(['wine', 'cmd', '/c', 'attrib', name], cwd=self.dir,
                                   env=wine_environment(PREFIX), capture_output=True,
                                   text=True, timeout=120).stdout
            return shown.split(':')[0].split()[:-1]  # the letters before the drive

        picture = P.random_picture(3, 3, seed=13)
        self.put('in.bmp', P.bmp(picture))
        self.put('out.png', b'an older output')
        subprocess.run(['wine', 'cmd', '/c', 'attrib', '+s', 'out.png'], cwd=self.dir,
                       env=wine_environment(PREFIX), capture_output=True, timeout=120)
        self.assertIn('S', ''.join(attributes('out.png')), 'Wine did not keep the attribute')
        for output in ('out.png', 'new.png'):
            result = windows(['--radius', '0x1p-24', 'in.bmp', output], self.dir)
            self.assertEqual((result.returncode, result.stderr), (0, ''))
            self.assertEqual(P.read_png(self.get(output)), picture)
        self.assertIn('S', ''.join(attributes('out.png')))
        self.assertNotIn('S', ''.join(attributes('new.png')))
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp', 'new.png', 'out.png'])

    def test_what_is_not_a_file_to_replace(self):
        """Windows' device names, in any folder and with any extension,
        folders and read-only files: each called what it is, nothing changed."""
        self.put('in.bmp', P.bmp(P.random_picture(3, 3, seed=12)))
        os.mkdir(os.path.join(self.dir, 'sub'))
        os.mkdir(os.path.join(self.dir, 'folder.png'))
        self.put('read-only.png', b'an older output, to be kept')
        os.chmod(os.path.join(self.dir, 'read-only.png'), 0o444)
        device = ('is the Windows device {}, not {} (Windows gives this name to the device in '
                  'every folder, whatever the extension)')
        cases = []
        for name, word in (('NUL.png', 'NUL'), ('CON.png', 'CON'), ('com1.bmp', 'COM1'),
                           ('sub\\nul.png', 'NUL'), ('Aux .png', 'AUX')):
            cases.append((f'{name} as output', ['in.bmp', name],
                          f'{name}: ' + device.format(word, 'a file to write')))
            cases.append((f'{name} as input', [name, 'out.png'],
                          f'{name}: ' + device.format(word, 'a picture file')))
        cases += [
            ('a folder as output', ['in.bmp', 'folder.png'],
             'folder.png: is a folder, not a picture file'),
            ('a folder as input', ['sub', 'out.png'], 'sub: is a folder, not a picture file'),
            ('a read-only output', ['in.bmp', 'read-only.png'],
             'read-only.png: is read-only; it was left as it is (clear its read-only '
             'attribute to replace it)'),
        ]
        before = sorted(os.listdir(self.dir))
        for name, args, message in cases:
            with self.subTest(name):
                result = windows(args, self.dir)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f'nebulo-blur: {message}\n'))
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                self.assertEqual(os.listdir(os.path.join(self.dir, 'sub')), [])
        self.assertEqual(self.get('read-only.png'), b'an older output, to be kept')

    def test_names_in_messages_on_a_console(self):
        """On a console the messages go out as UTF-16 (WriteConsoleW), which
        shows every name whatever the console's code page; bytes written to
        it would be read in that code page. Wine's console shows a character
        beyond 16 bits as two replacement characters, so the emoji is left out."""
        for label, name in NAMES:
            if label.startswith('emoji'):
                continue
            with self.subTest(label):
                missing = f'{name} missing.bmp'
                code, shown = on_a_console(['wine', EXE, missing, 'out.png'], self.dir)
                self.assertEqual(code, 1, shown)
                self.assertIn(f'nebulo-blur: {missing}: cannot open: No such file or directory\r',
                              shown)

    def test_help_to_a_full_device(self):
        check_help_to_full_device(self, ['wine', EXE], wine_environment(PREFIX))

    def test_file_size_limit(self):
        """A limit on file sizes (ulimit -f) below the output's size. Windows
        knows no such limit, and Wine lets SIGXFSZ end the program, as any
        Unix program that does not ask otherwise: ignored, as the native
        build has it, the signal leaves a failed write, which the Windows
        build must report and clean up as it does a full disk."""
        self.put('in.png', P.png(P.uniform_picture(300, 200, (1, 2, 3))))  # 180 KB as BMP
        self.put('out.bmp', b'an older output, to be kept')
        result = under_file_size_limit(self.dir, ['wine', EXE, 'in.png', 'out.bmp'],
                                       signal.SIG_IGN, wine_environment(PREFIX))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn('nebulo-blur: out.bmp: cannot write: ', result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.png', 'out.bmp'])
        self.assertEqual(self.get('out.bmp'), b'an older output, to be kept')

    def test_long_output_name(self):
        self.put('in.bmp', P.bmp(P.random_picture(3, 2, seed=8)))
        name = 'n' * 236 + '.png'  # 240 characters; the file system takes 255
        result = windows(['in.bmp', name], self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(['in.bmp', name]))

    def test_ctrl_c_leaves_nothing(self):
        """Ctrl+C (SIGINT, which Wine turns into the console event) while the
        output is open: the tool is still blurring a large picture when its
        temporary output appears."""
        self.put('in.bmp', P.bmp(P.uniform_picture(3000, 2000, (1, 2, 3))))
        self.put('out.bmp', b'an older output, to be kept')
        tool = subprocess.Popen(['wine', EXE, '--radius', '99', 'in.bmp', 'out.bmp'],
                                cwd=self.dir, env=wine_environment(PREFIX),
                                stderr=subprocess.PIPE, text=True)
        wait_for_temporary_file(self.dir, tool)
        tool.send_signal(signal.SIGINT)
        _, err = tool.communicate(timeout=60)
        control_c_exit = 0xC000013A & 0xFF  # the exit code, as far as a Unix parent sees it
        self.assertEqual((tool.returncode, err), (control_c_exit, ''))
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.bmp', 'out.bmp'])
        self.assertEqual(self.get('out.bmp'), b'an older output, to be kept')


def on_a_console(command, cwd):
    """Runs the command on a terminal of its own, where Wine gives a Windows
    program a console; (exit code, all it showed, decoded)."""
    terminal, program_side = os.openpty()
    try:
        process = subprocess.Popen(command, cwd=cwd, env=wine_environment(PREFIX),
                                   stdin=program_side, stdout=program_side, stderr=program_side,
                                   start_new_session=True)
    finally:
        os.close(program_side)
    shown = b''
    with open(terminal, 'rb', buffering=0) as reader:
        # Until every program that has the terminal open has ended.
        while True:
            if not select.select([reader], [], [], 120)[0]:
                process.kill()
                raise AssertionError(f'the terminal stayed open and silent: {shown!r}')
            try:
                part = reader.read(4096)
            except OSError:  # EIO: no one has it open any more
                break
            if not part:
                break
            shown += part
    return process.wait(120), shown.decode('utf-8', 'replace')


@unittest.skipUnless(unshare_mounts_works(), 'needs user and mount namespaces (unshare)')
class FullDisk(unittest.TestCase):
    """A full disk, said in words, under Wine. The tool runs on a file system
    of 64 KiB in a mount namespace, where a wineserver of its own (the one
    that opens files) must see it too: so this runs alone, with the prefix's
    usual server stopped."""

    def test_full_disk(self):
        with tempfile.TemporaryDirectory(prefix='nebulo-blur-wine-') as folder:
            os.mkdir(os.path.join(folder, 'full'))
            small = P.png(P.uniform_picture(300, 200, (1, 2, 3)))  # 180 KB as BMP
            quiet = 'wineserver -p && wine "$1" --help >/dev/null 2>&1 </dev/null'
            run = (f'cat > in.png && {quiet}; wine "$1" in.png out.bmp; code=$?; '
                   'wineserver -k; exit $code')
            result = subprocess.run(on_full_disk(os.path.join(folder, 'full'),
                                                 ['sh', '-c', run, 'sh', EXE]),
                                    input=small, capture_output=True, timeout=240,
                                    env=wine_environment(PREFIX))
            self.assertEqual(
                (result.returncode, result.stderr.decode().splitlines()),
                (1, ['nebulo-blur: out.bmp: cannot write: no space left on the disk']))


if __name__ == '__main__':
    if 'FullDisk' in sys.argv[1:]:  # with a wineserver of its own
        with Prefix(PREFIX):
            program = unittest.main(exit=False)
        sys.exit(0 if program.result.wasSuccessful() else 1)
    with PersistentServer(PREFIX, EXE):
        program = unittest.main(exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
