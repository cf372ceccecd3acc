"""The signed setup program under Wine, as the setup program's own tests run
the built one (tests/setup, whose checks these are): it installs the signed
archive's files and an uninstall.exe whose signature holds, the installed
saver runs, and the signed uninstaller, whose CRC check comes first at its
start, removes it all again. CMake points setup_bench at the release."""

import unittest

import pefile

import testbench
from release_bench import verify
from setup_bench import (ENGLISH, SETUP, UNINSTALLER, UNINSTALL_KEY, outermost_missing,
                         reg_values, run_setup, saver, unix_path, windows_env)
from test_install import Installed, earlier_saver
from test_uninstall import nebulo_shortcuts, quiet_uninstall


class SignedSetupProgram(unittest.TestCase):
    def test_installs_a_signed_uninstaller_that_uninstalls(self):
        self.assertEqual(verify(SETUP)[0], 0, "the setup program is the signed release's")
        with testbench.Session(640, 480, 24, name="signed-setup") as s:
            folder = windows_env(s, "LOCALAPPDATA") + r"\Programs\Nebulo"
            made = outermost_missing(s, folder)
            earlier = earlier_saver(s)
            self.assertEqual(run_setup(s, "/S", "/SETSAVER", env=ENGLISH), 0)
            installed = Installed(self, s, ENGLISH, made, earlier)
            self.assertEqual(installed.folder, folder)
            installed.check_files()
            installed.check_entry()
            installed.check_uninstaller_version()
            self.assertEqual(saver(s), installed.check_shortcut())
            installed.check_saver_runs(saver(s))

            uninstaller = unix_path(s, installed.folder) / UNINSTALLER
            code, report = verify(uninstaller)
            self.assertEqual(code, 0, report)
            self.assertIn("Signature verification: ok", report)
            pe = pefile.PE(str(uninstaller))
            self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum(), "PE checksum")
            (s.artifacts / "uninstall-verify.txt").write_text(report)

            self.assertEqual(quiet_uninstall(self, s, ENGLISH), installed.folder)
            self.assertFalse(unix_path(s, installed.folder).exists(), "the folder is gone")
            self.assertIsNone(reg_values(s, UNINSTALL_KEY), "the entry is gone")
            self.assertEqual(nebulo_shortcuts(s), [])


if __name__ == "__main__":
    unittest.main()
