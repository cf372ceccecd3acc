"""The setup program and its uninstaller when a file cannot be written or
removed: the saver held open without sharing (what a running saver or the
screen-saver settings' preview does on Windows) or made immutable. A failed
run says so (exit code 2, or Retry and Cancel for a user), and leaves every
file and every registry value as it was: the earlier installation keeps
working and stays uninstallable. Each case is a real run in a fresh prefix."""

import contextlib
import hashlib
import re
import subprocess
import unittest

import testbench
from setup_bench import (DESKTOP_KEY, ENGLISH, EXIT, SETUP, UNINSTALL_KEY, UNINSTALLER,
                         german_locale, reg_values, run_setup, saver, start_menu, unix_path)
from test_install import Installed
from test_pages import LANGUAGES, Pages

FOLDER = r"C:\Nebulo"
MOVED = r"C:\Nebulo Neu"
HOLDER = "hold_file"
# What the entry records of the user's earlier screen saver after a move of
# an installation that chose Nebulo where no saver was chosen: the earlier
# installation's uninstaller has restored "(None)", turned off.
MOVED_EARLIER = {"NebuloEarlierSaver": "", "NebuloEarlierSaverActive": "0"}
COPY = "Un.exe"  # the name of the uninstaller's copy of itself in %TEMP%
# language: the titles of the setup program and of the uninstaller
TITLES = {language: (setup, uninstall) for language, setup, uninstall in LANGUAGES}


@contextlib.contextmanager
def blocked(test, session, path, how):
    """The file at a Windows path made unwritable and undeletable for the block."""
    if how == "held":
        holder = session.start([testbench.paths.program(HOLDER), path], stdout=subprocess.PIPE)
        test.assertEqual(holder.stdout.readline().strip(), b"held")
        try:
            yield lambda: release(test, session, holder)
        finally:
            if holder.poll() is None:
                release(test, session, holder)
    else:
        unix = unix_path(session, path)
        subprocess.run(["chattr", "+i", unix], check=True)
        try:
            yield lambda: subprocess.run(["chattr", "-i", unix], check=True)
        finally:
            subprocess.run(["chattr", "-i", unix], check=True)


def release(test, session, holder):
    test.assertEqual(wait(session, [testbench.paths.program(HOLDER), "/release"]), 0)
    test.assertEqual(holder.wait(60), 0)
    holder.stdout.close()


def wait(session, args, env=None, timeout=180):
    """Runs a program to its end; returns its exit code. The holder keeps the
    prefix busy, so neither wine's captured output nor `wineserver -w` could
    tell the end."""
    return session.start(args, env=env).wait(timeout)


def wait_for_copy(test, session):
    """Waits for the uninstaller's copy in the temporary folder to end."""
    test.assertEqual(wait(session, [testbench.paths.program(HOLDER), "/wait-gone", COPY]), 0)


def state(session, *folders):
    """Everything a run may change: the uninstall entry, the screen saver,
    the Start-menu entries and every byte of these folders' files (by their
    SHA-256, which keeps a failure's message short)."""
    files = {}
    for folder in folders:
        path = unix_path(session, folder)
        files[folder] = ({p.name: hashlib.sha256(p.read_bytes()).hexdigest()
                          for p in path.iterdir()} if path.exists() else None)
    return (reg_values(session, UNINSTALL_KEY), reg_values(session, DESKTOP_KEY),
            sorted(p.name for p in start_menu(session).glob("*.lnk")), files)


def older_release(session):
    """Makes the installation in FOLDER look like one of an earlier release,
    so that an update that changed anything would show."""
    session.run(["reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/t", "REG_SZ", "/d",
                 "1.0.0.1", "/f"])
    session.run(["reg", "add", UNINSTALL_KEY, "/v", "EstimatedSize", "/t", "REG_DWORD", "/d",
                 "1", "/f"])
    unix_path(session, FOLDER + r"\nebulo.scr").write_bytes(b"the saver of an earlier release")


