#!/usr/bin/python3
"""Gives the uninstaller its own version block: makensis runs this on the
uninstaller before it stores it in the setup program (!uninstfinalize).

    uninstaller_version.py UNINSTALLER.exe

The uninstaller is built from the setup program's own stub and so carries
its version block. Here each language's FileDescription says that it
uninstalls rather than sets up, and the Comments that describe the setup
program go. The block is rewritten in place: it is shorter than before, and
the bytes after its stated length are zeros, which Windows does not read.
makensis writes a block for each language; each is rewritten alike.

The uninstaller checks its own CRC at start: NSIS's CRC-32 (zlib's) of the
file from byte 512 to the CRC, which ends its data (the first header, at a
multiple of 512 bytes, gives the data's length). It is written anew.
"""

import struct
import sys
import zlib

KEY = "VS_VERSION_INFO".encode("utf-16-le") + b"\0\0"
FIRST_HEADER = struct.pack("<I", 0xDEADBEEF) + b"NullsoftInst"
CRC_START = 512
# Language part of a string table's name ("040904b0") -> the description.
DESCRIPTIONS = {"0409": "Nebulo Screen Saver Uninstall",
                "0407": "Nebulo Bildschirmschoner Deinstallation"}


def _pad(n):
    return (4 - n % 4) % 4


def parse(data, at):
    """One node of the block at `at`: [key, type, value, children], and its end."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = key_end + 2
    pos += _pad(pos - at)
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    pos += size
    children = []
    while True:
        pos += _pad(pos - at)
        if pos >= end:
            break
        child, pos = parse(data, pos)
        children.append(child)
    return [key, kind, value, children], end


def build(node):
    key, kind, value, children = node
    body = bytearray(struct.pack("<HHH", 0, len(value) // 2 if kind == 1 else len(value), kind))
    body += key.encode("utf-16-le") + b"\0\0"
    body += bytes(_pad(len(body)))
    body += value
    for child in children:
        body += bytes(_pad(len(body)))
        body += build(child)
    struct.pack_into("<H", body, 0, len(body))
    return bytes(body)


def text(s):
    return (s + "\0").encode("utf-16-le")


def for_uninstaller(root):
    for info in root[3]:
        if info[0] != "StringFileInfo":
            continue
        for table in info[3]:
            description = DESCRIPTIONS[table[0][:4]]
            table[3] = [[k, t, text(description) if k == "FileDescription" else v, c]
                        for k, t, v, c in table[3] if k != "Comments"]


def layout(data):
    """Where the uninstaller's data starts (its first header) and where its
    CRC lies, checked against the bytes before it."""
    for at in range(CRC_START, len(data), 512):
        if data[at + 4:at + 20] == FIRST_HEADER:
            position = at + struct.unpack_from("<I", data, at + 24)[0] - 4
            if struct.unpack_from("<I", data, position)[0] == zlib.crc32(data[CRC_START:position]):
                return at, position
            break
    sys.exit("uninstaller_version: no CRC of the form NSIS writes")


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__.strip())
    path = argv[1]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    stub_end, position = layout(data)
    # makensis writes one block for each language of the wizard, in the stub
    # (the compressed data after it is left alone).
    found = [i - 6 for i in range(stub_end) if data.startswith(KEY, i)]
    if not found:
        sys.exit(f"uninstaller_version: {path} has no version block")
    for at in found:
        root, end = parse(data, at)
        if build(root) != data[at:end]:
            sys.exit("uninstaller_version: a version block is not in the form this script writes")
        for_uninstaller(root)
        block = build(root)
        if len(block) > end - at:
            sys.exit("uninstaller_version: the uninstaller's block would not fit")
        data[at:end] = block + bytes(end - at - len(block))
    struct.pack_into("<I", data, position, zlib.crc32(data[CRC_START:position]))
    with open(path, "r+b") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
