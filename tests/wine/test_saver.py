"""The saver as a user meets it: started with /S over a known picture, it
covers the display with the picture blurred, fades in, and ends on a click.
What the screen cannot show (the opacity of each step, the hidden cursor, the
taskbar style) is read from Wine's call trace of the saver's own calls."""

import os
import shutil
import signal
import subprocess
import unittest

import testbench
from testbench.saver import GWL_EXSTYLE, OPACITIES, TITLE, fade_done, prepare, start_saver

WS_EX_TOOLWINDOW = 0x80
WS_EX_TOPMOST = 0x8
WS_EX_LAYERED = 0x80000
WS_POPUP = 0x80000000
WS_MAXIMIZE = 0x01000000
SW_SHOWMAXIMIZED = 3
LWA_ALPHA = 2


def blurred(session, picture):
    """The picture as the command-line tool blurs it, radius 30."""
    tool = testbench.paths.NATIVE_BUILD / "nebulo-blur"
    if not tool.exists():
        raise AssertionError(f"{tool} is missing: build the native preset first")
    source, target = session.artifacts / "to-blur.bmp", session.artifacts / "blurred.bmp"
    picture.save_bmp(source)
    subprocess.run([tool, "--radius", "30", source, target], check=True, timeout=120)
    return testbench.Image.load_bmp(target)


def open_session(cls, *args, **kwargs):
    """A bench session for the test class, closed after its tests, and also
    when the rest of setUpClass fails."""
    session = testbench.Session(*args, **kwargs)
    entered = session.__enter__()
    cls.addClassCleanup(session.__exit__, None, None, None)
    return entered


