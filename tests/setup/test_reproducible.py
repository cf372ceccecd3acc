"""The setup program is the same bytes on every build of the same sources:
two builds in other folders, from copies of the archive, the icon and the
pictures with other file times, give the build's very file."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("NEBULO_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("NEBULO_WIN32_BUILD", SOURCE / "build" / "win32"))
# CMake passes these in; by hand, the build's own files are found by name.
SETUP = Path(os.environ.get("NEBULO_SETUP") or min(BUILD.glob("nebulo-*-setup.exe")))
VERSION = os.environ.get("NEBULO_VERSION") or SETUP.name.split("-")[1]
ARCHIVE = Path(os.environ.get("NEBULO_ARCHIVE") or BUILD / f"nebulo-{VERSION}-win32.zip")
ICON = Path(os.environ.get("NEBULO_ICON", BUILD / "resources" / "nebulo-setup.ico"))
PICTURES = Path(os.environ.get("NEBULO_SETUP_PICTURES", BUILD / "resources" / "setup-pictures"))
MAKENSIS = os.environ.get("NEBULO_MAKENSIS", "makensis")


def build(folder, mtime):
    folder.mkdir(parents=True)
    archive, icon, pictures = folder / ARCHIVE.name, folder / ICON.name, folder / "pictures"
    shutil.copyfile(ARCHIVE, archive)
    shutil.copyfile(ICON, icon)
    shutil.copytree(PICTURES, pictures)
    for path in (archive, icon, *pictures.iterdir()):
        os.utime(path, (mtime, mtime))
    output = folder / "out" / SETUP.name
    output.parent.mkdir()
    subprocess.run([sys.executable, SOURCE / "packaging" / "make_setup.py", "--makensis",
                    MAKENSIS, VERSION, archive, icon, pictures, output], check=True,
                   timeout=300)
    return output.read_bytes()


class Reproducible(unittest.TestCase):
    def test_two_builds_give_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            first = build(Path(tmp) / "a", 315532800)  # 1980
            second = build(Path(tmp) / "another" / "deeper" / "b", 1893456000)  # 2030
        self.assertEqual(first, second)
        self.assertEqual(first, SETUP.read_bytes(), "the build's own setup program")


if __name__ == "__main__":
    unittest.main()
