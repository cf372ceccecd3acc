#!/usr/bin/python3
"""Checks that the version is written in one place: `project(VERSION)` in
CMakeLists.txt. No other tracked file may spell it, but for the CHANGELOG,
whose first release heading must name it.

    check_version.py SOURCE_DIR VERSION
"""

import re
import subprocess
import sys
import unittest


class Version(unittest.TestCase):
    source = None
    version = None

    def test_only_cmake_and_changelog_spell_it(self):
        found = subprocess.run(["git", "-C", self.source, "grep", "-l", "-F", self.version],
                               capture_output=True, text=True)
        if found.returncode not in (0, 1):
            self.skipTest("not a git checkout: " + found.stderr.strip())
        spelled = set(found.stdout.split())
        self.assertIn("CMakeLists.txt", spelled)
        self.assertLessEqual(spelled, {"CMakeLists.txt", "CHANGELOG.md"})

    def test_changelog_heads_with_it(self):
        with open(f"{self.source}/CHANGELOG.md", encoding="utf-8") as changelog:
            headings = re.findall(r"^## \[([^\]]+)\]", changelog.read(), re.MULTILINE)
        self.assertTrue(headings, "the CHANGELOG has no release heading")
        self.assertEqual(headings[0], self.version)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    Version.version = sys.argv.pop(2)
    Version.source = sys.argv.pop(1)
    unittest.main(verbosity=2)
