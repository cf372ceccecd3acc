"""The release that scripts/release makes: signatures that osslsigncode
verifies against the throwaway authority, checksums that `sha256sum -c`
accepts, manifests with the release's addresses and hashes that still follow
the schemas of tests/setup/test_release_files.py, the CHANGELOG's section as
release notes, the same bytes from a second release, and the build's very
files from an unsigned one. Wrong arguments and a certificate that cannot
sign end with a clear message and leave no OUTDIR."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from datetime import datetime, timezone
from pathlib import Path

import pefile
import yaml

from release_bench import (HOMEPAGE, PASSWORD, PKI, PROGRAMS, RELEASE, SIGNED_PROGRAMS, SOURCE,
                           SOURCE_DATE_EPOCH, URL, WORK, TimestampServer, files, release,
                           unpack, verify)
from setup_bench import VERSION, version_strings

SETUP_NAME = f"nebulo-{VERSION}-setup.exe"
ARCHIVE_NAME = f"nebulo-{VERSION}-win32.zip"
BUILT_SETUP = Path(os.environ["NEBULO_BUILT_SETUP"])
BUILT_ARCHIVE = Path(os.environ["NEBULO_BUILT_ARCHIVE"])
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x20


def signed_files():
    return {"setup program": RELEASE / SETUP_NAME,
            **{name: PROGRAMS / name for name in SIGNED_PROGRAMS}}


class SignedRelease(unittest.TestCase):
    def test_holds_the_files_of_a_release(self):
        self.assertEqual(sorted(files(RELEASE)), sorted([
            SETUP_NAME, ARCHIVE_NAME, "SHA256SUMS", "RELEASE-NOTES.md", "scoop/nebulo.json",
            "winget/Nebulo.ScreenSaver.yaml", "winget/Nebulo.ScreenSaver.locale.en-US.yaml",
            "winget/Nebulo.ScreenSaver.installer.yaml"]))

    def test_signatures_verify_against_the_authority(self):
        signing_time = datetime.fromtimestamp(int(SOURCE_DATE_EPOCH), timezone.utc)
        for name, path in signed_files().items():
            with self.subTest(name):
                code, report = verify(path)
                self.assertEqual(code, 0, report)
                self.assertIn("Signature verification: ok", report)
                self.assertIn("Subject: /CN=Nebulo Test Publisher/O=Nebulo", report)
                self.assertRegex(report, r"Message digest algorithm\s*: SHA256")
                self.assertIn("Text description: Nebulo Screen Saver", report)
                self.assertIn(f"URL description: {HOMEPAGE}/", report)
                self.assertIn("Signing time: " + signing_time.strftime("%b %e %H:%M:%S %Y"),
                              report)
                self.assertIn("Timestamp is not available", report)
                code, report = verify(path, "other-ca.pem")
                self.assertNotEqual(code, 0, "another authority's verdict: " + report)

    def test_signed_programs_keep_their_header_and_version_blocks(self):
        for name, path in signed_files().items():
            with self.subTest(name):
                pe = pefile.PE(str(path))
                self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum(),
                                 "the PE checksum of the signed file")
                if name != "setup program":
                    self.assertTrue(pe.FILE_HEADER.Characteristics
                                    & IMAGE_FILE_LARGE_ADDRESS_AWARE, "large-address-aware")
        tables = version_strings(RELEASE / SETUP_NAME)
        self.assertEqual(tables["0409"]["FileDescription"], "Nebulo Screen Saver Setup")
        self.assertEqual(tables["0407"]["ProductVersion"], VERSION)
        # The saver's header, imports and resources, as the build's are checked.
        subprocess.run([sys.executable, SOURCE / "tests" / "resources" / "check_executable.py",
                        PROGRAMS / "nebulo.scr", VERSION], check=True, timeout=120,
                       capture_output=True)

    def test_checksums_pass_sha256sum(self):
        result = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=RELEASE,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines(),
                         [f"{SETUP_NAME}: OK", f"{ARCHIVE_NAME}: OK"])

    def test_manifests_follow_the_schemas_and_name_this_release(self):
        # The build's manifest checks, pointed at the release (CMake sets
        # NEBULO_SETUP, NEBULO_ARCHIVE and NEBULO_MANIFESTS to its files).
        checks = ["follows_the_schema", "describes_the_setup_program", "names_the_archive"]
        result = subprocess.run(
            [sys.executable, "-m", "unittest", "-v", "test_release_files",
             *(w for check in checks for w in ("-k", check))],
            cwd=SOURCE / "tests" / "setup", capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"Ran 3 tests")
        installer = yaml.safe_load((RELEASE / "winget" / "Nebulo.ScreenSaver.installer.yaml")
                                   .read_text(encoding="utf-8"))
        self.assertEqual(installer["Installers"][0]["InstallerUrl"], f"{URL}/{SETUP_NAME}")
        scoop = json.loads((RELEASE / "scoop" / "nebulo.json").read_text(encoding="utf-8"))
        self.assertEqual((scoop["url"], scoop["homepage"]), (f"{URL}/{ARCHIVE_NAME}",
                                                             HOMEPAGE + "/"))

    def test_release_notes_are_the_changelog_section(self):
        notes = (RELEASE / "RELEASE-NOTES.md").read_text(encoding="utf-8")
        changelog = (SOURCE / "CHANGELOG.md").read_text(encoding="utf-8")
        self.assertTrue(notes.startswith(f"## [{VERSION}] - "), notes[:80])
        self.assertIn(notes.rstrip(), changelog)
        self.assertEqual(notes.count("\n## "), 0, "this version's section alone")

    def test_the_password_is_never_shown(self):
        output = (WORK / "release.out").read_text() + (WORK / "release.err").read_text()
        self.assertIn("the signatures expire with the certificate", output)
        self.assertNotIn(PASSWORD, output)
        self.assertNotIn("Release pass", output)


class OtherReleases(unittest.TestCase):
    """Releases from scratch beside the fixture's, each in a folder of its own."""

    def test_a_second_release_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory(dir=WORK) as tmp:
            result = release(Path(tmp) / "again")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(files(Path(tmp) / "again"), files(RELEASE))

    def test_timestamped_signatures_outlive_the_certificate(self):
        end = subprocess.run(["openssl", "x509", "-noout", "-enddate", "-dateopt", "iso_8601",
                              "-in", str(PKI / "signer.pem")], capture_output=True, text=True,
                             check=True).stdout.split("=", 1)[1].strip()
        after_the_end = int(datetime.fromisoformat(end.replace("Z", "+00:00")).timestamp()) + 86400
        with tempfile.TemporaryDirectory(dir=WORK) as tmp, TimestampServer(PKI) as server:
            out = Path(tmp) / "timestamped"
            result = release(out, "--timestamp", server)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(f"timestamped by {server}", result.stdout)
            unpack(out / ARCHIVE_NAME, Path(tmp) / "programs")
            for path in [out / SETUP_NAME, *(Path(tmp) / "programs" / n for n in SIGNED_PROGRAMS)]:
                with self.subTest(path.name):
                    code, report = verify(path, at=after_the_end)
                    self.assertEqual(code, 0, report)
                    self.assertIn("Timestamp Server Signature verification: ok", report)
        # Without a timestamp, as the fixture's release, they end with it.
        code, report = verify(RELEASE / SETUP_NAME, at=after_the_end)
        self.assertNotEqual(code, 0, report)

    def test_an_unsigned_release_is_the_build_s_files(self):
        with tempfile.TemporaryDirectory(dir=WORK) as tmp:
            out = Path(tmp) / "unsigned"
            result = release(out, sign=False)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("not signed", result.stdout)
            self.assertEqual((out / SETUP_NAME).read_bytes(), BUILT_SETUP.read_bytes())
            self.assertEqual((out / ARCHIVE_NAME).read_bytes(), BUILT_ARCHIVE.read_bytes())
            self.assertNotEqual(verify(out / SETUP_NAME)[0], 0, "no signature")
            manifests = Path(tmp) / "manifests"
            subprocess.run([sys.executable, SOURCE / "packaging" / "make_manifests.py", "--url",
                            URL, "--homepage", HOMEPAGE + "/", VERSION, BUILT_SETUP,
                            BUILT_ARCHIVE, manifests], check=True, timeout=60)
            self.assertEqual(files(manifests), {k: v for k, v in files(out).items()
                                                if k.startswith(("winget/", "scoop/"))})


