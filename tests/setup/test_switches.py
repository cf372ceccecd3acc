"""The setup program's and the uninstaller's switches: a /D= that names no
usable folder and an unknown switch end a silent run with the
invalid-parameter exit code before anything is written (NSIS alone would
install into the default folder and say 0), and /? shows the switches.
The rejected runs write nothing, so they share a prefix: after each, every
file under C: and every registry key is as before. The command lines are
started as they stand (by the launcher), quotes and all."""

import unittest

import testbench
from setup_bench import (ENGLISH, EXIT, SETUP, UNINSTALL_KEY, UNINSTALLER, german_locale,
                         idle_state, reg_values, run_setup, unix_path)
from test_failures import TITLES, message_box, state, wait

FOLDER = r"C:\Nebulo"
SETUP_LINE = testbench.paths.windows_path(SETUP)

# name, the command line's switches after the setup program's name
REJECTED = [
    ("/D= names a file", r"/S /D=C:\afile.txt"),
    ("/D= names a drive's root", r"/S /D=C:\ "),
    ("/D= is a relative path", "/S /D=Nebulo"),
    ("/D= is quoted", r'/S /D="C:\Meine Programme\Nebulo"'),
    ("/D= is empty", "/S /D="),
    ("a misspelt switch", "/S /SETSAVR"),
    ("an unknown switch", "/S /NOSUCH"),
    ("/SETSAVER with a value", "/S /SETSAVER=no"),
    ("NSIS's /NCRC, which would unpack a damaged download", "/S /NCRC"),
]

# name, language, the switches, the program ("setup" or "uninstall"), its
# exit code: message boxes, each looked at in its screenshot
BOXES = [
    ("/? shows the switches", "en", "/?", "setup", EXIT["done"]),
    ("/? shows the switches, German", "de", "/?", "setup", EXIT["done"]),
    ("a lowercase /s is an unknown switch", "en", "/s", "setup", EXIT["invalid"]),
    ("the uninstaller's /?", "en", "/?", "uninstall", EXIT["done"]),
    ("the uninstaller's /?, German", "de", "/?", "uninstall", EXIT["done"]),
    ("an unknown switch of the uninstaller, German", "de", "/X", "uninstall", EXIT["invalid"]),
    ("a /D= that is a file", "en", r"/D=C:\afile.txt", "setup", EXIT["invalid"]),
    ("a /D= that is a file, German", "de", r"/D=C:\afile.txt", "setup", EXIT["invalid"]),
]


def run_line(session, line, env=None):
    """Starts a command line as a shortcut does: the system finds the
    program in it."""
    return wait(session, [testbench.paths.program("launcher")],
                env={**(env or {}), "NEBULO_LAUNCH_COMMAND_LINE": line})


class Switches(unittest.TestCase):
    def test_rejected_runs_write_nothing(self):
        with testbench.Session(640, 480, 24, name="switches") as s:
            unix_path(s, r"C:\afile.txt").write_bytes(b"a file")
            before = idle_state(s)
            for name, switches in REJECTED:
                with self.subTest(name):
                    self.assertEqual(run_line(s, f"{SETUP_LINE} {switches}", ENGLISH),
                                     EXIT["invalid"])
                    self.assertEqual(idle_state(s), before)
            # And the uninstaller's: its installation stays whole.
            self.assertEqual(run_setup(s, "/S", "/D=" + FOLDER), EXIT["done"])
            installed = state(s, FOLDER)
            for switches in ("/S /NOSUCH", "/S /SETSAVER"):
                with self.subTest(f"uninstaller {switches}"):
                    self.assertEqual(run_line(s, f"{FOLDER}\\{UNINSTALLER} {switches} _?={FOLDER}"),
                                     EXIT["invalid"])
                    self.assertEqual(state(s, FOLDER), installed)

    def test_message_boxes(self):
        with testbench.Session(800, 600, 24, name="switch-boxes") as s:
            unix_path(s, r"C:\afile.txt").write_bytes(b"a file")
            self.assertEqual(run_setup(s, "/S", "/D=" + FOLDER), EXIT["done"])
            installed = state(s, FOLDER)
            for name, language, switches, program, code in BOXES:
                with self.subTest(name):
                    env = german_locale() if language == "de" else ENGLISH
                    # Started directly: no switch here needs quotes.
                    args = ([f"{FOLDER}\\{UNINSTALLER}", switches, "_?=" + FOLDER]
                            if program == "uninstall" else [SETUP, switches])
                    started = s.start(args, env=env)
                    title = TITLES[language][program == "uninstall"]
                    shot = "".join(c if c.isalnum() else "-" for c in name.lower())
                    try:
                        message_box(s, title, f"{shot}.png")
                        s.key("Return")
                        self.assertEqual(started.wait(60), code)
                    finally:
                        s.stop(started)  # a box left open would hide the next one
                    self.assertEqual(state(s, FOLDER), installed)
            self.assertIsNotNone(reg_values(s, UNINSTALL_KEY))


if __name__ == "__main__":
    unittest.main()
