"""The uninstaller removes only what its own entry records: run from a
folder that is not the recorded installation, or pointed there with _?=,
it removes nothing, says so and exits with the not-Nebulo's code, beside
the user's own files of the same names. The Start-menu entry goes only
where it chooses the saver of the folder uninstalled. Each case is a real
run in a fresh prefix; every byte of the folders, the entry, the
Start-menu entries and the screen saver are compared."""

import shutil
import unittest

import testbench
from setup_bench import (ENGLISH, EXIT, SHORTCUTS, UNINSTALL_KEY, UNINSTALLER, german_locale,
                         reg_values, run_setup, start_menu, unix_path)
from test_failures import TITLES, message_box, state, wait, wait_for_copy
from test_install import Installed
from test_uninstall import nebulo_shortcuts, quiet_uninstall

FOLDER = r"C:\Nebulo"
MINE = r"C:\Mine"
MOVED = r"C:\Moved"
USERS_OWN = {"README.txt": b"my own read-me\r\n", "LICENSE.txt": b"my own licence\r\n"}

# name, the uninstaller's folder (its copy there, or the installed one when
# it is FOLDER), its switches, how it is started: "in place" (its own exit
# code), "copy" (the launcher returns 0 at once; its copy's outcome counts),
# "interactive" (the message box, then its end)
CASES = [
    ("a copy in the user's folder, run there in place", MINE, ["/S", "_?=" + MINE], "in place"),
    ("a copy in the user's folder, run as usual", MINE, ["/S"], "copy"),
    ("the installed uninstaller pointed at the user's folder", FOLDER, ["/S", "_?=" + MINE],
     "in place"),
    ("a copy in the user's folder, run by the user: the box says so", MINE, [], "interactive"),
    ("a copy in the user's folder, run by a German user", MINE, [], "interactive de"),
]


class Elsewhere(unittest.TestCase):
    def test_cases(self):
        for name, where, switches, how in CASES:
            with self.subTest(name), testbench.Session(800, 600, 24, name="elsewhere") as s:
                self.assertEqual(run_setup(s, "/S", "/SETSAVER", "/D=" + FOLDER), 0)
                mine = unix_path(s, MINE)
                mine.mkdir()
                for file, data in USERS_OWN.items():
                    (mine / file).write_bytes(data)
                if where == MINE:
                    shutil.copy(unix_path(s, FOLDER) / UNINSTALLER, mine / UNINSTALLER)
                before = state(s, FOLDER, MINE)
                program = where + "\\" + UNINSTALLER
                if how == "in place":
                    self.assertEqual(wait(s, [program, *switches]), EXIT["not ours"])
                elif how == "copy":
                    self.assertEqual(wait(s, [program, *switches]), 0)
                    wait_for_copy(self, s)
                else:
                    language = how.split()[-1] if " " in how else "en"
                    env = german_locale() if language == "de" else ENGLISH
                    launcher = wait(s, [program], env=env)
                    message_box(s, TITLES[language][1], f"elsewhere-message-{language}.png")
                    s.key("Return")
                    wait_for_copy(self, s)
                    self.assertEqual(launcher, 0)
                self.assertEqual(state(s, FOLDER, MINE), before)

    def test_a_leftover_uninstaller_after_a_move_removes_nothing(self):
        """An uninstaller left in the earlier folder after an update moved
        the installation: the new installation, its entry and its Start-menu
        entry stay."""
        with testbench.Session(640, 480, 24, name="elsewhere-leftover") as s:
            self.assertEqual(run_setup(s, "/S", "/D=" + FOLDER), 0)
            leftover = (unix_path(s, FOLDER) / UNINSTALLER).read_bytes()
            self.assertEqual(run_setup(s, "/S", "/D=" + MOVED), 0)
            self.assertFalse(unix_path(s, FOLDER).exists())
            unix_path(s, FOLDER).mkdir()
            (unix_path(s, FOLDER) / UNINSTALLER).write_bytes(leftover)
            before = state(s, FOLDER, MOVED)
            self.assertEqual(wait(s, [FOLDER + "\\" + UNINSTALLER, "/S", "_?=" + FOLDER]),
                             EXIT["not ours"])
            self.assertEqual(state(s, FOLDER, MOVED), before)
            installed = Installed(self, s, "en", MOVED)
            installed.check_files()
            installed.check_shortcut()

    def test_another_installations_start_menu_entry_stays(self):
        """The Start-menu entry of the same name that chooses the saver of
        another folder (an installation there, since moved by hand) stays,
        byte for byte; the rest goes."""
        with testbench.Session(640, 480, 24, name="elsewhere-shortcut") as s:
            self.assertEqual(run_setup(s, "/S", "/D=" + MINE), 0)
            shortcut = start_menu(s) / SHORTCUTS[1]
            other = shortcut.read_bytes()
            quiet_uninstall(self, s)
            self.assertEqual(run_setup(s, "/S", "/D=" + FOLDER), 0)
            shortcut.write_bytes(other)
            quiet_uninstall(self, s)
            self.assertIsNone(reg_values(s, UNINSTALL_KEY))
            self.assertFalse(unix_path(s, FOLDER).exists())
            self.assertEqual(nebulo_shortcuts(s), [SHORTCUTS[1]])
            self.assertEqual(shortcut.read_bytes(), other)


if __name__ == "__main__":
    unittest.main()
