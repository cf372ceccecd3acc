#!/usr/bin/python3
"""Checks the built saver executable as Windows sees it: its header, the DLLs
it imports and its resources (version block, icon, form, no manifest).

    check_executable.py PATH/TO/nebulo.scr VERSION

VERSION is the project's version (a.b.c.d), as the build writes it.
"""

import struct
import sys
import unittest

import pefile

GERMAN = 0x0407
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24

# What the saver really imports. Anything else (libstdc++-6.dll,
# libwinpthread-1.dll, ...) would be missing on a user's machine.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"}

ICON_SIZES = [16, 32, 48, 64, 128]

FIXED_PART = [
    # (field, offset in VS_FIXEDFILEINFO, expected)
    ("signature", 0, 0xFEEF04BD),
    ("structure version", 4, 0x00010000),
    ("flags mask", 24, 0x3F),
    ("flags", 28, 0),
    ("operating system", 32, 4),
    ("file type", 36, 1),
    ("file subtype", 40, 0),
    ("date, high", 44, 0),
    ("date, low", 48, 0),
]

STRINGS = [
    ("CompanyName", "Nebulo"),
    ("FileDescription", "Zeichnet den Bildschirm weich."),
    ("FileVersion", None),  # the project's version
    ("InternalName", ""),
    ("LegalCopyright", "\u00a9 2026 Nebulo"),
    ("LegalTrademarks", ""),
    ("OriginalFilename", ""),
    ("ProductName", ""),
    ("ProductVersion", "1.0.0.0"),
    ("Comments", ""),
]


class VersionNode:
    """One node of a version resource: key, value bytes, children."""

    def __init__(self, data, at=0):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = at + length
        key_end = at + 6
        while data[key_end : key_end + 2] != b"\0\0":
            key_end += 2
        self.key = data[at + 6 : key_end].decode("utf-16-le")
        value_at = align4(key_end + 2)
        # wValueLength counts words for text values, bytes for binary ones.
        value_bytes = value_length * 2 if kind == 1 else value_length
        self.is_text = kind == 1
        self.value = data[value_at : value_at + value_bytes]
        self.children = []
        child = align4(value_at + value_bytes)
        while child < end:
            node = VersionNode(data, child)
            self.children.append(node)
            child = align4(child + struct.unpack_from("<H", data, child)[0])

    def text(self):
        return self.value.decode("utf-16-le").rstrip("\0")

    def child(self, key):
        found = [c for c in self.children if c.key == key]
        if len(found) != 1:
            raise AssertionError(
                "expected one %r block under %r, found %d" % (key, self.key, len(found))
            )
        return found[0]


def align4(n):
    return (n + 3) & ~3


def entries(directory):
    return {e.id if e.name is None else str(e.name): e for e in directory.entries}


