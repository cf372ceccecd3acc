"""The installation named by its short (8.3) path, the form the setup
program writes into SCRNSAVE.EXE: the uninstaller started by it removes
everything, its entry included, and the setup program given it updates the
same installation. And the uninstaller's order: with uninstall.exe that
cannot be removed, the entry and the Start-menu entry stay with it, so that
it can be run again. Each case is a real run in a fresh prefix."""

import subprocess
import unittest

import testbench
from setup_bench import EXIT, UNINSTALL_KEY, UNINSTALLER, reg_values, run_setup, saver, unix_path
from test_failures import wait, wait_for_copy
from test_install import Installed, earlier_saver
from test_uninstall import nebulo_shortcuts

FOLDER = r"C:\Langer Ordner\Nebulo"
MADE = r"C:\Langer Ordner"


def short_folder(session):
    """The installed folder's short form, from the saver's value."""
    value = saver(session)
    assert "~" in value and " " not in value, value
    return value.rsplit("\\", 1)[0]


class ShortPaths(unittest.TestCase):
    def test_uninstall_by_the_short_path(self):
        with testbench.Session(640, 480, 24, name="short-uninstall") as s:
            self.assertEqual(run_setup(s, "/S", "/SETSAVER", "/D=" + FOLDER), 0)
            folder = short_folder(s)
            self.assertEqual(wait(s, [folder + "\\" + UNINSTALLER, "/S"]), 0)
            wait_for_copy(self, s)
            self.assertIsNone(reg_values(s, UNINSTALL_KEY), "the entry is gone")
            self.assertFalse(unix_path(s, MADE).exists(), "the folders it made are gone")
            self.assertEqual(nebulo_shortcuts(s), [])
            self.assertIsNone(saver(s))

    def test_uninstall_in_place_by_the_short_path(self):
        with testbench.Session(640, 480, 24, name="short-in-place") as s:
            self.assertEqual(run_setup(s, "/S", "/SETSAVER", "/D=" + FOLDER), 0)
            folder = short_folder(s)
            self.assertEqual(wait(s, [folder + "\\" + UNINSTALLER, "/S", "_?=" + folder]),
                             EXIT["done"])
            self.assertIsNone(reg_values(s, UNINSTALL_KEY))
            self.assertEqual([p.name for p in unix_path(s, FOLDER).iterdir()], [UNINSTALLER])
            self.assertEqual(nebulo_shortcuts(s), [])

    def test_update_by_the_short_path(self):
        with testbench.Session(640, 480, 24, name="short-update") as s:
            earlier = earlier_saver(s)
            self.assertEqual(run_setup(s, "/S", "/SETSAVER", "/D=" + FOLDER), 0)
            unix_path(s, FOLDER + r"\nebulo.scr").write_bytes(b"damaged")
            value = saver(s)
            self.assertEqual(run_setup(s, "/S", "/D=" + short_folder(s)), 0)
            installed = Installed(self, s, "en", MADE, earlier)
            self.assertEqual(installed.folder, FOLDER, "recorded by its long name")
            installed.check_files()
            installed.check_entry()
            installed.check_shortcut()
            self.assertEqual(saver(s), value)

    def test_an_undeletable_uninstaller_keeps_entry_and_start_menu_entry(self):
        with testbench.Session(640, 480, 24, name="short-order") as s:
            self.assertEqual(run_setup(s, "/S", r"/D=C:\Nebulo"), 0)
            uninstaller = unix_path(s, r"C:\Nebulo\uninstall.exe")
            entry = reg_values(s, UNINSTALL_KEY)
            subprocess.run(["chattr", "+i", uninstaller], check=True)
            try:
                self.assertEqual(wait(s, [r"C:\Nebulo\uninstall.exe", "/S"]), 0)
                wait_for_copy(self, s)
            finally:
                subprocess.run(["chattr", "-i", uninstaller], check=True)
            self.assertEqual(reg_values(s, UNINSTALL_KEY), entry, "the entry stays")
            self.assertEqual(len(nebulo_shortcuts(s)), 1, "the Start-menu entry stays")
            self.assertEqual([p.name for p in unix_path(s, r"C:\Nebulo").iterdir()],
                             [UNINSTALLER])
            # Run again once it can be removed, it finishes.
            self.assertEqual(wait(s, [r"C:\Nebulo\uninstall.exe", "/S"]), 0)
            wait_for_copy(self, s)
            self.assertIsNone(reg_values(s, UNINSTALL_KEY))
            self.assertEqual(nebulo_shortcuts(s), [])
            self.assertFalse(unix_path(s, r"C:\Nebulo").exists())


if __name__ == "__main__":
    unittest.main()
