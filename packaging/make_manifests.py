#!/usr/bin/python3
"""Writes the package managers' manifests for a release, the same bytes for
the same setup program and archive.

    make_manifests.py [--url BASE_URL [--homepage URL]] VERSION SETUP.exe ARCHIVE.zip FOLDER

FOLDER gets winget/ (a multi-file manifest of the version 1.6 schema: the
version, the default locale and the installer, which is the setup program)
and scoop/nebulo.json (the portable archive). The download address of each
file is BASE_URL/its name; the build, which has no address yet, gives
placeholders under DOWNLOAD, which scripts/release replaces with the
release's own. Scoop's homepage is URL, or else the folder above BASE_URL.
The SHA-256 of each file is the given file's.

Values are written as JSON strings, which YAML reads as they are, so no
value needs quoting rules of its own.
"""

import hashlib
import json
import os
import sys
from pathlib import Path

DOWNLOAD = "https://example.invalid/nebulo/releases"  # the build's placeholder
IDENTIFIER = "Nebulo.ScreenSaver"
PUBLISHER = "Nebulo"
NAME = "Nebulo Screen Saver"
# The key of the setup program's entry in "Apps & features", which winget
# matches the installed package by.
PRODUCT_CODE = "Nebulo"
DESCRIPTION = "A screen saver that blurs the screen gently out of focus."
MANIFEST_VERSION = "1.6.0"
# The setup program's exit codes (packaging/nebulo.nsi, EXIT_*) as winget
# tells them to the user. 7, files or an entry in the way that are not
# Nebulo's, has no response of its own.
RETURN_CODES = [
    (1, "cancelledByUser"),
    (2, "contactSupport"),
    (3, "packageInUse"),
    (4, "installInProgress"),
    (5, "diskFull"),
    (6, "invalidParameter"),
    (7, "custom"),
]
SCHEMA = "https://aka.ms/winget-manifest.{}.1.6.0.schema.json"


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest().upper()


def yaml(kind, fields):
    """A winget manifest: the schema line, then `fields` ([(key, value)],
    a value being a string, a list of dicts, or a list of strings)."""
    lines = [f"# yaml-language-server: $schema={SCHEMA.format(kind)}",
             "# Written by packaging/make_manifests.py.", ""]
    for key, value in fields:
        if isinstance(value, str):
            lines.append(f"{key}: {json.dumps(value, ensure_ascii=False)}")
            continue
        lines.append(f"{key}:")
        for item in value:
            if isinstance(item, str):
                lines.append(f"- {json.dumps(item)}")
                continue
            first = True
            for k, v in item.items():
                lines.append(f"{'- ' if first else '  '}{k}: {json.dumps(v, ensure_ascii=False)}")
                first = False
    return "\n".join(lines) + "\n"


def winget(version, setup, base):
    common = [("PackageIdentifier", IDENTIFIER), ("PackageVersion", version)]
    tail = [("ManifestVersion", MANIFEST_VERSION)]
    return {
        f"{IDENTIFIER}.yaml": yaml("version", common + [
            ("DefaultLocale", "en-US"), ("ManifestType", "version")] + tail),
        f"{IDENTIFIER}.locale.en-US.yaml": yaml("defaultLocale", common + [
            ("PackageLocale", "en-US"), ("Publisher", PUBLISHER), ("PackageName", NAME),
            ("License", "MIT"), ("ShortDescription", DESCRIPTION), ("Moniker", "nebulo"),
            ("Tags", ["screensaver", "blur"]), ("ManifestType", "defaultLocale")] + tail),
        f"{IDENTIFIER}.installer.yaml": yaml("installer", common + [
            ("InstallerType", "nullsoft"), ("Scope", "user"),
            ("InstallModes", ["interactive", "silent"]),
            ("UpgradeBehavior", "install"),
            ("ExpectedReturnCodes", [{"InstallerReturnCode": code, "ReturnResponse": response}
                                     for code, response in RETURN_CODES]),
            ("ProductCode", PRODUCT_CODE),
            ("AppsAndFeaturesEntries", [{"DisplayName": NAME, "Publisher": PUBLISHER,
                                         "DisplayVersion": version,
                                         "ProductCode": PRODUCT_CODE}]),
            ("Installers", [{"Architecture": "x86",
                             "InstallerUrl": f"{base}/{Path(setup).name}",
                             "InstallerSha256": sha256(setup)}]),
            ("ManifestType", "installer")] + tail),
    }


def scoop(version, archive, base, homepage):
    manifest = {
        "version": version,
        "description": DESCRIPTION,
        "homepage": homepage,
        "license": "MIT",
        "url": f"{base}/{Path(archive).name}",
        "hash": sha256(archive).lower(),
        "notes": "To make Nebulo the screen saver, right-click $dir\\nebulo.scr and choose Install.",
    }
    return json.dumps(manifest, indent=4) + "\n"


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_bytes(text.encode("utf-8"))
    os.replace(tmp, path)


def main(argv):
    base = homepage = None
    if len(argv) > 2 and argv[1] == "--url":
        base = argv[2].rstrip("/")
        argv = argv[:1] + argv[3:]
        if len(argv) > 2 and argv[1] == "--homepage":
            homepage = argv[2]
            argv = argv[:1] + argv[3:]
    if len(argv) != 5:
        sys.exit(__doc__.strip())
    version, setup, archive, folder = argv[1], argv[2], argv[3], Path(argv[4])
    base = base or f"{DOWNLOAD}/{version}"
    homepage = homepage or f"{base.rsplit('/', 1)[0]}/"
    for name, text in winget(version, setup, base).items():
        write(folder / "winget" / name, text)
    write(folder / "scoop" / "nebulo.json", scoop(version, archive, base, homepage))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
