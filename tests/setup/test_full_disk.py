"""The setup program on a drive that is too small: a tmpfs mounted and
mapped as a Wine drive stands in for a full disk (its size for the space
the drive has, its number of inodes for a drive that fills while the files
are written). Nothing is written before the space is checked, every file is
written beside its target and renamed into place, and a run that fails
leaves the drive, the entry and the screen saver exactly as they were: no
fragment that would count as "not Nebulo's" the next time. Each case is a
real run in a fresh prefix; the drive is mounted under the session's own
folder and unmounted in every outcome. Mounting needs root (CI runs so);
elsewhere the cases are skipped."""

import contextlib
import hashlib
import os
import re
import subprocess
import tempfile
import unittest

import testbench
from setup_bench import ENGLISH, EXIT, SETUP, UNINSTALL_KEY, german_locale, reg_values, run_setup
from test_failures import TITLES, message_box, state, wait
from test_install import Installed
from test_pages import Pages

LETTER = "n"
FOLDER = r"N:\Nebulo"
FILLER = "filler.bin"  # the user's own file that fills the drive


def mount_refused():
    """Why a tmpfs cannot be mounted here, or None."""
    if os.geteuid() != 0:
        return "mounting a tmpfs as a small drive needs root"
    with tempfile.TemporaryDirectory() as folder:
        tried = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "nebulo-probe", folder],
                               capture_output=True, text=True, timeout=30)
        if tried.returncode != 0:
            return f"mounting a tmpfs is not allowed here: {tried.stderr.strip()}"
        subprocess.run(["umount", folder], check=True, timeout=30)
    return None


@contextlib.contextmanager
def small_drive(session, kib, inodes=None):
    """A tmpfs of `kib` KiB (and at most `inodes` files and folders, the
    drive's root among them) as drive N: of the session; yields its mount
    point and a function that remounts it with other limits."""
    mount = session.artifacts / f"drive-{LETTER}"
    mount.mkdir(exist_ok=True)

    def options(kib, inodes, read_only=False):
        return (f"size={kib}k" + (f",nr_inodes={inodes}" if inodes else "")
                + (",ro" if read_only else ""))

    subprocess.run(["mount", "-t", "tmpfs", "-o", options(kib, inodes), "nebulo-test",
                    str(mount)], check=True, timeout=30)
    try:
        (session.prefix.path / "dosdevices" / f"{LETTER}:").symlink_to(mount)
        yield mount, lambda kib, inodes=None, read_only=False: subprocess.run(
            ["mount", "-o", "remount," + options(kib, inodes, read_only), str(mount)],
            check=True, timeout=30)
    finally:
        # Every program of the prefix ends first: none may hold the drive.
        subprocess.run(["wineserver", "-k"], env=session.env, timeout=60)
        subprocess.run(["wineserver", "-w"], env=session.env, timeout=60)
        if subprocess.run(["umount", str(mount)], timeout=30).returncode != 0:
            subprocess.run(["umount", "-l", str(mount)], check=True, timeout=30)
        mount.rmdir()  # the next session of this test takes the same name


def drive_files(mount):
    """Every file and folder on the drive, a file by its SHA-256."""
    return {str(p.relative_to(mount)): (hashlib.sha256(p.read_bytes()).hexdigest()
                                        if p.is_file() else "folder")
            for p in sorted(mount.rglob("*"))}


def fill(mount, leave_kib):
    """The user's own file, so large that `leave_kib` KiB stay free."""
    stat = os.statvfs(mount)
    free = stat.f_bavail * stat.f_frsize
    (mount / FILLER).write_bytes(b"\xa5" * (free - leave_kib * 1024))


def older_release(session, mount):
    """The installation on the drive made to look like an earlier release's,
    its saver smaller, so that an update that changed anything would show."""
    session.run(["reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/t", "REG_SZ", "/d",
                 "1.0.0.1", "/f"])
    (mount / "Nebulo" / "nebulo.scr").write_bytes(b"the smaller saver of an earlier release")


