#!/usr/bin/python3
"""Checks the release archive: the files a user gets, and that the saver in
it is the one that was built.

    check_archive.py ARCHIVE.zip PATH/TO/nebulo.scr PATH/TO/nebulo-blur.exe
"""

import sys
import unittest
import zipfile

NAMES = ["nebulo.scr", "nebulo-blur.exe", "LIESMICH.txt", "README.txt", "LICENSE.txt"]


class Archive(unittest.TestCase):
    archive = None
    executable = None
    tool = None

    def test_holds_the_release_files(self):
        with zipfile.ZipFile(self.archive) as z:
            self.assertEqual(z.namelist(), NAMES)
            self.assertIsNone(z.testzip())
            for name, path in (("nebulo.scr", self.executable), ("nebulo-blur.exe", self.tool)):
                with open(path, "rb") as f:
                    self.assertEqual(z.read(name), f.read(), name)
            for name in NAMES[2:]:
                with self.subTest(name=name):
                    text = z.read(name)
                    self.assertIn(b"\r\n", text, "Windows line endings")
                    self.assertNotIn(b"\n", text.replace(b"\r\n", b""))

    def test_read_mes_explain_installation(self):
        with zipfile.ZipFile(self.archive) as z:
            for name, words in (
                ("LIESMICH.txt", "Installieren SysWOW64 System32"),
                ("README.txt", "Install SysWOW64 System32"),
            ):
                text = z.read(name).decode("utf-8-sig")
                for word in words.split():
                    with self.subTest(name=name, word=word):
                        self.assertIn(word, text)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip())
    Archive.tool = sys.argv.pop(3)
    Archive.executable = sys.argv.pop(2)
    Archive.archive = sys.argv.pop(1)
    unittest.main(verbosity=2)
