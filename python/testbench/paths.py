"""Where the builds and the test programs are, as CMake passes them in."""

import os
from pathlib import Path

_HERE = Path(__file__).resolve().parent


def _env_path(name, default):
    """Absolute, as Wine wants its prefix: a relative folder from scripts/run or
    a run by hand is taken from the current folder."""
    value = os.environ.get(name)
    return (Path(value) if value else Path(default)).absolute()


SOURCE_DIR = _env_path("NEBULO_SOURCE_DIR", _HERE.parents[1])
WIN32_BUILD = _env_path("NEBULO_WIN32_BUILD", SOURCE_DIR / "build" / "win32")
NATIVE_BUILD = _env_path("NEBULO_NATIVE_BUILD", SOURCE_DIR / "build" / "native")
TEST_PROGRAMS = _env_path("NEBULO_TEST_PROGRAMS", WIN32_BUILD / "tests" / "wine" / "programs")
# The Wine prefix that every session copies, made once per build tree.
WINE_TEMPLATE = _env_path("NEBULO_WINE_TEMPLATE", WIN32_BUILD / "tests" / "wine" / "prefix-template")
# Per-session folders: the session's prefix (removed at the end) and its
# artifacts (screenshots, traces; kept for a look after a failure).
WINE_WORK = _env_path("NEBULO_WINE_WORK", WIN32_BUILD / "tests" / "wine" / "work")


def program(name):
    """Path of a test-only program built from tests/wine/programs/<name>.cpp."""
    path = TEST_PROGRAMS / (name if name.endswith(".exe") else name + ".exe")
    if not path.exists():
        raise FileNotFoundError(f"test program {path} is missing: build the win32 preset first")
    return path


def saver():
    """Path of the saver executable of the win32 build, or NEBULO_SAVER's (the
    release's tests run a signed one)."""
    return _env_path("NEBULO_SAVER", WIN32_BUILD / "nebulo.scr")


def windows_path(path):
    """The path as a Windows program under Wine sees it (drive Z: is /)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")
