"""The uninstaller run silently, as "Apps & features" runs it (its quiet
command): it removes exactly what the setup program installed, its entry, and
the choice of Nebulo as the screen saver, and leaves everything else alone.
Every case is a fresh prefix and display; the uninstaller's copy of itself in
the temporary folder is waited for until the prefix is idle."""

import re
import unittest

import testbench
from setup_bench import (DESKTOP_KEY, ENGLISH, UNINSTALL_KEY, german_locale, idle_state,
                         left_behind, reg_values, run_setup, saver, set_saver, start_menu,
                         unix_path, wait_idle)

OTHER_SAVER = r"C:\windows\system32\other.scr"

# name, install switches, the saver chosen after installing ("long": Nebulo's
# long path, as the shell may write it; None: as the setup program left it),
# expected saver after uninstalling (None: "(None)"), language
CASES = [
    ("Nebulo is the saver: the choice is cleared", ["/S", "/SETSAVER"], None, None, ENGLISH),
    ("another saver is chosen: it stays", ["/S", "/SETSAVER"], OTHER_SAVER, OTHER_SAVER, ENGLISH),
    ("no saver was chosen: none is", ["/S"], None, None, ENGLISH),
    ("Nebulo named by its long path: cleared too",
     ["/S", "/SETSAVER", r"/D=C:\Meine Programme\Nebulo Schoner"], "long", None, ENGLISH),
    ("a German user's shortcut goes too", ["/S", "/SETSAVER"], None, None, "de"),
]

# The user's own saver before /SETSAVER chose Nebulo: name, whether it was
# turned on, whether its file is still there at the uninstall, the saver
# and ScreenSaveActive after it (None: "(None)").
EARLIER = [
    ("the earlier saver comes back, turned on", "1", True, OTHER_SAVER, "1"),
    ("the earlier saver comes back, turned off as it was", "0", True, OTHER_SAVER, "0"),
    ("the earlier saver's file is gone: \"(None)\"", "1", False, None, "0"),
]

QUIET = re.compile(r'^"([^"]+)" /S$')


def quiet_uninstall(test, session, env=None, key=UNINSTALL_KEY):
    """Runs the entry's QuietUninstallString as Windows would (a quoted
    program and /S); returns the folder it uninstalled."""
    entry = reg_values(session, key)
    m = QUIET.match(entry["QuietUninstallString"])
    test.assertIsNotNone(m, entry["QuietUninstallString"])
    result = session.run([m.group(1), "/S"], env=env, timeout=180)
    test.assertEqual(result.returncode, 0)
    wait_idle(session)
    return entry["InstallLocation"]


def nebulo_shortcuts(session):
    return [p.name for p in start_menu(session).glob("*.lnk") if "Nebulo" in p.name]


class SilentUninstall(unittest.TestCase):
    def test_cases(self):
        for name, switches, between, after, language in CASES:
            with self.subTest(name), testbench.Session(640, 480, 24, name="uninstall") as s:
                env = german_locale() if language == "de" else language
                before = idle_state(s)
                self.assertEqual(run_setup(s, *switches, env=env), 0)
                self.assertEqual(len(nebulo_shortcuts(s)), 1)
                folder = reg_values(s, UNINSTALL_KEY)["InstallLocation"]
                if between == "long":
                    self.assertNotEqual(saver(s), folder + "\\nebulo.scr", "a short form")
                    set_saver(s, folder + "\\nebulo.scr")
                elif between:
                    set_saver(s, between)
                was_nebulo = saver(s) is not None and between in (None, "long")
                active = reg_values(s, DESKTOP_KEY).get("ScreenSaveActive")
                installed = idle_state(s)

                self.assertEqual(quiet_uninstall(self, s, env), folder)
                self.assertFalse(unix_path(s, folder).exists(), "the folder is gone")
                self.assertIsNone(reg_values(s, UNINSTALL_KEY), "the entry is gone")
                self.assertEqual(nebulo_shortcuts(s), [])
                self.assertEqual(left_behind(before, idle_state(s)), [])
                self.assertNotEqual(left_behind(before, installed), [], "the check sees files")
                self.assertEqual(saver(s), after)
                # "(None)" also turns the screen saver off; otherwise it
                # stays as it was.
                self.assertEqual(reg_values(s, DESKTOP_KEY).get("ScreenSaveActive"),
                                 "0" if was_nebulo else active)

    def test_the_earlier_saver_comes_back(self):
        for name, active, kept, after, after_active in EARLIER:
            with self.subTest(name), testbench.Session(640, 480, 24, name="uninstall-earlier") as s:
                other = unix_path(s, OTHER_SAVER)
                other.write_bytes(b"MZ another screen saver")
                set_saver(s, OTHER_SAVER)
                s.run(["reg", "add", DESKTOP_KEY, "/v", "ScreenSaveActive", "/t", "REG_SZ", "/d",
                       active, "/f"])
                self.assertEqual(run_setup(s, "/S", "/SETSAVER"), 0)
                self.assertNotEqual(saver(s), OTHER_SAVER)
                entry = reg_values(s, UNINSTALL_KEY)
                self.assertEqual((entry["NebuloEarlierSaver"], entry["NebuloEarlierSaverActive"]),
                                 (OTHER_SAVER, active))
                if not kept:
                    other.unlink()
                quiet_uninstall(self, s)
                self.assertEqual(saver(s), after)
                self.assertEqual(reg_values(s, DESKTOP_KEY).get("ScreenSaveActive"), after_active)


if __name__ == "__main__":
    unittest.main()