class SaverOverAPicture(unittest.TestCase):
    WIDTH, HEIGHT = 640, 480

    @classmethod
    def setUpClass(cls):
        cls.s = open_session(cls, cls.WIDTH, cls.HEIGHT, 24, name="saver")
        prepare(cls.s)
        cls.picture = testbench.test_picture(cls.WIDTH, cls.HEIGHT)
        cls.expected = blurred(cls.s, cls.picture)
        cls.s.show_picture(cls.picture)

    def start(self, switch, name):
        return start_saver(self.s, [testbench.paths.saver(), switch], name)

    def finish(self, process, timeout=30):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.s.stop(process)
            self.fail(f"the saver did not end within {timeout} s")

    def check_ended(self, process, cursor, message=None):
        """Exit code 0, the whole start sequence with all 25 steps in the
        trace, and the cursor shown again at the given moment (None: never)."""
        self.assertEqual(self.finish(process), 0, message)
        events = self.trace.events()
        self.check_start_sequence(events)
        self.assertEqual(self.cursor_shown(events), cursor)

    def check_start_sequence(self, events):
        """Capture, tool-window style, layered window shown at opacity 0,
        cursor hidden once, then the 25 steps each followed by Sleep(5)."""
        app = [e for e in events if e[0] == "create" and e[1] == "TApplication"]
        form = [e for e in events if e[0] == "create" and e[1] == "TScrnFrm"]
        self.assertEqual(len(app), 1, "one application window")
        self.assertEqual(len(form), 1, "one saver window")
        app_window, form_window = app[0][4], form[0][4]
        _, _, ex_style, style, _ = form[0]
        self.assertEqual(ex_style & (WS_EX_LAYERED | WS_EX_TOPMOST), WS_EX_LAYERED | WS_EX_TOPMOST)
        self.assertEqual(style & WS_POPUP, WS_POPUP, "borderless")

        # The click's ShowCursor(1) may come at any point; the tests place it.
        story = [e for e in events
                 if e[0] in ("capture", "exstyle", "sleep") or e == ("cursor", 0)
                 or (e[0] in ("create", "opacity", "show") and e[1 if e[0] != "create" else 4]
                     == form_window)]
        old_ex_style = [c.retval for c in in_calls(self.trace, "GetWindowLongA")
                        if c.args[0] == app_window and c.args[1] == GWL_EXSTYLE]
        self.assertTrue(old_ex_style, "the application window's style was read")
        self.assertFalse(old_ex_style[0] & WS_EX_TOOLWINDOW)
        expected = [
            ("capture", self.WIDTH, self.HEIGHT),
            ("exstyle", app_window, old_ex_style[0] | WS_EX_TOOLWINDOW),
            form[0],
            ("opacity", form_window, 0, LWA_ALPHA),
            ("show", form_window, SW_SHOWMAXIMIZED),
            ("cursor", 0),
        ]
        for alpha in OPACITIES:
            expected += [("opacity", form_window, alpha, LWA_ALPHA), ("sleep", 5)]
        self.assertEqual(story[:len(expected)], expected)
        self.assertEqual(story[len(expected):], [], "nothing of this after the fade")
        return app_window, form_window

    def cursor_shown(self, events):
        """Where the cursor was shown again: "after the fade", "during the
        fade", or None; fails when it was shown more than once."""
        shown = [i for i, e in enumerate(events) if e == ("cursor", 1)]
        self.assertLessEqual(len(shown), 1, "the cursor is shown once")
        if not shown:
            return None
        last_step = max(i for i, e in enumerate(events) if e[0] == "opacity")
        return "after the fade" if shown[0] > last_step else "during the fade"

    def check_covers_the_display(self, app_window, form_window):
        windows = {w.hwnd: w for w in self.s.windows()}
        form, app = windows[form_window], windows[app_window]
        self.assertTrue(form.visible)
        self.assertEqual((form.left, form.top, form.right, form.bottom),
                         (0, 0, self.WIDTH, self.HEIGHT), "covers the primary display")
        self.assertEqual(form.style & WS_MAXIMIZE, WS_MAXIMIZE)
        self.assertEqual(form.alpha, 255)
        self.assertEqual(form.owner, app_window, "owned by the application window")
        self.assertEqual(app.title, TITLE)
        self.assertEqual(app.exstyle & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW, "no taskbar entry")

    def test_fades_in_the_blurred_display_and_ends_on_a_click(self):
        for switch in ("/S", "/s"):
            with self.subTest(switch):
                process, self.trace = self.start(switch, "click" + switch[1])
                events = self.trace.wait("the end of the fade", fade_done, process)
                app_window, form_window = self.check_start_sequence(events)
                # The picture lines up with the display pixel for pixel and
                # fills it: a black background anywhere would differ too.
                screen = self.s.wait_screen("the blurred picture",
                                            lambda shot: shot == self.expected)
                screen.save_png(self.s.artifacts / f"faded-in-{switch[1]}.png")
                self.check_covers_the_display(app_window, form_window)

                self.s.click(self.WIDTH // 3, self.HEIGHT // 2)
                self.check_ended(process, "after the fade")

    def test_a_click_or_the_close_command_during_the_fade_ends_it_after_the_fade(self):
        cases = [
            ("click", lambda: self.s.click(self.WIDTH // 2, self.HEIGHT // 2), "during the fade"),
            ("close command", lambda: self.s.key("alt+F4"), None),
        ]
        for label, act, cursor in cases:
            with self.subTest(label):
                process, self.trace = self.start("/S", label.replace(" ", "-") + "-during-fade")
                # Hold the saver still once it has hidden the cursor, before the
                # first step, and act while it cannot move on: the input waits
                # in its queue for the first step's message pumping.
                self.trace.wait("the hidden cursor", lambda ev: ("cursor", 0) in ev, process)
                os.kill(process.pid, signal.SIGSTOP)
                try:
                    self.wait_covering_x_window()
                    act()
                finally:
                    os.kill(process.pid, signal.SIGCONT)
                self.check_ended(process, cursor, "ended without a second click")

    def wait_covering_x_window(self, timeout=30):
        """Waits until X shows a window of the saver's that covers the display
        and has the keyboard's focus: a click needs the one, a key the other."""
        def covering():
            ids = self.s.xdotool("search", "--onlyvisible", "--class", "nebulo").stdout.split()
            return [int(xid) for xid in ids
                    if f"Geometry: {self.WIDTH}x{self.HEIGHT}" in
                    self.s.xdotool("getwindowgeometry", xid).stdout]

        windows = testbench.wait_until("the saver's window on the X display", covering, timeout,
                                   interval=0.05)
        self.s.wait_x_focus(windows, timeout)

    def test_moves_right_clicks_and_keys_do_not_end_it(self):
        process, self.trace = self.start("/S", "other-input")
        self.trace.wait("the end of the fade", fade_done, process)
        self.wait_covering_x_window()
        self.s.move_mouse(10, 10)
        self.s.move_mouse(self.WIDTH - 10, self.HEIGHT - 10)
        self.s.right_click(self.WIDTH // 2, self.HEIGHT // 2)
        self.s.xdotool("mousemove", 50, 50, "click", "2")
        self.s.key("Escape", "space", "Return", "a", "F4", "alt+Tab", "ctrl+c")
        self.assertIsNone(process.poll(), "still running")
        # Input is handled in order: had any of it ended the saver, this click
        # would not show the cursor again.
        self.s.click(self.WIDTH // 2, self.HEIGHT // 2)
        self.check_ended(process, "after the fade")

    def test_the_close_command_after_the_fade_ends_it(self):
        process, self.trace = self.start("/S", "alt-f4")
        self.trace.wait("the end of the fade", fade_done, process)
        self.wait_covering_x_window()
        self.s.key("alt+F4")
        self.check_ended(process, None)  # not ended by a click: the cursor stays hidden


def in_calls(trace, name):
    return [c for c in trace.calls() if c.name == name]


class SaverCommandLines(unittest.TestCase):
    """Exact command lines, passed by a launcher straight to CreateProcessA."""

    ENDING = [
        "{path}", "{path} ", "{path} /c", "{path} /p 1234", "{path} /c:1234", "{path} /a",
        "{path} -s", "{path} /s:", "{path} /s5", '{path} "/s "', "{path} s", "{path} //s",
    ]
    RUNNING = [
        '"{spaced}" /s', '{path} "/s"', '{path} "" /s', "{path}\t/s", "{path} /S /c extra",
    ]

    @classmethod
    def setUpClass(cls):
        cls.s = open_session(cls, 320, 240, 24, name="saver-cmdline")
        prepare(cls.s)
        # A second copy in a folder with a blank in its name.
        spaced = cls.s.artifacts / "My Savers" / "nebulo.scr"
        spaced.parent.mkdir(exist_ok=True)
        shutil.copyfile(testbench.paths.saver(), spaced)
        cls.paths = {"path": testbench.paths.windows_path(testbench.paths.saver()),
                     "spaced": testbench.paths.windows_path(spaced)}

    def launch(self, template, number):
        line = template.format(**self.paths)
        program = self.paths["spaced" if "{spaced}" in template else "path"]
        env = {"NEBULO_LAUNCH_PROGRAM": program, "NEBULO_LAUNCH_COMMAND_LINE": line}
        return start_saver(self.s, [testbench.paths.program("launcher")], f"line-{number}", env)

    def test_other_starts_end_at_once_without_a_window(self):
        for number, template in enumerate(self.ENDING):
            with self.subTest(template):
                process, trace = self.launch(template, number)
                self.assertEqual(process.wait(60), 0)
                self.assertEqual([e for e in trace.events() if e[0] in ("create", "show")], [],
                                 "no window")

    def test_slash_s_runs_the_saver(self):
        for number, template in enumerate(self.RUNNING):
            with self.subTest(template):
                process, trace = self.launch(template, 100 + number)
                trace.wait("the end of the fade", fade_done, process)
                self.s.click(160, 120)
                try:
                    self.assertEqual(process.wait(30), 0)
                except subprocess.TimeoutExpired:
                    self.s.stop(process)
                    self.fail("the saver did not end on the click")
                self.assertIn(("cursor", 1), trace.events())


if __name__ == "__main__":
    unittest.main()
