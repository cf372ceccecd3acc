"""The saver on a display of 8192 x 8192 pixels, the largest a 32-bit saver
has room for, and only as a program marked large-address-aware: on 64-bit
Windows, as under Wine, it then has 4 GB of address space instead of 2 GB,
and its working images take about 1 GB of it. The screen must show the
picture blurred as the command-line tool blurs it, pixel for pixel."""

import random
import unittest

import testbench
from testbench.saver import fade_done, prepare, start_saver
from test_saver import blurred, open_session

SIZE = 8192


def large_picture(width, height):
    """Noise with hard-edged bars across it: every pixel its own, so that no
    row or column of the result could pass for another, made fast enough for
    64 million pixels (random bytes row by row, not a loop over pixels)."""
    rng = random.Random(8192)
    image = testbench.Image(width, height, b"".join(rng.randbytes(width * 3) for _ in range(height)))
    for k in range(16):
        image.fill_rect(0, k * height // 16, width, 5 + k, (255, 255, 255) if k % 2 else (0, 0, 0))
        image.fill_rect(k * width // 16, 0, 5 + k, height, (0, 0, 255) if k % 2 else (255, 0, 0))
    return image


class SaverOnTheLargestDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = open_session(cls, SIZE, SIZE, 24, name="saver-largest")
        prepare(cls.s)
        cls.picture = large_picture(SIZE, SIZE)
        cls.expected = blurred(cls.s, cls.picture)
        cls.s.show_picture(cls.picture, timeout=120)

    def test_blurs_the_whole_display(self):
        process, trace = start_saver(self.s, [testbench.paths.saver(), "/S"], "largest")
        # An error (no room for the working image) ends the start in a message box.
        events = trace.wait("the end of the fade or a message",
                            lambda ev: fade_done(ev) or any(e[0] == "message" for e in ev),
                            process, timeout=240)
        self.assertEqual([e for e in events if e[0] == "message"], [])
        self.assertIn(("capture", SIZE, SIZE), events)
        self.s.wait_screen("the blurred picture", lambda shot: shot == self.expected,
                           timeout=120)
        self.s.click(SIZE // 2, SIZE // 2)
        self.assertEqual(process.wait(60), 0)


if __name__ == "__main__":
    unittest.main()
