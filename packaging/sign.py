#!/usr/bin/python3
"""Signs Windows programs in place with Authenticode (osslsigncode).

    sign.py PROFILE.json FILE...

PROFILE is written by scripts/release: {"pkcs12": the certificate and key,
"password_file": the file that holds its password, "name": the program's
name, "url": its address, "time": the signing time (Unix seconds),
"timestamp": an RFC 3161 server's address or null}. The password goes from
its file to osslsigncode (-readpass) and nowhere else: not onto a command
line, into the environment or the output.

A file is replaced only by its signed copy, once that is complete; a failure
leaves it as it was. osslsigncode writes the PE checksum of the signed file.
makensis runs this on the uninstaller and the setup program (signing.nsh).
"""

import json
import os
import subprocess
import sys
from pathlib import Path


def command(profile, source, target):
    words = ["osslsigncode", "sign", "-pkcs12", profile["pkcs12"],
             "-readpass", profile["password_file"], "-h", "sha256",
             "-n", profile["name"], "-i", profile["url"]]
    if profile.get("timestamp"):
        words += ["-ts", profile["timestamp"]]
    else:
        # Without a timestamp the signing time is ours to give: the same for
        # the same commit, so that the signed files are the same bytes.
        words += ["-time", str(int(profile["time"]))]
    return words + ["-in", str(source), "-out", str(target)]


def sign(profile, path):
    path = Path(path)
    signed = path.with_name(path.name + ".signed")
    try:
        result = subprocess.run(command(profile, path, signed), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace",
                                timeout=300)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"cannot run osslsigncode: {e}"
    if result.returncode != 0 or not signed.is_file():
        signed.unlink(missing_ok=True)
        lines = [line for line in result.stdout.splitlines()
                 if line.strip() and line.strip() != "Failed"]
        return "\n  ".join(lines[:6]) or f"osslsigncode failed with exit code {result.returncode}"
    try:
        os.replace(signed, path)
    except OSError as e:
        signed.unlink(missing_ok=True)
        return f"cannot replace it by its signed copy: {e}"
    return None


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        profile = json.loads(Path(argv[1]).read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        print(f"sign: cannot read the signing profile {argv[1]}: {e}", file=sys.stderr)
        return 2
    for path in argv[2:]:
        error = sign(profile, path)
        if error:
            print(f"sign: cannot sign {path} with {profile['pkcs12']}:\n  {error}",
                  file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