class Executable(unittest.TestCase):
    path = None
    version = None

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(cls.path)
        cls.types = entries(cls.pe.DIRECTORY_ENTRY_RESOURCE)

    def resource(self, kind, name):
        """The one language entry of a resource, checked to exist."""
        self.assertIn(kind, self.types, "no resources of type %d" % kind)
        names = entries(self.types[kind].directory)
        self.assertIn(name, names, "no resource %r of type %d" % (name, kind))
        languages = names[name].directory.entries
        self.assertEqual(len(languages), 1, "resource %r should exist in one language" % name)
        return languages[0]

    def data(self, language_entry):
        d = language_entry.data.struct
        return self.pe.get_data(d.OffsetToData, d.Size)

    def german(self, kind, name):
        entry = self.resource(kind, name)
        self.assertEqual(entry.id, GERMAN, "resource %r should be German (Germany)" % name)
        return self.data(entry)

    def test_32_bit_windows_gui_program(self):
        self.assertEqual(
            self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]
        )
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)
        self.assertEqual(
            self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
        )
        self.assertFalse(self.pe.is_dll())

    def test_large_address_aware(self):
        """4 GB of address space on 64-bit Windows, where the largest displays
        need more than the 2 GB of an unmarked 32-bit program."""
        self.assertTrue(
            self.pe.FILE_HEADER.Characteristics
            & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"]
        )

    def test_imports_only_system_dlls(self):
        imported = {i.dll.decode("ascii").lower() for i in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(imported, SYSTEM_DLLS, "imports beyond the system's DLLs")
        self.assertFalse(hasattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT"), "delay-loaded imports")

    def test_no_manifest(self):
        self.assertFalse(RT_MANIFEST in self.types, "the executable carries a manifest")

    def test_form_resource(self):
        self.assertGreater(len(self.data(self.resource(RT_RCDATA, "TSCRNFRM"))), 0)

    def test_version_fixed_part(self):
        root = VersionNode(self.german(RT_VERSION, 1))
        self.assertEqual(root.key, "VS_VERSION_INFO")
        self.assertEqual(len(root.value), 52)
        a, b, c, d = (int(n) for n in Executable.version.split("."))
        words = [("file version, high", 8, a << 16 | b), ("file version, low", 12, c << 16 | d),
                 ("product version, high", 16, a << 16 | b), ("product version, low", 20, c << 16 | d)]
        for field, offset, expected in FIXED_PART + words:
            with self.subTest(field=field):
                self.assertEqual(struct.unpack_from("<I", root.value, offset)[0], expected)

    def test_version_strings(self):
        root = VersionNode(self.german(RT_VERSION, 1))
        tables = root.child("StringFileInfo").children
        self.assertEqual([t.key for t in tables], ["040704E4"])
        strings = tables[0].children
        self.assertEqual([s.key for s in strings], [key for key, _ in STRINGS])
        for node, (key, value) in zip(strings, STRINGS):
            with self.subTest(key=key):
                self.assertTrue(node.is_text)
                self.assertEqual(node.text(), Executable.version if value is None else value)
                node.text().encode("cp1252")  # the table promises code page 1252

    def test_version_translation(self):
        root = VersionNode(self.german(RT_VERSION, 1))
        translation = root.child("VarFileInfo").child("Translation")
        self.assertEqual(struct.unpack("<HH", translation.value), (GERMAN, 1252))
        self.assertEqual([c.key for c in root.children], ["StringFileInfo", "VarFileInfo"])

    def test_icon(self):
        group = self.german(RT_GROUP_ICON, "MAINICON")
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = []
        for i in range(count):
            width, height, colours, _, planes, bits, length, ident = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i
            )
            size = width or 256
            sizes.append(size)
            with self.subTest(size=size):
                self.assertEqual((height or 256, colours, planes, bits), (size, 0, 1, 32))
                image = self.german(RT_ICON, ident)
                self.assertEqual(len(image), length)
                self.check_icon_image(image, size)
        self.assertEqual(sorted(sizes), ICON_SIZES)

    def check_icon_image(self, image, size):
        self.assertNotEqual(image[:4], b"\x89PNG", "PNG-compressed image")
        header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", image, 0)
        # The height counts the colour bitmap and the AND mask below it.
        self.assertEqual(
            (header, width, height, planes, bits, compression), (40, size, 2 * size, 1, 32, 0)
        )
        colour_bytes = size * size * 4
        mask_stride = (size + 31) // 32 * 4
        self.assertEqual(
            len(image), 40 + colour_bytes + size * mask_stride, "colour bitmap and mask"
        )
        colour = image[40 : 40 + colour_bytes]
        mask = image[40 + colour_bytes :]
        alphas = colour[3::4]
        self.assertGreater(max(alphas), 0, "a blank image")
        for row in range(size):
            for x in range(size):
                transparent = mask[row * mask_stride + x // 8] >> (7 - x % 8) & 1
                if transparent != (alphas[row * size + x] == 0):
                    self.fail("mask and alpha disagree at row %d, column %d" % (row, x))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    Executable.version = sys.argv.pop(2)
    Executable.path = sys.argv.pop(1)
    unittest.main(verbosity=2)
