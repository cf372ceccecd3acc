"""The setup program run silently in fresh prefixes: the files it installs,
its entry in "Apps & features", the screen saver it chooses or leaves alone,
and its Start-menu entry. Every case is a real run of the built setup
program in a prefix and display of its own."""

import re
import time
import unittest

import testbench
from setup_bench import (DESKTOP_KEY, ENGLISH, MARK, MARK_VALUE, SAVER_VALUE, SHORTCUTS,
                         UNINSTALL_KEY,
                         UNINSTALLER, VERSION, archive_files, german_locale, reg_values,
                         outermost_missing, run_setup, saver, set_saver, start_menu, unix_path,
                         version_strings, windows_env)

OTHER_SAVER = r"C:\windows\system32\other.scr"
BLANKS = r"C:\Meine Programme\Nebulo Schoner"
NEBULO = "nebulo"  # stands for "the installed nebulo.scr, in the form Windows starts it"
# The product's name in "Apps & features", by the user's language.
TITLES = {"de": "Nebulo Bildschirmschoner", "en": "Nebulo Screen Saver"}

# name, saver before, switches, expected saver after, folder (None: the default), language
FIRST_INSTALLS = [
    ("silent install leaves no saver chosen", None, ["/S"], None, None, ENGLISH),
    ("silent install leaves another saver chosen", OTHER_SAVER, ["/S"], OTHER_SAVER, None,
     ENGLISH),
    ("/SETSAVER chooses Nebulo", None, ["/S", "/SETSAVER"], NEBULO, None, ENGLISH),
    ("/SETSAVER replaces another saver", OTHER_SAVER, ["/S", "/setsaver"], NEBULO, None,
     ENGLISH),
    ("a folder with blanks is named by its short form", None,
     ["/S", "/SETSAVER", "/D=" + BLANKS], NEBULO, BLANKS, ENGLISH),
    ("a German user gets the German shortcut", None, ["/S", "/SETSAVER"], NEBULO, None, "de"),
]


def shortcut_target(data):
    """The arguments of the Start-menu entry, read from the .lnk file's
    UTF-16 strings: what follows 'desk.cpl,InstallScreenSaver '."""
    text = data.decode("utf-16-le", errors="replace")
    m = re.search(r"desk\.cpl,InstallScreenSaver ([^\x00]+?)(?=[\x00-\x1f]|$)", text)
    return m.group(1) if m else None


def earlier_saver(session):
    """The values beside the entry that record the user's screen saver as it
    is now, as the setup program writes them when it chooses Nebulo."""
    desktop = reg_values(session, DESKTOP_KEY)
    return {"NebuloEarlierSaver": desktop.get(SAVER_VALUE, ""),
            "NebuloEarlierSaverActive": desktop.get("ScreenSaveActive", "")}


