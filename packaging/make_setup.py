#!/usr/bin/python3
"""Builds the setup program from the release archive, the same bytes for the
same inputs wherever it runs.

    make_setup.py [--makensis PATH] [--sign PROFILE.json] VERSION ARCHIVE.zip ICON.ico
                  PICTURES OUTPUT.exe

PICTURES is the folder of the wizard's pictures (resources/make_setup_pictures.py).
With --sign, makensis signs the uninstaller and the setup program with
sign.py and that profile (signing.nsh); the archive's programs are signed
already.

The setup program installs the archive's files exactly as the archive holds
them, so the portable and the installed Nebulo are the same bytes; the
archive's nebulo-blur.exe, a tool for the command line, is for the portable
Nebulo only. They are
unpacked into a fresh folder beside OUTPUT; nebulo.nsi stores no file times
and no date, so neither that folder's name nor the time of the build reaches
the result.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

SCRIPT = Path(__file__).resolve().with_name("nebulo.nsi")
UNFINALIZE = SCRIPT.with_name("uninstaller_version.py")
SIGN = SCRIPT.with_name("sign.py")
FILES = ("nebulo.scr", "LIESMICH.txt", "README.txt", "LICENSE.txt")
PORTABLE_ONLY = ("nebulo-blur.exe",)
# makensis runs its finalize commands through the shell, each path in double
# quotes: inside them, these characters would still be read by the shell.
SHELL_SPECIAL = set('"$`\\\n')


def shell_safe(path):
    if SHELL_SPECIAL & set(str(path)):
        sys.exit(f"make_setup: {path} holds one of the characters \" $ ` \\ or a line break, "
                 "which the shell would read in makensis's commands: use another path")
    return str(path)
# The short names by which nebulo.nsi knows each file's size (SIZE_scr, ...):
# it checks the drive's free space before it writes anything.
SIZE_NAMES = {"nebulo.scr": "scr", "LIESMICH.txt": "liesmich", "README.txt": "readme",
              "LICENSE.txt": "license"}


def unpack(archive, folder):
    with zipfile.ZipFile(archive) as z:
        names = sorted(z.namelist())
        if names != sorted(FILES + PORTABLE_ONLY):
            sys.exit(f"make_setup: {archive} holds {names}, not {sorted(FILES + PORTABLE_ONLY)}")
        for name in FILES:
            (folder / name).write_bytes(z.read(name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--makensis", default="makensis")
    parser.add_argument("--sign", type=Path, metavar="PROFILE.json",
                        help="sign the uninstaller and the setup program (sign.py)")
    parser.add_argument("version")
    parser.add_argument("archive", type=Path)
    parser.add_argument("icon", type=Path)
    parser.add_argument("pictures", type=Path)
    parser.add_argument("output", type=Path)
    args = parser.parse_args()

    output = args.output.resolve()
    tmp = output.with_name(output.name + ".tmp")
    with tempfile.TemporaryDirectory(prefix="setup-files-", dir=output.parent) as folder:
        unpack(args.archive, Path(folder))
        sizes = [f"-DSIZE_{SIZE_NAMES[name]}={(Path(folder) / name).stat().st_size}"
                 for name in FILES]
        command = [args.makensis, "-V2", "-WX", "-INPUTCHARSET", "UTF8", "-NOCONFIG",
                   f"-DVERSION={args.version}", f"-DFILES={folder}",
                   f"-DICON={args.icon.resolve()}", f"-DPICTURES={args.pictures.resolve()}",
                   f"-DPYTHON={shell_safe(sys.executable)}",
                   f"-DUNFINALIZE={shell_safe(UNFINALIZE)}", f"-DOUTFILE={tmp}", *sizes]
        if args.sign:
            command += [f"-DSIGN={shell_safe(SIGN)}",
                        f"-DSIGNING={shell_safe(args.sign.resolve())}"]
            shell_safe(tmp)  # the setup program's own %1
        command.append(str(SCRIPT))
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        if result.returncode != 0:
            sys.stderr.write(result.stdout)
            if tmp.exists():
                tmp.unlink()
            sys.exit(f"make_setup: makensis failed with exit code {result.returncode}")
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
