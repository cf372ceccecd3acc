"""Another program's entry under the key Nebulo's would take: an entry is
Nebulo's only where it carries the setup program's mark, so that program's
entry, its folder and its files are never read as Nebulo's, written or
removed. Nebulo records itself under its second name instead, and its own
uninstaller takes away only its own. Each case is a real run in a fresh
prefix."""

import unittest

import testbench
from setup_bench import (ENGLISH, EXIT, SECOND_KEY, SETUP, UNINSTALL_KEY, german_locale,
                         reg_values, run_setup, unix_path, windows_env)
from test_failures import TITLES, message_box, state, wait
from test_install import Installed
from test_uninstall import nebulo_shortcuts, quiet_uninstall

OTHER = r"C:\Other"
OTHER_FILES = {"README.txt": b"the other program's read-me\r\n",
               "LICENSE.txt": b"the other program's licence\r\n",
               "uninstall.exe": b"MZ the other program's uninstaller"}
OTHER_ENTRY = {"DisplayName": "Nebulo Notes", "DisplayVersion": "3.2",
               "Publisher": "Another maker", "InstallLocation": OTHER,
               "UninstallString": f'"{OTHER}\\uninstall.exe"'}

# name, switches of the setup program, its exit code, where it installs
# (None: nowhere)
CASES = [
    ("silent install beside another program's entry: under Nebulo's second name",
     ["/S"], EXIT["done"], "default"),
    ("silent install into the other program's folder: its files are not Nebulo's",
     ["/S", "/D=" + OTHER], EXIT["not ours"], None),
]

# Both names taken by other programs: nothing is installed. These runs write
# nothing, so they share a prefix. name, the language of the message box
# that an interactive run shows (None: silent)
BOTH_TAKEN = [
    ("silent", None),
    ("interactive: the box says so", "en"),
    ("interactive, German", "de"),
]


def other_program(session, key=UNINSTALL_KEY):
    folder = unix_path(session, OTHER)
    folder.mkdir(exist_ok=True)
    for name, data in OTHER_FILES.items():
        (folder / name).write_bytes(data)
    for name, data in OTHER_ENTRY.items():
        session.run(["reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f"])


class OtherProgramsEntry(unittest.TestCase):
    def check_other_program(self, s):
        self.assertEqual(reg_values(s, UNINSTALL_KEY), OTHER_ENTRY)
        self.assertEqual({p.name: p.read_bytes() for p in unix_path(s, OTHER).iterdir()},
                         OTHER_FILES)

    def test_cases(self):
        for name, switches, code, where in CASES:
            with self.subTest(name), testbench.Session(640, 480, 24, name="ownership") as s:
                other_program(s)
                before = (state(s, OTHER), reg_values(s, SECOND_KEY))
                self.assertEqual(wait(s, [SETUP, *switches], env=ENGLISH), code)
                self.check_other_program(s)
                if where is None:
                    self.assertEqual((state(s, OTHER), reg_values(s, SECOND_KEY)), before)
                    continue
                folder = windows_env(s, "LOCALAPPDATA") + r"\Programs\Nebulo"
                installed = Installed(self, s, "en", windows_env(s, "LOCALAPPDATA")
                                      + r"\Programs", key=SECOND_KEY)
                self.assertEqual(installed.folder, folder)
                installed.check_files()
                installed.check_entry()
                # An update finds its own entry again, under the second name.
                self.assertEqual(run_setup(s, "/S"), EXIT["done"])
                Installed(self, s, "en", installed.made, key=SECOND_KEY).check_entry()
                self.check_other_program(s)
                # Its uninstaller takes away its own and leaves the other's.
                self.assertEqual(quiet_uninstall(self, s, key=SECOND_KEY), folder)
                self.assertIsNone(reg_values(s, SECOND_KEY))
                self.assertFalse(unix_path(s, folder).exists())
                self.assertEqual(nebulo_shortcuts(s), [])
                self.check_other_program(s)

    def test_both_names_taken(self):
        with testbench.Session(800, 600, 24, name="ownership-both") as s:
            other_program(s)
            other_program(s, SECOND_KEY)
            before = (state(s, OTHER), reg_values(s, SECOND_KEY))
            for name, box in BOTH_TAKEN:
                with self.subTest(name):
                    if box:
                        env = german_locale() if box == "de" else ENGLISH
                        setup = s.start([SETUP], env=env)
                        try:
                            message_box(s, TITLES[box][0], f"ownership-message-{box}.png")
                            s.key("Return")
                            self.assertEqual(setup.wait(60), EXIT["not ours"])
                        finally:
                            s.stop(setup)
                    else:
                        self.assertEqual(wait(s, [SETUP, "/S"], env=ENGLISH), EXIT["not ours"])
                    self.check_other_program(s)
                    self.assertEqual((state(s, OTHER), reg_values(s, SECOND_KEY)), before)


if __name__ == "__main__":
    unittest.main()
