"""The objects of the lane kernels, as the build compiles them and as a Debug
build does, hold nothing that the linker could take for another file: each
object's global symbols are kernels that lanes.h declares, and it has no weak
symbol, no COMDAT section (the linker keeps one copy of those for the whole
program, which might be this file's, with its instruction set) and no static
constructor (which would run this file's instructions on every processor).

Arguments: --nm NM --objdump OBJDUMP --header lanes.h, then the objects (an
argument may hold several, separated by ';', as CMake lists them).
"""

import argparse
import re
import subprocess
import sys
import unittest

WEAK_TYPES = set('WwVvu')
SHARED_SECTION_FLAGS = ('LINK_ONCE', 'COMDAT', 'GROUP')
CONSTRUCTOR_SECTIONS = ('.init_array', '.ctors')


def declared_kernels(header):
    """The functions that the header declares, by name."""
    with open(header, encoding='utf-8') as f:
        text = re.sub(r'//[^\n]*', '', f.read())
    names = set()
    # TColumnKernel FloatLanesToBytesAvx512;
    names.update(re.findall(r'^T\w+Kernel\s+(\w+)\s*;', text, re.M))
    # bool SplitSumsAreExact(...
    names.update(re.findall(r'^[\w:]+[\s*&]+(\w+)\s*\(', text, re.M))
    return names


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


class KernelObjects(unittest.TestCase):
    tools = objects = declared = None

    def test_the_header_declares_kernels(self):
        # What the other checks compare with; an empty set would let nothing through.
        self.assertIn('DoubleLanesToFloatsSse2', self.declared)

    def test_global_symbols_are_declared_kernels_and_none_is_weak(self):
        for obj in self.objects:
            with self.subTest(object=obj):
                for line in run([self.tools.nm, '-C', '--defined-only', obj]).splitlines():
                    parts = line.split(None, 2)
                    if len(parts) < 3:
                        continue
                    kind, name = parts[1], parts[2]
                    self.assertNotIn(kind, WEAK_TYPES, f'weak symbol {name}')
                    if kind.islower() or kind == 'N':
                        continue  # local to the object, or debugging information
                    match = re.fullmatch(r'tent_blur_lanes::(\w+)\(.*\)', name)
                    self.assertTrue(match and match.group(1) in self.declared,
                                    f'{name} is not a kernel that lanes.h declares')

    def test_no_shared_section_and_no_static_constructor(self):
        for obj in self.objects:
            with self.subTest(object=obj):
                for line in run([self.tools.objdump, '-h', obj]).splitlines():
                    fields = line.split()
                    if len(fields) > 1 and fields[0].isdigit():
                        self.assertNotIn(fields[1], CONSTRUCTOR_SECTIONS,
                                         'a static constructor')
                        section = fields[1]
                    elif any(flag in line for flag in SHARED_SECTION_FLAGS):
                        self.fail(f'COMDAT section {section}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--nm', required=True)
    parser.add_argument('--objdump', required=True)
    parser.add_argument('--header', required=True)
    parser.add_argument('objects', nargs='+')
    args, rest = parser.parse_known_args()
    KernelObjects.tools = args
    KernelObjects.objects = [obj for arg in args.objects for obj in arg.split(';') if obj]
    KernelObjects.declared = declared_kernels(args.header)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
