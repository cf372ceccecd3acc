"""blur_digest under Wine must print the native build's lines, and every path
of either build must give the same digests for each picture and radius.

Environment: NEBULO_DIGEST_EXE (the .exe), NEBULO_NATIVE_DIGEST, WINEPREFIX (where
the test's own Wine prefix goes).
"""

import collections
import os
import subprocess
import unittest

import testbench


def digests(command, env=None):
    out = subprocess.run(command, env=env, capture_output=True, text=True, check=True,
                         timeout=600).stdout
    return [line.rstrip('\r') for line in out.splitlines() if line.strip()]


class Digests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ('NEBULO_DIGEST_EXE', 'NEBULO_NATIVE_DIGEST'):
            path = os.environ.get(name, '')
            if not os.path.isfile(path):
                raise AssertionError(f'{name}={path!r} does not exist; build both presets first')
        cls.native = digests([os.environ['NEBULO_NATIVE_DIGEST']])
        with testbench.Prefix(os.environ['WINEPREFIX']) as prefix:
            cls.windows = digests(['wine', os.environ['NEBULO_DIGEST_EXE']], prefix.env())

    def test_windows_build_prints_the_native_lines(self):
        self.assertGreater(len(self.native), 100)
        self.assertEqual(self.windows, self.native)

    def test_every_path_gives_the_same_results(self):
        for build, lines in (('native', self.native), ('Windows', self.windows)):
            by_case = collections.defaultdict(dict)
            for line in lines:
                path, case = line.split(' ', 1)
                if case.startswith('not available'):
                    continue
                case, digest = case.rsplit(':', 1)
                by_case[case.strip()][path] = digest.strip()
            for case, paths in by_case.items():
                with self.subTest(build=build, case=case):
                    self.assertIn('scalar', paths)
                    self.assertEqual(len(set(paths.values())), 1, paths)


if __name__ == '__main__':
    unittest.main()