def message_box(session, title, shot=None):
    """Waits for a message box of the setup program or uninstaller (a dialog
    of its title; the wizard's own title has a blank after it) to be drawn,
    and keeps its picture as `shot`. Xvfb's root window shows a box of
    Wine's as black, so it is taken from its own X window."""
    # Looked for on the X side: listing Windows' windows while a program
    # starts can wait on it for good.
    session.wait_x_window(name=f"^{re.escape(title)}$", timeout=90)
    previous = [None]

    def drawn():
        # The box's X window is the one of exactly that name (the wizard's
        # has a blank after it); painted once its middle is no longer black.
        ids = session.xdotool("search", "--onlyvisible", "--name",
                              f"^{re.escape(title)}$").stdout.split()
        if len(ids) != 1:
            return None
        dump = subprocess.run(["xwd", "-id", ids[0], "-silent", "-display",
                               session.display.name], capture_output=True, timeout=30).stdout
        image = testbench.Image.from_xwd(dump)
        still, previous[0] = image == previous[0], image
        middle = image.pixel(image.width // 2, image.height // 2)
        return image if still and middle != (0, 0, 0) else None

    image = testbench.wait_until("the message box drawn", drawn, 60, 0.2)
    if shot:
        image.save_png(session.artifacts / shot)


# name, blocker, how the run goes (silent, or interactive: Cancel or Retry
# once the blocker is gone), what runs, the user's language. What runs:
# "first" (a first installation into FOLDER, there already and empty, which
# is what is blocked), "update" (the setup program over the installation in
# FOLDER), "move" (an update into MOVED), "uninstall" (by the entry's quiet
# command), "uninstall in place" (_?=, its exit code the real one)
CASES = [
    ("silent first install, folder immutable", "immutable", "silent", "first", "en"),
    ("interactive first install, folder immutable: Cancel", "immutable", "cancel", "first",
     "en"),
    ("silent update, saver held", "held", "silent", "update", "en"),
    ("silent update, saver immutable", "immutable", "silent", "update", "en"),
    ("silent update into another folder, old saver held", "held", "silent", "move", "en"),
    ("silent update into another folder, old uninstaller immutable", "immutable", "silent",
     "move", "en"),
    ("interactive update, saver held: Cancel", "held", "cancel", "update", "en"),
    ("interactive update, German, saver held: Cancel", "held", "cancel", "update", "de"),
    ("interactive update, saver held: Retry once it is free", "held", "retry", "update", "en"),
    ("silent uninstall, saver held", "held", "silent", "uninstall", "en"),
    ("silent uninstall in place, saver held", "held", "silent", "uninstall in place", "en"),
    ("silent uninstall in place, saver immutable", "immutable", "silent", "uninstall in place",
     "en"),
    ("interactive uninstall, saver held: Cancel", "held", "cancel", "uninstall", "en"),
    ("interactive uninstall, German, saver held: Cancel", "held", "cancel", "uninstall", "de"),
]


class Failures(unittest.TestCase):
    def test_cases(self):
        for name, how, mode, what, language in CASES:
            with self.subTest(name), testbench.Session(800, 600, 24, name="failures") as s:
                if what == "first":
                    unix_path(s, FOLDER).mkdir()
                    blocker = FOLDER
                else:
                    self.assertEqual(run_setup(s, "/S", "/SETSAVER", "/D=" + FOLDER), 0)
                    older_release(s)
                    blocked_file = UNINSTALLER if "uninstaller" in name else "nebulo.scr"
                    blocker = FOLDER + "\\" + blocked_file
                before = state(s, FOLDER, MOVED)
                shots = f"{re.sub(r'[^a-z]+', '-', name.lower())}"
                with blocked(self, s, blocker, how) as unblock:
                    code = self.run_case(s, mode, what, unblock, shots, language)
                if mode == "retry":
                    self.assertEqual(code, 0)
                    earlier = {k: v for k, v in before[0].items()
                               if k.startswith("NebuloEarlier")}
                    installed = Installed(self, s, "en", FOLDER, earlier)
                    installed.check_files()
                    installed.check_entry()
                    continue
                # A held file is in use; an immutable one is another failure.
                expected = EXIT["in use"] if how == "held" else EXIT["failed"]
                self.assertEqual(code, 0 if what == "uninstall" else expected)
                if blocker.endswith(UNINSTALLER):
                    self.check_moved_all_but_the_old_uninstaller(s)
                    continue
                self.assertEqual(state(s, FOLDER, MOVED), before)

    def check_moved_all_but_the_old_uninstaller(self, s):
        """The earlier installation removed itself but for its uninstaller
        (run in place, it cannot remove its own file), which the setup
        program could not remove: the new one stays, recorded, and Nebulo
        stays the screen saver, from the new folder."""
        installed = Installed(self, s, "en", MOVED, MOVED_EARLIER)
        installed.check_files()
        installed.check_entry()
        self.assertEqual(sorted(p.name for p in unix_path(s, FOLDER).iterdir()), [UNINSTALLER])
        installed.check_saver_path(saver(s))

    def run_case(self, s, mode, what, unblock, shots, language):
        env = german_locale() if language == "de" else ENGLISH
        setup_title, uninstall_title = TITLES[language]
        if what == "uninstall" and mode == "silent":
            # The launcher returns 0 at once, whatever its copy does.
            code = wait(s, [FOLDER + "\\" + UNINSTALLER, "/S"])
            wait_for_copy(self, s)
            return code
        if what == "uninstall in place":
            return wait(s, [FOLDER + "\\" + UNINSTALLER, "/S", "_?=" + FOLDER])
        if mode == "silent":
            folder = MOVED if what == "move" else FOLDER
            return wait(s, [SETUP, "/S", *("/D=" + folder).split(" ")], env=env)
        if what == "uninstall":
            title = uninstall_title
            launcher = wait(s, [FOLDER + "\\" + UNINSTALLER], env=env)
            pages = Pages(self, s, title, shots)
            pages.show("confirm")
        else:
            title = setup_title
            setup = s.start([SETUP, "/D=" + FOLDER], env=env)
            pages = Pages(self, s, title, shots)
            pages.show("welcome")
            pages.show("directory")
        message_box(s, title, f"{shots}-message.png")
        if mode == "retry":
            unblock()
            s.key("Return")  # Retry, the default button
        else:
            s.key("Escape")  # Cancel
            if what == "uninstall":
                message_box(s, title, f"{shots}-not-removed.png")  # the entry stays
                s.key("Return")
            pages.show("failed")
        if what == "uninstall":
            wait_for_copy(self, s)
            return launcher
        if mode == "retry":
            pages.show("finish")
        return setup.wait(120)



class SecondRun(unittest.TestCase):
    def test_one_setup_program_or_uninstaller_at_a_time(self):
        with testbench.Session(800, 600, 24, name="second-run") as s:
            self.assertEqual(run_setup(s, "/S", "/D=" + FOLDER), 0)
            older_release(s)
            before = state(s, FOLDER)
            title = TITLES["en"][0]
            first = s.start([SETUP], env=ENGLISH)
            pages = Pages(self, s, title, "second-run")
            welcome = pages.panel_of(pages.show("welcome"))
            # While the first waits on its directory page:
            for args in ([SETUP, "/S"], [FOLDER + "\\" + UNINSTALLER, "/S", "_?=" + FOLDER]):
                with self.subTest(args[0]):
                    self.assertEqual(wait(s, args, env=ENGLISH), EXIT["running"])
                    self.assertEqual(state(s, FOLDER), before)
            second = s.start([SETUP], env=ENGLISH)
            message_box(s, title, "second-run-message.png")
            s.key("Return")
            self.assertEqual(second.wait(60), EXIT["running"])
            # The first goes on as if nothing had happened.
            pages.show("directory", lambda shot: pages.panel_of(shot) != welcome)
            pages.show("finish", lambda shot: pages.panel_of(shot) == welcome
                       and reg_values(s, UNINSTALL_KEY)["DisplayVersion"] != "1.0.0.1")
            self.assertEqual(first.wait(120), 0)
            Installed(self, s, "en", FOLDER).check_files()


if __name__ == "__main__":
    unittest.main()