def dirty_clone(folder):
    """A clone of this checkout's commit with a change not committed."""
    subprocess.run(["git", "clone", "-q", "--no-hardlinks", str(SOURCE), str(folder)],
                   check=True, timeout=120, capture_output=True)
    (folder / "CHANGELOG.md").write_text("changed\n")
    return folder


def arguments(url=URL, certificate="signer.p12", password="password.txt", extra=()):
    words = ["--url", url] if url else []
    return words + ["--sign", str(PKI / certificate), "--password-file", str(PKI / password),
                    *extra]


# name, arguments, words of the message. Each fails before the build but the
# last, whose timestamp server is not there.
FAILURES = [
    ("a wrong password", arguments(password="wrong-password.txt"),
     "cannot open the certificate"),
    ("a missing certificate", arguments(certificate="missing.p12"),
     "cannot read the certificate"),
    ("a missing password file", arguments(password="missing.txt"),
     "cannot read the password file"),
    ("a certificate without its key", arguments(certificate="signer-without-key.p12"),
     "cannot sign: it needs a certificate and its private key"),
    ("no PKCS#12 file", arguments(certificate="signer.pem"), "cannot open the certificate"),
    ("a missing --url", arguments(url=None), "--url BASE_URL is required"),
    ("an address that is not https", arguments(url="http://example.org/x"),
     "is not an https:// address"),
    ("--sign without --password-file", ["--url", URL, "--sign", str(PKI / "signer.p12")],
     "--sign and --password-file go together"),
    ("a timestamp server that does not answer",
     arguments(extra=["--timestamp", "http://127.0.0.1:9/"]), "RFC 3161 timestamping failed"),
]


