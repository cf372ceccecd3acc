#!/usr/bin/python3
"""Writes the release archive, the same bytes for the same inputs.

    make_archive.py OUTPUT.zip NAME=PATH...

Each NAME=PATH puts the file at PATH into the archive as NAME, in the order
given. Every entry gets the same fixed date and no owner or permission bits,
so the archive depends on the files' contents alone. Text files (*.txt) get
Windows line endings, and those that are not plain ASCII a UTF-8 byte order
mark, so that every Notepad shows them right.
"""

import os
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)  # the earliest date a zip entry can carry


def contents(name, path):
    with open(path, "rb") as f:
        data = f.read()
    if not name.lower().endswith(".txt"):
        return data
    data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    if not data.isascii() and not data.startswith(b"\xef\xbb\xbf"):
        data.decode("utf-8")  # fails loudly on a file in another encoding
        data = b"\xef\xbb\xbf" + data
    return data


def main(argv):
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        sys.exit(__doc__.strip())
    output = argv[1]
    tmp = output + ".tmp"
    with zipfile.ZipFile(tmp, "w") as archive:
        for item in argv[2:]:
            name, path = item.split("=", 1)
            entry = zipfile.ZipInfo(name, FIXED_DATE)
            entry.create_system = 0  # MS-DOS: no Unix permission bits
            entry.external_attr = 0
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, contents(name, path), compresslevel=9)
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
