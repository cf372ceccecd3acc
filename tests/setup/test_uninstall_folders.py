"""The uninstaller and folders: it removes only what the setup program made,
and a folder that was there before, or files of the user's own, stay."""

import unittest

import testbench
from setup_bench import FILES, UNINSTALL_KEY, reg_values, run_setup, unix_path, windows_env
from test_uninstall import quiet_uninstall

TOOLS = r"C:\Tools"


class Folders(unittest.TestCase):
    def test_a_folder_it_did_not_make_stays_with_the_users_files(self):
        with testbench.Session(640, 480, 24, name="uninstall-tools") as s:
            tools = unix_path(s, TOOLS)
            tools.mkdir()
            (tools / "notes.txt").write_text("mine")
            self.assertEqual(run_setup(s, "/S", "/D=" + TOOLS), 0)
            self.assertEqual(reg_values(s, UNINSTALL_KEY)["NebuloMadeFolder"], "")
            quiet_uninstall(self, s)
            self.assertEqual(sorted(p.name for p in tools.iterdir()), ["notes.txt"])
            self.assertIsNone(reg_values(s, UNINSTALL_KEY))

    def test_an_emptied_folder_it_did_not_make_stays(self):
        with testbench.Session(640, 480, 24, name="uninstall-empty") as s:
            unix_path(s, TOOLS).mkdir()
            self.assertEqual(run_setup(s, "/S", "/D=" + TOOLS), 0)
            quiet_uninstall(self, s)
            self.assertEqual(list(unix_path(s, TOOLS).iterdir()), [])

    def test_files_of_the_users_own_in_its_folder_stay(self):
        with testbench.Session(640, 480, 24, name="uninstall-own-files") as s:
            self.assertEqual(run_setup(s, "/S"), 0)
            folder = unix_path(s, windows_env(s, "LOCALAPPDATA") + r"\Programs\Nebulo")
            (folder / "mine.txt").write_text("mine")
            quiet_uninstall(self, s)
            self.assertEqual(sorted(p.name for p in folder.iterdir()), ["mine.txt"])
            self.assertTrue(all(not (folder / f).exists() for f in FILES))


if __name__ == "__main__":
    unittest.main()
