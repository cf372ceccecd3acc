"""Files of the user's own, or of another program, in the folder the setup
program is told to install into: a file of one of its names that no earlier
installation there put there stops the run before anything is written, and
every byte of the folder stays. Each case is a real run in a fresh prefix."""

import unittest

import testbench
from setup_bench import ENGLISH, EXIT, SETUP, UNINSTALL_KEY, reg_values, run_setup, unix_path
from test_failures import TITLES, message_box, state, wait
from test_pages import Pages
from test_uninstall import nebulo_shortcuts, quiet_uninstall

TOOLS = r"C:\Tools"
USERS_OWN = {"README.txt": b"my own notes\r\n", "LICENSE.txt": b"my licence\r\n",
             "notes.txt": b"other notes"}
OTHER_PROGRAM = {"uninstall.exe": b"MZ another program's uninstaller"}

# name, the folder's files, an earlier installation elsewhere (switches) or
# None, how the run goes
CASES = [
    ("silent first install beside the user's files", USERS_OWN, None, "silent"),
    ("silent first install beside another program's uninstaller", OTHER_PROGRAM, None,
     "silent"),
    ("silent update into a folder of the user's files", USERS_OWN, ["/S"], "silent"),
    ("interactive first install: the directory page says so", USERS_OWN, None, "interactive"),
]


class ForeignFiles(unittest.TestCase):
    def test_cases(self):
        for name, files, earlier, mode in CASES:
            with self.subTest(name), testbench.Session(800, 600, 24, name="foreign") as s:
                tools = unix_path(s, TOOLS)
                tools.mkdir()
                for file, data in files.items():
                    (tools / file).write_bytes(data)
                if earlier:
                    self.assertEqual(run_setup(s, *earlier), 0)
                old_folder = (reg_values(s, UNINSTALL_KEY) or {}).get("InstallLocation")
                before = state(s, TOOLS)
                if mode == "silent":
                    self.assertEqual(wait(s, [SETUP, "/S", "/D=" + TOOLS], env=ENGLISH),
                                     EXIT["not ours"])
                else:
                    setup = s.start([SETUP, "/D=" + TOOLS], env=ENGLISH)
                    title = TITLES["en"][0]
                    pages = Pages(self, s, title, "foreign")
                    pages.show("welcome")
                    pages.show("directory")
                    message_box(s, title, "foreign-message.png")
                    s.key("Return")
                    # Still the directory page; leaving the wizard is the user's cancel.
                    testbench.wait_until("the message box gone",
                                     lambda: not s.find_windows(title=title, visible=True), 30)
                    s.key("Escape")
                    message_box(s, title)  # "Are you sure you want to quit?"
                    s.key("Return")
                    self.assertEqual(setup.wait(60), 1)
                self.assertEqual(state(s, TOOLS), before)
                self.assertEqual({p.name: p.read_bytes() for p in tools.iterdir()}, files)
                if earlier:
                    # The earlier installation stays whole, and goes by itself.
                    self.assertEqual(quiet_uninstall(self, s), old_folder)
                    self.assertIsNone(reg_values(s, UNINSTALL_KEY))
                    self.assertFalse(unix_path(s, old_folder).exists())
                    self.assertEqual({p.name: p.read_bytes() for p in tools.iterdir()}, files)
                    self.assertEqual(nebulo_shortcuts(s), [])


if __name__ == "__main__":
    unittest.main()
