"""The bench itself: the trace parser, and that a session leaves nothing behind."""

import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

import testbench

HERE = Path(__file__).resolve().parent


def lock_holder(display):
    """The process id in the display's lock file, None without one."""
    try:
        return int(Path(f"/tmp/.X{display}-lock").read_text())
    except (FileNotFoundError, ValueError):
        return None


class RelayParserTest(unittest.TestCase):
    TRACE = textwrap.dedent("""\
        0024:Call user32.GetDesktopWindow() ret=00401f35
        0024:Ret  user32.GetDesktopWindow() retval=00010020 ret=00401f35
        0024:Call user32.SetLayeredWindowAttributes(00020064,00000000,0000000a,00000002) ret=00402000
        0024:Call gdi32.GdiFlush() ret=7b001000
        0028:Call user32.MessageBoxA(00000000,0040a000 "Fehler, leider",0040b000 "Nebulo",00000010) ret=00402100
        0024:Ret  gdi32.GdiFlush() retval=00000001 ret=7b001000
        0024:Ret  user32.SetLayeredWindowAttributes() retval=00000001 ret=00402000
        0024:Call user32.ShowCursor(00000000) ret=00402200
        """)

    def setUp(self):
        self.trace = Path(tempfile.mkstemp(suffix=".txt")[1])
        self.trace.write_text(self.TRACE)
        self.addCleanup(self.trace.unlink)

    def test_calls(self):
        cases = [
            # functions, caller range -> (dll, name, args, retval) in order
            (None, None, [
                ("user32", "GetDesktopWindow", [], 0x10020),
                ("user32", "SetLayeredWindowAttributes", [0x20064, 0, 0xa, 2], 1),
                ("gdi32", "GdiFlush", [], 1),
                ("user32", "MessageBoxA", [0, 0x40a000, 0x40b000, 0x10], None),
                ("user32", "ShowCursor", [0], None)]),
            (["SetLayeredWindowAttributes", "user32.ShowCursor"], None, [
                ("user32", "SetLayeredWindowAttributes", [0x20064, 0, 0xa, 2], 1),
                ("user32", "ShowCursor", [0], None)]),
            (["gdi32.GdiFlush", "kernel32.ShowCursor"], None, [("gdi32", "GdiFlush", [], 1)]),
            (None, (0x400000, 0x500000), [
                ("user32", "GetDesktopWindow", [], 0x10020),
                ("user32", "SetLayeredWindowAttributes", [0x20064, 0, 0xa, 2], 1),
                ("user32", "MessageBoxA", [0, 0x40a000, 0x40b000, 0x10], None),
                ("user32", "ShowCursor", [0], None)]),
        ]
        for functions, caller_range, expected in cases:
            with self.subTest(functions=functions, caller_range=caller_range):
                calls = testbench.relay.calls(self.trace, functions, caller_range)
                self.assertEqual([(c.dll, c.name, c.args, c.retval) for c in calls], expected)

    def test_string_arguments_keep_their_commas(self):
        box = testbench.relay.calls(self.trace, ["MessageBoxA"])[0]
        self.assertEqual(box.raw_args[1], '0040a000 "Fehler, leider"')
        self.assertEqual(box.thread, 0x28)


class SessionTest(unittest.TestCase):
    def test_windows_and_screen(self):
        with testbench.Session(640, 480, 24, name="bench") as s:
            process = s.show_picture(testbench.test_picture(320, 200))
            shot = s.screenshot(save="shown.png")
            self.assertEqual(shot.pixel(0, 0), (255, 0, 0))
            self.assertEqual(shot.pixel(400, 300), (0, 0, 0))
            window, = s.wait_window(title="Nebulo test picture")
            self.assertEqual((window.cls, window.left, window.top, window.right, window.bottom),
                             ("NebuloTestPicture", 0, 0, 640, 480))
            self.assertTrue(window.exstyle & 0x8, "topmost")
            self.assertTrue(s.wait_x_window(name="^Nebulo test picture$"))
            s.stop(process)
            s.wait_no_window(title="Nebulo test picture")
            self.assertEqual(s.run([testbench.paths.program("capture_to_file")]).returncode, 2)

    def test_input_reaches_windows(self):
        with testbench.Session(320, 240, 24, name="input") as s:
            for label, act, code in [("left click", lambda: s.click(100, 100), 11),
                                     ("right click", lambda: s.right_click(50, 200), 13),
                                     ("key", lambda: s.key("Escape"), 20)]:
                with self.subTest(label):
                    process = s.show_picture(testbench.test_picture(320, 240), exit_on_input=True)
                    s.move_mouse(160, 120)
                    act()
                    self.assertEqual(process.wait(30), code)

    def test_leaves_nothing_behind(self):
        for how in ["normal end", "error", signal.SIGTERM, signal.SIGINT]:
            with self.subTest(how=str(how)):
                display, prefix, xvfb = self.session_ended_by(how)
                # Another test may take the free number at once: the lock must
                # only no longer be this server's.
                self.assertNotEqual(lock_holder(display), xvfb, "display stopped")
                self.assertFalse(prefix.exists(), "prefix removed")
                self.assertFalse(Path(f"/proc/{xvfb}").exists(), "Xvfb process gone")

    def session_ended_by(self, how):
        script = textwrap.dedent(f"""\
            import sys, time, testbench
            with testbench.Session(320, 240, 24, name="teardown") as s:
                s.start([testbench.paths.program("show_picture"), "Z:\\\\missing.bmp"])
                print(s.display.number, s.prefix.path, s.display.process.pid, flush=True)
                if {how == "error"!r}:
                    raise RuntimeError("a failing test")
                if {isinstance(how, signal.Signals)!r}:
                    time.sleep(120)
            """)
        child = subprocess.Popen([sys.executable, "-c", script], cwd=HERE, text=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number, prefix, xvfb = child.stdout.readline().split()
        if isinstance(how, signal.Signals):
            child.send_signal(how)
        child.communicate(timeout=120)
        self.assertEqual(child.returncode != 0, how != "normal end", "exit status")
        return int(number), Path(prefix), int(xvfb)


if __name__ == "__main__":
    unittest.main()
