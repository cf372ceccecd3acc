"""What a packager takes from the build besides the setup program's run:
its version block and icon, and the package managers' manifests, checked
against the rules of winget's manifest schema 1.6.0 and Scoop's schema.

The rules below are those of winget-cli's schemas/JSON/manifests/v1.6.0/
(manifest.version.1.6.0.json, manifest.defaultLocale.1.6.0.json,
manifest.installer.1.6.0.json) and of Scoop's schema.json, written out here
for the fields the manifests use: the tests run without a network."""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import yaml

from setup_bench import ARCHIVE, EXIT, SETUP, UNINSTALL_KEY, VERSION, version_strings

SOURCE = Path(__file__).resolve().parents[2]
MANIFESTS = Path(os.environ.get("NEBULO_MANIFESTS") or SETUP.parent / "manifests")

_NAME_PART = r'[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}'
_VERSION_PART = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
# field: (pattern or None, minLength, maxLength), as the 1.6.0 schemas give them
STRING = {
    "PackageIdentifier": (rf"^{_NAME_PART}(\.{_NAME_PART}){{1,7}}$", 0, 128),
    "PackageVersion": (r'^[^\\/:\*\?"<>\|\x01-\x1f]+$', 0, 128),
    "DefaultLocale": (r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$", 0,
                      20),
    "ManifestVersion": (rf"^{_VERSION_PART}(\.{_VERSION_PART}){{2}}$", 0, None),
    "Publisher": (None, 2, 256),
    "PackageName": (None, 2, 256),
    "License": (None, 3, 512),
    "ShortDescription": (None, 3, 256),
    "Moniker": (None, 1, 40),
    "Tags": (None, 1, 40),
    "ProductCode": (None, 1, 255),
    "InstallerUrl": (r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$", 0, 2048),
    "InstallerSha256": (r"^[A-Fa-f0-9]{64}$", 0, None),
    "DisplayName": (None, 1, 256),
    "DisplayVersion": (None, 1, 128),
}
STRING["PackageLocale"] = STRING["DefaultLocale"]
ENUM = {
    "InstallerType": {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn",
                      "pwa", "portable"},
    "Scope": {"user", "machine"},
    "Architecture": {"x86", "x64", "arm", "arm64", "neutral"},
    "InstallModes": {"interactive", "silent", "silentWithProgress"},
    "UpgradeBehavior": {"install", "uninstallPrevious", "deny"},
    "ReturnResponse": {"packageInUse", "packageInUseByApplication", "installInProgress",
                       "fileInUse", "missingDependency", "diskFull", "insufficientMemory",
                       "invalidParameter", "noNetwork", "contactSupport",
                       "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated",
                       "cancelledByUser", "alreadyInstalled", "downgrade", "blockedByPolicy",
                       "systemNotSupported", "custom"},
}
# manifest type: its required fields
REQUIRED = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"},
}
INSTALLER_REQUIRED = {"Architecture", "InstallerUrl", "InstallerSha256"}
# ExpectedReturnCodes: each item's required fields, and at most 128 items
RETURN_CODE_REQUIRED = {"InstallerReturnCode", "ReturnResponse"}

# What winget says for each of the setup program's exit codes (EXIT).
RESPONSES = {"cancelled": "cancelledByUser", "failed": "contactSupport",
             "in use": "packageInUse", "running": "installInProgress",
             "no space": "diskFull", "invalid": "invalidParameter", "not ours": "custom"}

# Scoop: the keys the manifest may have (additionalProperties is false), and
# the patterns of those that have one.
SCOOP_KEYS = {"version", "description", "homepage", "license", "url", "hash", "notes", "##",
              "bin", "shortcuts", "architecture", "checkver", "autoupdate", "extract_dir",
              "persist", "depends", "suggest", "pre_install", "post_install", "installer",
              "uninstaller", "env_add_path", "env_set"}
SCOOP_VERSION = r"^[\w\-.+_]+$"
SCOOP_HASH = (r"^([a-fA-F0-9]{64}|(sha1|sha256|sha512|md5):([a-fA-F0-9]{32}|[a-fA-F0-9]{40}|"
              r"[a-fA-F0-9]{64}|[a-fA-F0-9]{128}))$")


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


class WingetRules:
    """Every value of a manifest against the schema's rules, recursively."""

    def __init__(self, test):
        self.t = test

    def check(self, key, value):
        if isinstance(value, list):
            self.t.assertEqual(len(value), len({json.dumps(v, sort_keys=True) for v in value}),
                               f"{key}: unique items")
            for item in value:
                self.check(key, item)
        elif isinstance(value, dict):
            for k, v in value.items():
                self.check(k, v)
        elif key in ENUM:
            self.t.assertIn(value, ENUM[key], key)
        elif key in STRING:
            pattern, low, high = STRING[key]
            self.t.assertIsInstance(value, str, key)
            self.t.assertGreaterEqual(len(value), low, key)
            if high:
                self.t.assertLessEqual(len(value), high, key)
            if pattern:
                self.t.assertRegex(value, pattern, key)
        elif key == "InstallerReturnCode":
            # int32, not 0 (success already)
            self.t.assertIsInstance(value, int)
            self.t.assertNotEqual(value, 0, "0 is success already")
            self.t.assertTrue(-2**31 <= value < 2**31, value)


