"""Reads Wine's call trace (WINEDEBUG=+relay), lazily, line by line.

A traced call looks like this (thread, DLL.function, arguments, caller):

    0024:Call user32.GetDC(00010020) ret=0040153a
    0024:Ret  user32.GetDC() retval=0001002c ret=0040153a
"""

import re
from dataclasses import dataclass, field

_CALL = re.compile(r"^([0-9a-f]{4,8}):Call ([\w.]+)\.(\w+)\((.*)\) ret=([0-9a-f]+)\s*$")
_RET = re.compile(r"^([0-9a-f]{4,8}):Ret  ([\w.]+)\.(\w+)\(.*\) retval=([0-9a-f]+)"
                  r" ret=([0-9a-f]+)\s*$")


@dataclass
class Call:
    dll: str            # "user32" (lower case, as Wine prints it)
    name: str           # "GetDC"
    args: list          # the arguments as numbers; a string argument gives its pointer
    raw_args: list      # the arguments as Wine printed them, e.g. '0040a000 "text"'
    thread: int
    caller: int         # the return address: where in which module the call came from
    retval: int = None  # None when the trace ends before the call returns
    line: int = 0       # 1-based line of the Call in the trace file
    nested: list = field(default_factory=list, repr=False)

    @property
    def qualified(self):
        return f"{self.dll}.{self.name}"

    def as_tuple(self):
        return (self.dll, self.name, self.args)


def _split_args(text):
    """Splits at commas outside quotes; Wine prints strings with their pointer."""
    parts, current, quote, escape = [], [], None, False
    for ch in text:
        if escape:
            current.append(ch)
            escape = False
        elif ch == "\\" and quote:
            current.append(ch)
            escape = True
        elif quote:
            current.append(ch)
            if ch == quote:
                quote = None
        elif ch in "\"'":
            current.append(ch)
            quote = ch
        elif ch == ",":
            parts.append("".join(current).strip())
            current = []
        else:
            current.append(ch)
    if current or parts:
        parts.append("".join(current).strip())
    return parts


def _number(text):
    head = text.split(" ", 1)[0]
    try:
        return int(head, 16)
    except ValueError:
        return None


def _matches(call_dll, call_name, wanted):
    if wanted is None:
        return True
    for w in wanted:
        if "." in w:
            dll, name = w.split(".", 1)
            if dll.lower() == call_dll.lower() and name == call_name:
                return True
        elif w == call_name:
            return True
    return False


def calls(path, functions=None, caller_range=None):
    """The calls in the trace at path, in the order they were made.

    functions: names such as "GetDC" or "user32.GetDC" (None: every call).
    caller_range: (low, high) addresses; keeps only calls made from there,
    e.g. from the program's own image rather than from inside Wine's DLLs.
    Return values are filled in from the matching Ret lines."""
    found = []
    open_calls = {}  # thread -> stack of (dll, name, Call or None)
    with open(path, "r", errors="replace") as f:
        for number, line in enumerate(f, 1):
            if ":Call " in line:
                m = _CALL.match(line)
                if not m:
                    continue
                thread, dll, name, args, caller = m.groups()
                stack = open_calls.setdefault(int(thread, 16), [])
                caller = int(caller, 16)
                keep = _matches(dll, name, functions) and (
                    caller_range is None or caller_range[0] <= caller < caller_range[1])
                call = None
                if keep:
                    raw = _split_args(args)
                    call = Call(dll, name, [_number(a) for a in raw], raw, int(thread, 16),
                                caller, line=number)
                    found.append(call)
                stack.append((dll, name, call))
            elif ":Ret  " in line:
                m = _RET.match(line)
                if not m:
                    continue
                thread, dll, name, retval, _ = m.groups()
                stack = open_calls.get(int(thread, 16), [])
                while stack:
                    sdll, sname, call = stack.pop()
                    if (sdll, sname) == (dll, name):
                        if call is not None:
                            call.retval = int(retval, 16)
                        break
    return found


def image_range(path):
    """(low, high) addresses of a 32-bit executable's image where Wine loads
    it: its preferred base (Wine does not move an executable's image)."""
    with open(path, "rb") as f:
        head = f.read(4096)
    pe = int.from_bytes(head[0x3C:0x40], "little")
    if head[:2] != b"MZ" or head[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{path} is not a Windows executable")
    optional = pe + 24
    if int.from_bytes(head[optional:optional + 2], "little") != 0x10B:
        raise ValueError(f"{path} is not a 32-bit executable")
    base = int.from_bytes(head[optional + 28:optional + 32], "little")
    size = int.from_bytes(head[optional + 56:optional + 60], "little")
    return (base, base + size)