# name, drive (KiB, inodes), what runs before (switches) or None, how the
# run goes, the language. How: "silent"; "cancel" or "retry" at the box that
# says the drive is full (interactive); "not offered": the directory page
# offers no Install; "filled": the drive fills after the directory page;
# "read-only": silent, onto the drive mounted read-only.
CASES = [
    ("silent first install into a 400 KiB drive, then with room made", (400, None), None,
     "silent", "en"),
    ("silent update with 300 KiB free over an earlier release, then with room made",
     (4096, None), ["/S", "/SETSAVER"], "silent", "en"),
    ("silent first install, the drive fills while the files are written", (4096, 5), None,
     "silent", "en"),
    ("interactive first install, German, the drive fills while writing: Cancel", (4096, 5),
     None, "cancel", "de"),
    ("interactive first install, the drive fills while writing: Retry with room", (4096, 5),
     None, "retry", "en"),
    ("interactive first install into a 400 KiB drive: Install is not offered", (400, None), None,
     "not offered", "en"),
    ("interactive update, the drive filled after the directory page: Retry with room",
     (4096, None), ["/S"], "filled", "en"),
    ("interactive update, German, the drive filled after the directory page: Cancel",
     (4096, None), ["/S"], "filled cancel", "de"),
    ("silent first install onto a read-only drive", (4096, None), None, "read-only", "en"),
]


class FullDisk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.refused = mount_refused()

    def setUp(self):
        if self.refused:
            self.skipTest(self.refused)

    def test_cases(self):
        for name, (kib, inodes), earlier, how, language in CASES:
            with self.subTest(name), testbench.Session(800, 600, 24, name="full-disk") as s, \
                    small_drive(s, 4096 if earlier else kib) as (mount, remount):
                if earlier:
                    self.assertEqual(run_setup(s, *earlier, "/D=" + FOLDER), 0)
                    older_release(s, mount)
                    if how == "silent":
                        fill(mount, 300)
                remount(kib, inodes and inodes + len(list(mount.rglob("*"))), how == "read-only")
                before = (state(s), drive_files(mount))
                shots = re.sub(r"[^a-z]+", "-", name.lower())[:60]
                code = self.run_case(s, mount, remount, how, language, shots, bool(earlier))
                if how == "retry" or how == "filled":
                    self.assertEqual(code, EXIT["done"])
                    self.check_installed(s, mount, earlier, silent=False)
                    continue
                self.assertEqual(code, {"not offered": EXIT["cancelled"],
                                        "read-only": EXIT["failed"]}.get(how, EXIT["no space"]))
                self.assertEqual((state(s), drive_files(mount)), before)
                if how == "read-only":
                    continue
                if how == "silent":
                    # The same command once there is room: nothing left over
                    # stands in its way.
                    (mount / FILLER).unlink(missing_ok=True)
                    remount(8192, 10000)
                    self.assertEqual(run_setup(s, "/S", "/D=" + FOLDER), EXIT["done"])
                    self.check_installed(s, mount, earlier)

    def check_installed(self, s, mount, earlier, silent=True):
        entry = reg_values(s, UNINSTALL_KEY)
        recorded = {k: v for k, v in entry.items() if k.startswith("NebuloEarlier")}
        installed = Installed(self, s, "en", FOLDER, recorded)
        installed.check_files()
        installed.check_entry()
        if silent and not earlier:
            self.assertEqual(recorded, {}, "no saver chosen, none recorded")

    def run_case(self, s, mount, remount, how, language, shots, update):
        env = german_locale() if language == "de" else ENGLISH
        if how in ("silent", "read-only"):
            return wait(s, [SETUP, "/S", "/D=" + FOLDER], env=env)
        title = TITLES[language][0]
        setup = s.start([SETUP, "/D=" + FOLDER], env=env)
        pages = Pages(self, s, title, shots)
        welcome = pages.panel_of(pages.show("welcome"))
        if how == "not offered":
            # Enter on a disabled Install does nothing; leaving is the user's cancel.
            pages.show("directory", lambda shot: pages.panel_of(shot) != welcome)
            s.key("Escape")
            message_box(s, title, f"{shots}-quit.png")  # "Are you sure you want to quit?"
            s.key("Return")
            return setup.wait(60)
        filled = how.startswith("filled")
        pages.show("directory", lambda shot: pages.panel_of(shot) != welcome,
                   before_enter=(lambda: fill(mount, 100)) if filled else None)
        message_box(s, title, f"{shots}-message.png")
        if how in ("retry", "filled"):
            (mount / FILLER).unlink(missing_ok=True)
            remount(8192, 10000)
            s.key("Return")  # Retry, the default button
            pages.show("finish", lambda shot: pages.panel_of(shot) == welcome)
        else:
            s.key("Escape")  # Cancel
            pages.show("failed")
            if filled:
                code = setup.wait(120)
                (mount / FILLER).unlink()  # the user's own, for the comparison
                return code
        return setup.wait(120)


if __name__ == "__main__":
    unittest.main()