class Manifests(unittest.TestCase):
    def load(self):
        folder = MANIFESTS / "winget"
        manifests = {}
        for path in sorted(folder.glob("*.yaml")):
            text = path.read_text(encoding="utf-8")
            manifest = yaml.safe_load(text)
            kind = manifest["ManifestType"]
            self.assertIn(f"winget-manifest.{kind}.1.6.0.schema.json", text.splitlines()[0])
            manifests[kind] = manifest
        self.assertEqual(sorted(manifests), sorted(REQUIRED))
        return manifests

    def test_winget_manifest_follows_the_schema(self):
        rules = WingetRules(self)
        for kind, manifest in self.load().items():
            with self.subTest(kind):
                self.assertTrue(REQUIRED[kind] <= set(manifest), REQUIRED[kind] - set(manifest))
                self.assertEqual(manifest["ManifestVersion"], "1.6.0")
                self.assertEqual(manifest["PackageVersion"], VERSION)
                for key, value in manifest.items():
                    rules.check(key, value)
                for installer in manifest.get("Installers", []):
                    self.assertTrue(INSTALLER_REQUIRED <= set(installer))

    def test_winget_manifest_describes_the_setup_program(self):
        manifests = self.load()
        installer = manifests["installer"]
        key = UNINSTALL_KEY.rsplit("\\", 1)[1]
        self.assertEqual((installer["InstallerType"], installer["Scope"]), ("nullsoft", "user"))
        self.assertEqual(installer["ProductCode"], key, "the uninstall entry's key")
        self.assertEqual(installer["AppsAndFeaturesEntries"], [{
            "DisplayName": "Nebulo Screen Saver", "Publisher": "Nebulo",
            "DisplayVersion": VERSION, "ProductCode": key}])
        [one] = installer["Installers"]
        self.assertEqual(one["Architecture"], "x86")
        self.assertEqual(one["InstallerSha256"].lower(), sha256(SETUP))
        self.assertTrue(one["InstallerUrl"].endswith("/" + SETUP.name))
        codes = installer["ExpectedReturnCodes"]
        self.assertLessEqual(len(codes), 128)
        for item in codes:
            self.assertEqual(set(item), RETURN_CODE_REQUIRED)
        self.assertEqual(len({item["InstallerReturnCode"] for item in codes}), len(codes),
                         "each code once")
        self.assertEqual({item["InstallerReturnCode"]: item["ReturnResponse"] for item in codes},
                         {EXIT[name]: response for name, response in RESPONSES.items()},
                         "every exit code but 0, mapped")
        locale = manifests["defaultLocale"]
        self.assertEqual((locale["PackageName"], locale["License"]), ("Nebulo Screen Saver", "MIT"))

    def test_scoop_manifest_follows_the_schema_and_names_the_archive(self):
        manifest = json.loads((MANIFESTS / "scoop" / "nebulo.json").read_text(encoding="utf-8"))
        self.assertTrue(set(manifest) <= SCOOP_KEYS, set(manifest) - SCOOP_KEYS)
        self.assertEqual(manifest["version"], VERSION)
        self.assertRegex(manifest["version"], SCOOP_VERSION)
        self.assertRegex(manifest["hash"], SCOOP_HASH)
        self.assertEqual(manifest["hash"].lower(), sha256(ARCHIVE))
        self.assertNotIn("$", manifest["url"])
        self.assertRegex(manifest["url"], r"^https://[^/]+/.+/" + re.escape(ARCHIVE.name) + "$")
        self.assertEqual(manifest["license"], "MIT")

    def test_a_second_build_writes_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, SOURCE / "packaging" / "make_manifests.py", VERSION,
                            SETUP, ARCHIVE, tmp], check=True, timeout=60)
            made = {p.relative_to(tmp): p.read_bytes() for p in Path(tmp).rglob("*") if p.is_file()}
        built = {p.relative_to(MANIFESTS): p.read_bytes() for p in MANIFESTS.rglob("*")
                 if p.is_file()}
        self.assertEqual(made, built)


class SetupProgram(unittest.TestCase):
    def test_version_block_has_an_english_and_a_german_table(self):
        tables = version_strings(SETUP)
        self.assertEqual(sorted(tables), ["0407", "0409"])
        for language, product in (("0409", "Nebulo Screen Saver"),
                                  ("0407", "Nebulo Bildschirmschoner")):
            self.assertEqual(tables[language]["ProductName"], product)
            self.assertEqual(tables[language]["FileDescription"], product + " Setup")
            self.assertEqual(tables[language]["ProductVersion"], VERSION)

    def test_icon_has_a_256_pixel_image(self):
        import pefile

        pe = pefile.PE(str(SETUP))
        group = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries
                     if e.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
        entry = group.directory.entries[0].directory.entries[0].data.struct
        data = pe.get_data(entry.OffsetToData, entry.Size)
        count = int.from_bytes(data[4:6], "little")
        # GRPICONDIRENTRY: width and height bytes first, 0 standing for 256
        sizes = sorted(data[6 + 14 * i] or 256 for i in range(count))
        self.assertEqual(sizes, [16, 32, 48, 64, 128, 256])


if __name__ == "__main__":
    unittest.main()
