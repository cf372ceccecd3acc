"""The Windows side of the bitmap under Wine: GDI and ScanLine share bytes."""

import unittest

import testbench


class BitmapOnWindowsTest(unittest.TestCase):
    def test_gdi_and_scanline_see_the_same_pixels(self):
        with testbench.Session(640, 480, 24, name="platform") as s:
            result = s.run([testbench.paths.program("bitmap_win_check")])
            self.assertEqual((result.returncode, result.stdout.strip()), (0, "ok"),
                             result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
