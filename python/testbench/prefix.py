"""Wine prefixes: one template made per build tree, a private copy for each
session or test that runs Windows programs."""

import fcntl
import os
import shutil
import subprocess
from pathlib import Path

from . import paths
from .xserver import Display

# Gecko and Mono would ask to be downloaded; the tests need neither.
BASE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEARCH": "win32"}

_MARKER = ".nebulo-template"
_COPY_MARKER = ".nebulo-copy"

# Settings for every session: no crash dialog that would wait for a click
# until the test times out (the backtrace still goes to stderr), no menu
# entries written into the home folder. Xvfb runs no window manager, and Wine
# leaves the size of a maximised window it has handed to one to that manager:
# with Managed=N Wine places and sizes every window itself, as Windows does.
_TEMPLATE_SETTINGS = [
    ["HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"],
    ["HKCU\\Software\\Wine\\DllOverrides", "winemenubuilder.exe", "REG_SZ", ""],
    ["HKCU\\Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N"],
]


def wine_env(prefix, display=None, debug="-all"):
    """The environment for Wine in this prefix on this X display; without one
    (console programs need none) Wine never sees the caller's display."""
    env = dict(os.environ)
    env.update(BASE_ENV)
    env["WINEPREFIX"] = str(prefix)
    env["WINEDEBUG"] = debug
    if display is not None:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def _wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()


def template(path=None):
    """The template prefix, made on first use (about 20 s). Safe when several
    tests ask at once: one makes it, the others wait for it."""
    path = Path(path or paths.WINE_TEMPLATE)
    path.parent.mkdir(parents=True, exist_ok=True)
    # A template made with other settings is made again.
    version = _wine_version() + "\n" + repr(_TEMPLATE_SETTINGS)
    with open(str(path) + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        marker = path / _MARKER
        if marker.exists() and marker.read_text() == version:
            return path
        shutil.rmtree(path, ignore_errors=True)
        _make_template(path)
        marker.write_text(version)
    return path


def _make_template(path):
    with Display(640, 480, 24) as display:
        env = wine_env(path, display.name)
        try:
            subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for key, value, kind, data in _TEMPLATE_SETTINGS:
                subprocess.run(["wine", "reg", "add", key, "/v", value, "/t", kind, "/d", data,
                                "/f"], env=env, check=True, timeout=120,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            # The registry reaches the disk when the wineserver ends.
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)


def _copy_file(source, target):
    # The system's DLLs are never written to, so the copies share them with the
    # template; the registry and everything small is copied for real.
    if os.path.getsize(source) > 65536 and not source.endswith(".reg"):
        try:
            os.link(source, target)
            return target
        except OSError:
            pass
    return shutil.copy2(source, target)


class Prefix:
    """`with Prefix(path) as p:` a private copy of the template at path. A copy
    left there by an earlier run is replaced; anything else there (a user's
    own prefix, say) is left alone and refused.

    On leaving, the prefix's own wineserver is stopped (`wineserver -k` with
    this WINEPREFIX, so no other prefix is touched) and the copy removed."""

    def __init__(self, path, keep=False):
        self.path = Path(path)
        self.keep = keep

    def __enter__(self):
        if (self.path / _COPY_MARKER).exists():
            self.stop_server()  # of a run that was killed before it could
            shutil.rmtree(self.path)
        elif self.path.exists() and (not self.path.is_dir() or any(self.path.iterdir())):
            raise FileExistsError(f"{self.path} is not a prefix copy of the test bench's; "
                                  "not replacing it")
        source = template()
        self.path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copytree(source, self.path, symlinks=True, copy_function=_copy_file,
                        ignore=shutil.ignore_patterns(_MARKER), dirs_exist_ok=True)
        (self.path / _COPY_MARKER).touch()
        return self

    def __exit__(self, *exc):
        self.stop_server()
        if not self.keep:
            shutil.rmtree(self.path, ignore_errors=True)
        return False

    def env(self, display=None, debug="-all"):
        return wine_env(self.path, display, debug)

    def stop_server(self):
        """Stops this prefix's wineserver and waits until it has ended, so
        that the registry is on the disk and nothing holds the prefix."""
        env = wine_env(self.path)
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL, timeout=60)
        subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL, timeout=60)


class PersistentServer(Prefix):
    """A private prefix at `path` for the many short runs of one console
    program, with the wineserver and Wine's own background services kept up
    between them; each run would otherwise start them anew. They are started
    here with their output going nowhere: started by a run whose output is
    read, they would hold its pipe open until they end."""

    def __init__(self, path, program):
        super().__init__(path)
        self.program = program

    def __enter__(self):
        super().__enter__()
        try:
            quiet = dict(env=self.env(), timeout=120, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-p"], check=True, **quiet)
            subprocess.run(["wine", str(self.program), "--help"], check=False, **quiet)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self
