"""The saver when it cannot start: an error in the window's creation handler
is reported in a message box under the application's title, and the program
then ends with exit code 1; an error outside it (a form without its layout)
ends the program through the report of unhandled errors, also not with 0."""

import subprocess
import unittest

import testbench
from testbench.saver import TITLE, prepare, start_saver

MB_ICONERROR = 0x10
MB_TYPEMASK = 0xF


class SaverErrors(unittest.TestCase):
    def box_of(self, s, process, trace, what):
        """Waits for the error box; returns (its text, its flags) from the
        trace, after saving a picture of it."""
        events = trace.wait(what, lambda ev: any(e[0] == "message" for e in ev), process,
                            timeout=240)
        boxes = s.wait_window(title=TITLE, cls="#32770", timeout=60)
        self.assertEqual(len(boxes), 1)
        # Windows knows the box before X shows it; a key reaches it only once
        # it has the focus.
        def box_on_x():
            focus = s.x_focus()
            return [x.id for x in s.x_windows() if x.name == TITLE and x.width > 1
                    and x.id == focus]

        shown = testbench.wait_until("the box on the X display with the keyboard's focus", box_on_x,
                                 timeout=60)
        dump = subprocess.run(["xwd", "-id", str(shown[0]), "-silent", "-display",
                               s.display.name], capture_output=True, check=True).stdout
        testbench.Image.from_xwd(dump).save_png(s.artifacts / "error-box.png")
        messages = [e for e in events if e[0] == "message"]
        self.assertEqual(len(messages), 1, "one report")
        _, text, caption, flags = messages[0]
        self.assertEqual(caption, TITLE)
        self.assertEqual(flags & MB_ICONERROR, MB_ICONERROR, "the error symbol")
        self.assertEqual(flags & MB_TYPEMASK, 0, "an OK button alone")
        return text, events

    def dismiss(self, s, process):
        s.key("Return")
        try:
            return process.wait(60)
        except subprocess.TimeoutExpired:
            s.stop(process)
            self.fail("the program did not end once the box was closed")

    def test_an_error_in_the_creation_handler_is_reported_then_the_program_ends(self):
        # A display this large leaves a 32-bit process no room for the capture
        # and the working pictures of the blur: the creation handler fails on
        # its own, no test hook needed.
        with testbench.Session(16384, 12288, 16, name="saver-too-large") as s:
            prepare(s)
            process, trace = start_saver(s, [testbench.paths.saver(), "/S"], "too-large")
            text, events = self.box_of(s, process, trace, "the error report")
            self.assertRegex(text, r"^Out of (memory|system resources)\b", "the error's text")
            self.assertFalse([e for e in events if e[0] == "create" and e[1] == "TScrnFrm"],
                             "the window was never shown")
            self.assertFalse([e for e in events if e[0] == "cursor"], "the cursor stays visible")
            self.assertEqual(self.dismiss(s, process), 1)

    def test_a_form_without_its_layout_ends_the_program_with_failure(self):
        with testbench.Session(320, 240, 24, name="saver-no-layout") as s:
            prepare(s)
            program = testbench.paths.program("saver_without_layout")
            process, trace = start_saver(s, [program], "no-layout")
            trace.image = testbench.relay.image_range(program)
            text, _ = self.box_of(s, process, trace, "the error report")
            self.assertEqual(text, "Resource TNOLAYOUTFRM not found")
            self.assertNotEqual(self.dismiss(s, process), 0)


if __name__ == "__main__":
    unittest.main()
