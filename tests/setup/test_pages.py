"""The setup program and its uninstaller as a user goes through them, in
English and in German: every page is passed with the Enter key (the default
button), its screenshot kept in the session's artifacts, and the finish
page's ticked choice makes Nebulo the screen saver. Wine has no desk.cpl, so
this is the choice's own way where the shell's is missing."""

import unittest

import bench
from setup_bench import (DESKTOP_KEY, ENGLISH, SETUP, UNINSTALL_KEY, german_locale, reg_values,
                         saver, wait_idle)

# language, window titles of the setup program and of the uninstaller
LANGUAGES = [
    ("en", "Nebulo Bildschirmschoner Setup", "Nebulo Bildschirmschoner Uninstall"),
    ("de", "Installation von Nebulo Bildschirmschoner",
     "Deinstallation von Nebulo Bildschirmschoner"),
]
SETUP_PAGES = ["welcome", "directory", "finish"]  # the files page moves on by itself
UNINSTALL_PAGES = ["confirm", "done"]


class Pages:
    def __init__(self, session, prefix):
        self.s, self.prefix = session, prefix
        self.last = None

    def settled(self, timeout=60):
        """Waits until the screen differs from the last page's and then holds
        still for two screenshots in a row; saves it and returns it."""
        previous = [None]

        def still(shot):
            same = previous[0] is not None and shot == previous[0]
            previous[0] = shot
            return same and shot != self.last

        self.last = self.s.wait_screen("the next page", still, timeout)
        return self.last

    def walk(self, names, process):
        for name in names:
            self.settled().save_png(self.s.artifacts / f"{self.prefix}-{name}.png")
            self.s.key("Return")
        return process.wait(120)


class InteractivePages(unittest.TestCase):
    def test_every_page_in_both_languages(self):
        for language, title, uninstall_title in LANGUAGES:
            with self.subTest(language), bench.Session(800, 600, 24, name="pages") as s:
                env = german_locale() if language == "de" else ENGLISH
                setup = s.start([SETUP], env=env)
                s.wait_x_window(name=title, timeout=60)
                self.assertEqual(Pages(s, f"{language}-setup").walk(SETUP_PAGES, setup), 0)
                wait_idle(s)
                folder = reg_values(s, UNINSTALL_KEY)["InstallLocation"]
                self.assertEqual(saver(s), folder + "\\nebulo.scr", "chosen on the finish page")
                self.assertEqual(reg_values(s, DESKTOP_KEY)["ScreenSaveActive"], "1")

                uninstaller = s.start([folder + "\\uninstall.exe"], env=env)
                s.wait_x_window(name=uninstall_title, timeout=60)
                Pages(s, f"{language}-uninstall").walk(UNINSTALL_PAGES, uninstaller)
                wait_idle(s)
                self.assertIsNone(reg_values(s, UNINSTALL_KEY))
                self.assertIsNone(saver(s))


if __name__ == "__main__":
    unittest.main()