class Installed:
    """What one silent run of the setup program left in a session."""

    def __init__(self, test, session, language, made=None, earlier=None, key=UNINSTALL_KEY):
        """earlier: the values that record the user's screen saver from
        before Nebulo was chosen ({} when the setup program chose none);
        key: the entry's key."""
        self.t, self.s = test, session
        self.earlier = earlier or {}
        self.made = made
        self.language = language
        self.entry = reg_values(session, key)
        test.assertIsNotNone(self.entry, "an uninstall entry")
        self.folder = self.entry["InstallLocation"]

    def check_files(self):
        expected = archive_files()
        folder = unix_path(self.s, self.folder)
        names = sorted(p.name for p in folder.iterdir())
        self.t.assertEqual(names, sorted([*expected, UNINSTALLER]))
        for name, data in expected.items():
            self.t.assertEqual((folder / name).read_bytes(), data, f"{name} as in the archive")

    def check_uninstaller_version(self):
        """The uninstaller's version block says that it uninstalls, in both
        languages (it is built from the setup program's, which says Setup)."""
        tables = version_strings(unix_path(self.s, self.folder) / UNINSTALLER)
        self.t.assertEqual({language: table["FileDescription"]
                            for language, table in tables.items()},
                           {"0409": "Nebulo Screen Saver Uninstall",
                            "0407": "Nebulo Bildschirmschoner Deinstallation"})
        self.t.assertEqual(tables["0409"]["ProductName"], "Nebulo Screen Saver")
        self.t.assertEqual(tables["0407"]["ProductVersion"], VERSION)

    def check_entry(self):
        folder = unix_path(self.s, self.folder)
        size = sum(p.stat().st_size for p in folder.iterdir())
        quoted = f'"{self.folder}\\{UNINSTALLER}"'
        self.t.assertEqual(self.entry, {
            "DisplayName": TITLES["de" if self.language == "de" else "en"],
            "DisplayVersion": VERSION,
            "Publisher": "Nebulo",
            "DisplayIcon": self.folder + "\\nebulo.scr",
            "InstallLocation": self.folder,
            "EstimatedSize": (size + 1023) // 1024,
            "UninstallString": quoted,
            "QuietUninstallString": quoted + " /S",
            "NoModify": 1,
            "NoRepair": 1,
            "NebuloMadeFolder": self.made,
            MARK_VALUE: MARK,
            **self.earlier,
        })

    def check_shortcut(self):
        names = list(SHORTCUTS[:1] if self.language == "de" else SHORTCUTS[1:])
        found = sorted(p.name for p in start_menu(self.s).glob("*.lnk") if "Nebulo" in p.name)
        self.t.assertEqual(found, names)
        data = (start_menu(self.s) / names[0]).read_bytes()
        # The native rundll32, as the 64-bit shell that starts it sees it
        # (the setup program made it with the 32-bit redirection off).
        program = re.search(rb"[A-Za-z]:\\[ -~]*?rundll32\.exe", data)
        self.t.assertIsNotNone(program, "the shortcut names rundll32.exe by its path")
        self.t.assertEqual(program.group(0).decode().lower(),
                           r"c:\windows\system32\rundll32.exe")
        target = shortcut_target(data)
        self.t.assertIsNotNone(target, "the shortcut runs desk.cpl's InstallScreenSaver")
        self.check_saver_path(target)
        return target

    def check_saver_path(self, value):
        """A path Windows can start as it stands, /S appended: no blanks, and
        it names the installed saver (run it and see)."""
        self.t.assertNotIn(" ", value)
        self.t.assertTrue(value.lower().endswith("\\nebulo.scr"), value)
        if " " not in self.folder:
            self.t.assertEqual(value.lower(), (self.folder + "\\nebulo.scr").lower())

    def check_saver_runs(self, value):
        """Starts the saver from the registry's value as Windows does (with
        /S) and ends it with a click: exit code 0. Its window is looked for
        on the X side: a Windows program run meanwhile with its output
        captured could start the prefix's services and wait on them."""
        process = self.s.start([value, "/S"])
        full = f"Geometry: {self.s.width}x{self.s.height}"

        def covering():
            ids = self.s.xdotool("search", "--onlyvisible", "--class", "nebulo").stdout.split()
            return any(full in self.s.xdotool("getwindowgeometry", i).stdout for i in ids)

        deadline = time.monotonic() + 60
        while not covering():
            self.t.assertIsNone(process.poll(), "the saver ended before it showed its window")
            self.t.assertLess(time.monotonic(), deadline, "the saver's window covers the display")
            time.sleep(0.1)
        self.s.click(self.s.width // 2, self.s.height // 2)
        self.t.assertEqual(process.wait(60), 0)


class FirstInstall(unittest.TestCase):
    def test_cases(self):
        for name, before, switches, after, folder, language in FIRST_INSTALLS:
            with self.subTest(name), testbench.Session(640, 480, 24, name="install") as s:
                env = german_locale() if language == "de" else language
                if before:
                    set_saver(s, before)
                expected_folder = folder or windows_env(s, "LOCALAPPDATA") + r"\Programs\Nebulo"
                made = outermost_missing(s, expected_folder)
                earlier = earlier_saver(s) if after is NEBULO else {}
                self.assertEqual(run_setup(s, *switches, env=env), 0)
                installed = Installed(self, s, language, made, earlier)
                self.assertEqual(installed.folder, expected_folder)
                installed.check_files()
                installed.check_entry()
                installed.check_uninstaller_version()
                target = installed.check_shortcut()
                value = saver(s)
                if after is NEBULO:
                    self.assertEqual(value, target, "the shortcut chooses the same path")
                    self.assertEqual(reg_values(s, DESKTOP_KEY)["ScreenSaveActive"], "1")
                    installed.check_saver_runs(value)
                else:
                    self.assertEqual(value, after)


if __name__ == "__main__":
    unittest.main()
