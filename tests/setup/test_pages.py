"""The setup program and its uninstaller as a user goes through them, in
English and in German: every page is passed with the Enter key (the default
button), its screenshot kept in the session's artifacts, and the finish
page's ticked choice makes Nebulo the screen saver. Wine has no desk.cpl, so
this is the choice's own way where the shell's is missing."""

import re
import unittest

import testbench
from setup_bench import (DESKTOP_KEY, ENGLISH, SETUP, UNINSTALL_KEY, german_locale, reg_values,
                         run_setup, saver, set_saver, start_menu, unix_path, wait_idle)

# language, window titles of the setup program and of the uninstaller
LANGUAGES = [
    ("en", "Nebulo Screen Saver Setup", "Nebulo Screen Saver Uninstall"),
    ("de", "Installation von Nebulo Bildschirmschoner",
     "Deinstallation von Nebulo Bildschirmschoner"),
]


class Pages:
    """Walks a wizard page by page. A page counts as shown once the screen
    differs from the last page's, holds still for two screenshots in a row
    and meets the page's own condition; only then is Enter pressed, since a
    key pressed while the wizard works (its Next button disabled) is lost."""

    def __init__(self, test, session, title, prefix):
        self.t, self.s, self.prefix = test, session, prefix
        self.last = None
        xid = session.wait_x_window(name=re.escape(title), timeout=60)[0]
        geometry = session.xdotool("getwindowgeometry", xid).stdout
        x, y = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
        # A part of the wizard's picture on the left of the first and last
        # page, which the pages between do not have.
        self.panel = (x + 20, y + 60, 120, 200)

    def panel_of(self, shot):
        return shot.crop(*self.panel)

    def show(self, name, condition=lambda shot: True, timeout=90, before_enter=None):
        """before_enter: called once the page is shown, before Enter."""
        previous = [None]

        def shown(shot):
            still = previous[0] is not None and shot == previous[0]
            previous[0] = shot
            return still and shot != self.last and condition(shot)

        self.last = self.s.wait_screen(f"the {name} page", shown, timeout)
        self.last.save_png(self.s.artifacts / f"{self.prefix}-{name}.png")
        if before_enter:
            before_enter()
        self.s.key("Return")
        return self.last


class InteractivePages(unittest.TestCase):
    def test_every_page_in_both_languages(self):
        for language, title, uninstall_title in LANGUAGES:
            with self.subTest(language), testbench.Session(800, 600, 24, name="pages") as s:
                env = german_locale() if language == "de" else ENGLISH
                setup = s.start([SETUP], env=env)
                pages = Pages(self, s, title, f"{language}-setup")
                welcome = pages.panel_of(pages.show("welcome"))
                pages.show("directory", lambda shot: pages.panel_of(shot) != welcome)
                # The files page moves on by itself once the files are in.
                pages.show("finish", lambda shot: pages.panel_of(shot) == welcome
                           and reg_values(s, UNINSTALL_KEY) is not None)
                self.assertEqual(setup.wait(120), 0)
                wait_idle(s)
                folder = reg_values(s, UNINSTALL_KEY)["InstallLocation"]
                self.assertEqual(saver(s), folder + "\\nebulo.scr", "chosen on the finish page")
                self.assertEqual(reg_values(s, DESKTOP_KEY)["ScreenSaveActive"], "1")

                # It returns at once; its copy in the temporary folder goes on.
                s.start([folder + "\\uninstall.exe"], env=env)
                pages = Pages(self, s, uninstall_title, f"{language}-uninstall")
                pages.show("confirm")
                pages.show("done", lambda shot: reg_values(s, UNINSTALL_KEY) is None)
                wait_idle(s)
                self.assertIsNone(saver(s))
                # Read back as its own (the shell's link object, from the
                # wizard's thread), the Start-menu entry went too.
                self.assertEqual([p.name for p in start_menu(s).glob("*.lnk")
                                  if "Nebulo" in p.name], [])

    def test_pages_at_150_percent(self):
        """The wizard at 150 % (Windows' LogPixels 144), its pictures those
        drawn for that size: the first pages' screenshots, to look at."""
        with testbench.Session(1024, 768, 24, name="pages-150") as s:
            for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
                s.run(["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144",
                       "/f"])
            wait_idle(s)  # a new wineserver reads the setting
            setup = s.start([SETUP], env=ENGLISH)
            pages = Pages(self, s, LANGUAGES[0][1], "en-150")
            welcome = pages.panel_of(pages.show("welcome"))
            pages.show("directory", lambda shot: pages.panel_of(shot) != welcome)
            pages.show("finish", lambda shot: pages.panel_of(shot) == welcome
                       and reg_values(s, UNINSTALL_KEY) is not None)
            self.assertEqual(setup.wait(120), 0)

    def test_an_update_offers_no_change_of_the_saver(self):
        with testbench.Session(800, 600, 24, name="pages-update") as s:
            self.assertEqual(run_setup(s, "/S", r"/D=C:\Nebulo"), 0)
            set_saver(s, r"C:\windows\system32\other.scr")
            unix_path(s, r"C:\Nebulo\nebulo.scr").write_bytes(b"damaged")
            setup = s.start([SETUP], env=ENGLISH)
            pages = Pages(self, s, LANGUAGES[0][1], "update")
            welcome = pages.panel_of(pages.show("welcome"))
            pages.show("directory", lambda shot: pages.panel_of(shot) != welcome)
            # The finish page comes once the files are in again.
            pages.show("finish", lambda shot: pages.panel_of(shot) == welcome
                       and unix_path(s, r"C:\Nebulo\nebulo.scr").stat().st_size > 7)
            self.assertEqual(setup.wait(120), 0)
            wait_idle(s)
            self.assertEqual(saver(s), r"C:\windows\system32\other.scr")
            self.assertEqual(reg_values(s, UNINSTALL_KEY)["InstallLocation"], r"C:\Nebulo",
                             "the directory page offered the installed folder")


if __name__ == "__main__":
    unittest.main()
