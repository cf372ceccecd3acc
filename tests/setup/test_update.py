"""The setup program run again over an installation, silently: it restores
the files and keeps whatever screen saver the user chose; into another
folder, it takes the old installation away and a chosen Nebulo along."""

import unittest

import testbench
from setup_bench import (ENGLISH, MARK_VALUE, UNINSTALL_KEY, outermost_missing, reg_values,
                         run_setup, saver, set_saver, unix_path, windows_env)
from test_install import NEBULO, OTHER_SAVER, Installed


# The first installation's entry made to look like that of 2.0.0.101, the
# release before the entry's mark, which is the same but for the mark.
UNMARKED = "unmarked"

# name, switches of the first install, saver chosen in between (None: keep,
# UNMARKED: the entry's mark removed),
# switches of the update, expected saver after, folder of the update (None: same)
UPDATES = [
    ("update while Nebulo is the saver keeps it", ["/S", "/SETSAVER"], None, ["/S"], NEBULO,
     None),
    ("update while another saver is chosen keeps that", ["/S", "/SETSAVER"], OTHER_SAVER, ["/S"],
     OTHER_SAVER, None),
    ("update with no saver chosen keeps none", ["/S"], None, ["/S"], None, None),
    ("update into another folder moves the chosen Nebulo along", ["/S", "/SETSAVER"], None,
     ["/S", r"/D=C:\Nebulo"], NEBULO, r"C:\Nebulo"),
    ("update of 2.0.0.101's installation, whose entry has no mark", ["/S"], UNMARKED, ["/S"],
     None, None),
]


class Update(unittest.TestCase):
    def test_cases(self):
        for name, first, between, update, after, folder in UPDATES:
            with self.subTest(name), testbench.Session(640, 480, 24, name="update") as s:
                made = outermost_missing(s, windows_env(s, "LOCALAPPDATA") + r"\Programs\Nebulo")
                self.assertEqual(run_setup(s, *first), 0)
                old = Installed(self, s, ENGLISH, made)
                old_value = saver(s)
                if between == UNMARKED:
                    s.run(["reg", "delete", UNINSTALL_KEY, "/v", MARK_VALUE, "/f"])
                    self.assertNotIn(MARK_VALUE, reg_values(s, UNINSTALL_KEY))
                elif between:
                    set_saver(s, between)
                # An update restores a damaged file.
                unix_path(s, old.folder + r"\nebulo.scr").write_bytes(b"damaged")
                if folder:
                    made = outermost_missing(s, folder)
                self.assertEqual(run_setup(s, *update), 0)
                # What the first run recorded of the user's earlier saver stays;
                # moved, the earlier installation's uninstaller has restored
                # it, "(None)", and the new one records that anew.
                earlier = {k: v for k, v in old.entry.items() if k.startswith("NebuloEarlier")}
                if folder:
                    earlier = {"NebuloEarlierSaver": "", "NebuloEarlierSaverActive": "0"}
                installed = Installed(self, s, ENGLISH, made, earlier)
                self.assertEqual(installed.folder, folder or old.folder)
                installed.check_files()
                installed.check_entry()
                target = installed.check_shortcut()
                if folder:
                    self.assertFalse(unix_path(s, old.made).exists(), "the old folders are gone")
                value = saver(s)
                if after is NEBULO:
                    self.assertEqual(value, target)
                    if not folder:
                        self.assertEqual(value, old_value, "the very value the user had")
                    installed.check_saver_runs(value)
                else:
                    self.assertEqual(value, after)


if __name__ == "__main__":
    unittest.main()