class Failures(unittest.TestCase):
    def check_failed(self, result, parent, out, words):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(words, result.stderr)
        self.assertFalse(out.exists(), "no OUTDIR")
        self.assertEqual(list(parent.iterdir()), [], "nothing left beside it")
        self.assertNotIn(PASSWORD, result.stdout + result.stderr)

    def test_each_fails_clearly_and_leaves_no_outdir(self):
        for name, args, words in FAILURES:
            with self.subTest(name), tempfile.TemporaryDirectory(dir=WORK) as tmp:
                parent = Path(tmp) / "releases"
                parent.mkdir()
                out = parent / "out"
                result = subprocess.run(
                    [sys.executable, str(SOURCE / "scripts" / "release"), "--allow-dirty", *args,
                     str(out)], capture_output=True, text=True, timeout=1500,
                    env=dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH))
                self.check_failed(result, parent, out, words)

    def test_a_dirty_tree_fails_and_an_existing_outdir_stays(self):
        if subprocess.run(["git", "-C", str(SOURCE), "rev-parse"], capture_output=True).returncode:
            self.skipTest("not a git checkout")
        with tempfile.TemporaryDirectory(dir=WORK) as tmp:
            clone = dirty_clone(Path(tmp) / "clone")
            parent = Path(tmp) / "releases"
            parent.mkdir()
            words = [sys.executable, str(clone / "scripts" / "release"), "--url", URL]
            result = subprocess.run([*words, str(parent / "out")], capture_output=True,
                                    text=True, timeout=300)
            self.check_failed(result, parent, parent / "out", "has uncommitted changes")
            self.assertIn("CHANGELOG.md", result.stderr)

            # Let through, the changed CHANGELOG has no section for the version.
            (clone / ".deps").symlink_to(SOURCE / ".deps")
            result = subprocess.run([*words, "--allow-dirty", str(parent / "out")],
                                    capture_output=True, text=True, timeout=300)
            self.check_failed(result, parent, parent / "out",
                              f"CHANGELOG.md has no section ## [{VERSION}]")

            existing = parent / "existing"
            existing.mkdir()
            (existing / "kept.txt").write_text("mine\n")
            result = subprocess.run([*words, "--allow-dirty", str(existing)],
                                    capture_output=True, text=True, timeout=300)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("exists already", result.stderr)
            self.assertEqual(files(existing), {"kept.txt": b"mine\n"})
            self.assertEqual(sorted(p.name for p in parent.iterdir()), ["existing"])


if __name__ == "__main__":
    unittest.main()
