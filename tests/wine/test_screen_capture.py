"""The screen capture under Wine: a known picture on the display, captured
by a small program that links the capture and writes what it got."""

import unittest

import testbench

CAPTURE_CALLS = ["user32.GetDesktopWindow", "user32.GetDC", "user32.ReleaseDC", "gdi32.BitBlt"]
SRCCOPY = 0x00CC0020


def read_capture(path):
    """(width, height, bits, captured Image, converted-to-24-bits Image)."""
    blob = path.read_bytes()
    end = blob.index(b"\n")
    tag, width, height, bits, stride, stride24 = blob[:end].decode().split()
    assert tag == "nebulo-capture", tag
    width, height, bits, stride, stride24 = map(int, (width, height, bits, stride, stride24))
    native = blob[end + 1:end + 1 + height * stride]
    converted = blob[end + 1 + height * stride:]
    assert len(converted) == height * stride24, "the converted rows are cut short"
    return (width, height, bits, testbench.Image.from_rows(width, height, native, stride, bits),
            testbench.Image.from_rows(width, height, converted, stride24, 24))


class ScreenCaptureTest(unittest.TestCase):
    # display size and depth, size of the picture shown, bits the capture holds
    CASES = [
        ("depth 24, picture as large as the display", (1024, 768, 24), (1024, 768), 32),
        ("depth 24, picture smaller than the display", (800, 600, 24), (640, 400), 32),
        ("depth 16", (800, 600, 16), (800, 600), 16),
    ]

    def test_capture_holds_the_display(self):
        for label, (width, height, depth), picture_size, bits in self.CASES:
            with self.subTest(label), testbench.Session(width, height, depth,
                                                    name=f"capture-{width}x{height}x{depth}") as s:
                # At depth 16 the display shows 5-6-5; colours that survive
                # that unchanged make "equal to the picture" exact there too.
                picture = testbench.test_picture(*picture_size, exact16=depth == 16)
                s.show_picture(picture)
                s.move_mouse(width - 1, height - 1)
                screen = s.screenshot(save="screen.png")
                expected = testbench.Image.filled(width, height, (0, 0, 0))
                expected.paste(picture)
                self.assertEqual(screen.differences(expected)[1], 0, "the display shows the picture")

                output = s.artifacts / "capture.bin"
                program = testbench.paths.program("capture_to_file")
                run = s.run_traced([program, testbench.paths.windows_path(output)], CAPTURE_CALLS)
                self.assertEqual(run.returncode, 0, run.trace.read_text(errors="replace")[-2000:])

                got_w, got_h, got_bits, captured, converted = read_capture(output)
                self.assertEqual((got_w, got_h), (width, height), "the display's size")
                self.assertEqual(got_bits, bits, "the display's depth")
                captured.save_png(s.artifacts / "captured.png")
                self.assertEqual(captured.differences(expected), ([], 0), "pixel (x, y) is the display's")
                self.assertEqual(converted.data, expected.data, "24 bits, byte for byte")

                self.check_trace(run.calls(caller_range=testbench.relay.image_range(program)),
                                 width, height)

    def check_trace(self, calls, width, height):
        names = [c.name for c in calls]
        self.assertEqual(names, ["GetDesktopWindow", "GetDC", "BitBlt", "ReleaseDC"])
        desktop, get_dc, blit, release = calls
        self.assertEqual(get_dc.args, [desktop.retval], "GetDC on the desktop window")
        self.assertNotEqual(get_dc.retval, 0)
        self.assertNotEqual(blit.args[0], 0, "into the bitmap's canvas")
        self.assertEqual(blit.args[1:], [0, 0, width, height, get_dc.retval, 0, 0, SRCCOPY])
        self.assertEqual(release.args, [desktop.retval, get_dc.retval])


if __name__ == "__main__":
    unittest.main()
