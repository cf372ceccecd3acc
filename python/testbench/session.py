"""A session: our own X display, our own Wine prefix on it, and helpers to
run Windows programs there, look at the screen and act on it."""

import os
import re
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

from . import paths, relay
from .image import Image
from .prefix import Prefix
from .xserver import Display


# The title of show_picture's window.
PICTURE_TITLE = "Nebulo test picture"


class Timeout(AssertionError):
    """A wait_* helper ran past its deadline; the message says what was awaited."""


@dataclass
class Completed:
    returncode: int
    stdout: str
    stderr: str


@dataclass
class TracedRun:
    returncode: int
    stdout: str
    trace: Path  # the relay trace (the program's stderr goes there too)

    def calls(self, functions=None, caller_range=None):
        return relay.calls(self.trace, functions, caller_range)


@dataclass
class XWindow:
    id: int
    name: str
    x: int
    y: int
    width: int
    height: int


@dataclass
class WinWindow:
    hwnd: int
    pid: int
    visible: bool
    style: int
    exstyle: int
    left: int
    top: int
    right: int
    bottom: int
    owner: int
    alpha: int  # opacity of a layered window (GetLayeredWindowAttributes), else None
    cls: str
    title: str


def wait_until(what, check, timeout=30, interval=0.1):
    """Calls check() until it gives something true, and returns that; past the
    deadline raises Timeout, whose message says what was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Session:
    """`with Session(1024, 768, 24) as s:` a fresh Xvfb and a private copy
    of the template prefix. Everything started through the session is killed
    and both are stopped when the block is left, also on failure, Ctrl-C or
    SIGTERM. s.artifacts is a folder kept after the session for screenshots
    and traces."""

    def __init__(self, width=1024, height=768, depth=24, name=None, debug="-all"):
        self.width, self.height, self.depth = width, height, depth
        self.debug = debug
        name = name or f"session-{width}x{height}x{depth}"
        self.artifacts = paths.WINE_WORK / f"{name}-{os.getpid()}"
        self.display = None
        self.prefix = None
        self._processes = []
        self._old_sigterm = None

    # Setting up and tearing down -------------------------------------------

    def __enter__(self):
        self._remove_old_artifacts()
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self._catch_sigterm()
        try:
            self.display = Display(self.width, self.height, self.depth,
                                   log=self.artifacts / "xvfb.log").__enter__()
            self.prefix = Prefix(self.artifacts / "prefix").__enter__()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        try:
            for process in self._processes:
                self._kill(process)
            if self.prefix is not None:
                self.prefix.__exit__(None, None, None)
            if self.display is not None:
                self.display.__exit__(None, None, None)
        finally:
            self._restore_sigterm()
        return False

    def _remove_old_artifacts(self):
        # Only the latest run of a session is kept; sessions of the same name
        # still running in other tests (their pid is alive) are left alone.
        stem = self.artifacts.name.rsplit("-", 1)[0]
        for old in self.artifacts.parent.glob(stem + "-*"):
            same, pid = old.name.rsplit("-", 1)
            if (same != stem or not pid.isdigit() or old == self.artifacts
                    or Path(f"/proc/{pid}").exists()):
                continue
            shutil.rmtree(old, ignore_errors=True)

    def _catch_sigterm(self):
        # ctest and CI end a test with SIGTERM; turn it into an exception so
        # that the with-block cleans up. Only possible on the main thread.
        try:
            self._old_sigterm = signal.signal(signal.SIGTERM, self._on_sigterm)
        except ValueError:
            self._old_sigterm = None

    @staticmethod
    def _on_sigterm(signum, frame):
        raise KeyboardInterrupt("terminated")

    def _restore_sigterm(self):
        if self._old_sigterm is not None:
            signal.signal(signal.SIGTERM, self._old_sigterm)
            self._old_sigterm = None

    @property
    def env(self):
        """Environment for running Wine in this session (DISPLAY, WINEPREFIX...)."""
        return self.prefix.env(self.display.name, self.debug)

    # Running programs ------------------------------------------------------

    def run(self, args, timeout=120, debug=None, env=None):
        """Runs `wine args...` to its end; returns Completed(returncode, stdout, stderr).
        args[0] may be a Linux path of an .exe/.scr; the other arguments are
        passed as they are (see paths.windows_path for file names)."""
        result = subprocess.run(["wine", *map(str, args)], env=self._env(debug, env),
                                capture_output=True, text=True, errors="replace",
                                timeout=timeout, stdin=subprocess.DEVNULL)
        return Completed(result.returncode, result.stdout, result.stderr)

    def start(self, args, debug=None, env=None, stdout=None, stderr=None):
        """Starts `wine args...` without waiting; returns the Popen. It is
        killed when the session ends, or earlier with s.stop(process)."""
        process = subprocess.Popen(["wine", *map(str, args)], env=self._env(debug, env),
                                   stdin=subprocess.DEVNULL,
                                   stdout=stdout or subprocess.DEVNULL,
                                   stderr=stderr or subprocess.DEVNULL, start_new_session=True)
        self._processes.append(process)
        return process

    def stop(self, process):
        self._kill(process)
        if process in self._processes:
            self._processes.remove(process)

    @staticmethod
    def _kill(process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait()

    def _env(self, debug, extra):
        env = self.env
        if debug is not None:
            env["WINEDEBUG"] = debug
        if extra:
            env.update(extra)
        return env

    def set_relay_filter(self, functions):
        """Traces only these functions ("user32.GetDC", "gdi32.BitBlt", ...)
        in later +relay runs; None traces everything again."""
        key = "HKCU\\Software\\Wine\\Debug"
        if functions:
            self.run(["reg", "add", key, "/v", "RelayInclude", "/t", "REG_SZ", "/d",
                      ";".join(functions), "/f"])
        else:
            self.run(["reg", "delete", key, "/v", "RelayInclude", "/f"])

    def run_traced(self, args, functions=None, trace=None, timeout=120, env=None):
        """Runs `wine args...` with WINEDEBUG=+relay, the trace going to a file.
        functions: the calls to trace (see set_relay_filter); without it the
        trace holds every call and grows large. Returns TracedRun; its
        calls(functions) parses the trace."""
        if functions:
            self.set_relay_filter(functions)
        trace = Path(trace or self.artifacts / f"relay-{len(list(self.artifacts.glob('relay-*')))}.txt")
        with open(trace, "w") as err:
            result = subprocess.run(["wine", *map(str, args)],
                                    env=self._env("+relay" if not functions else "-all,+relay",
                                                  env),
                                    stdout=subprocess.PIPE, stderr=err, text=True,
                                    errors="replace", timeout=timeout, stdin=subprocess.DEVNULL)
        if functions:
            self.set_relay_filter(None)
        return TracedRun(result.returncode, result.stdout, trace)

    # The screen -----------------------------------------------------------

    def screenshot(self, save=None):
        """The whole display as a 24-bit Image (at depth 16 the channels are
        widened by repeating their top bits). save: also write it (PNG/BMP)."""
        dump = subprocess.run(["xwd", "-root", "-silent", "-display", self.display.name],
                              capture_output=True, check=True, timeout=30).stdout
        image = Image.from_xwd(dump)
        if save:
            image.save(self._artifact(save))
        return image

    def wait_screen(self, what, check, timeout=30):
        """Polls screenshots until check(image) is true; returns that image.
        On a timeout the last screenshot is kept as <what>-timeout.png."""
        last = []

        def probe():
            last[:] = [self.screenshot()]
            return check(last[0])

        try:
            wait_until(what, probe, timeout, interval=0.2)
        except Timeout:
            if last:
                last[0].save(self._artifact(re.sub(r"\W+", "-", what) + "-timeout.png"))
            raise
        return last[0]

    def show_picture(self, picture, timeout=30, exit_on_input=False):
        """Shows a picture (an Image or a 24-bit BMP file) full-screen at (0, 0),
        the rest of the screen black, in a topmost borderless window of its own,
        and waits until the screen shows it. Returns the process (killed at the end).
        exit_on_input: the program ends at the first left click (exit code 11),
        right click (13) or key press (20); it is returned once its window also
        has the keyboard's focus."""
        if isinstance(picture, Image):
            image = picture
            path = self._artifact(f"picture-{picture.width}x{picture.height}.bmp")
            picture.save_bmp(path)
        else:
            path = Path(picture)
            image = Image.load_bmp(path)
        expected = Image.filled(self.width, self.height, (0, 0, 0))
        expected.paste(image.crop(0, 0, min(image.width, self.width),
                                  min(image.height, self.height)))
        expected = expected.quantized(self.depth)
        errors = self._artifact(f"show_picture-{len(self._processes)}.log")
        with open(errors, "w") as log:
            args = [paths.program("show_picture"), paths.windows_path(path)]
            process = self.start(args + ["--exit-on-input"] * exit_on_input, stderr=log)
        # A 16-bit display may round where we cut; allow for that while waiting.
        tolerance = 0 if self.depth >= 24 else 8

        def shown(shot):
            if process.poll() is not None:
                raise RuntimeError(f"show_picture ended with {process.returncode}: "
                                   + errors.read_text(errors="replace").strip())
            return shot.close_to(expected, tolerance)

        self.wait_screen("the test picture on screen", shown, timeout)
        if exit_on_input:
            self.wait_x_focus(self.wait_x_window(name=f"^{PICTURE_TITLE}$"), timeout)
        return process

    # Input ----------------------------------------------------------------

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env={**os.environ,
                              "DISPLAY": self.display.name}, capture_output=True, text=True,
                              timeout=30)

    def click(self, x, y, button=1):
        """Presses and releases a mouse button at (x, y), with a pause in
        between (a bare click right after a window appears can be lost)."""
        self.xdotool("mousemove", x, y, "mousedown", button, "sleep", "0.1", "mouseup", button)

    def right_click(self, x, y):
        self.click(x, y, 3)

    def move_mouse(self, x, y):
        self.xdotool("mousemove", x, y)

    def key(self, *keys):
        """Presses keys by their X names: "Escape", "Return", "space", "alt+F4"."""
        self.xdotool("key", "--delay", "50", *keys)

    # Windows --------------------------------------------------------------

    def x_windows(self):
        """The X server's windows (xwininfo -root -tree): the X side of Wine's windows."""
        out = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.display.name],
                             capture_output=True, text=True, timeout=30).stdout
        found = []
        for m in re.finditer(r"^\s+(0x[0-9a-f]+) (\"(.*)\"|\(has no name\)):.*?"
                             r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out, re.M):
            found.append(XWindow(int(m.group(1), 16), m.group(3) or "", int(m.group(6)),
                                 int(m.group(7)), int(m.group(4)), int(m.group(5))))
        return found

    def wait_x_window(self, name=None, cls=None, timeout=30):
        """Waits for a visible X window whose name (title) or WM_CLASS matches
        the regular expression; returns the X window ids."""
        args = ["search", "--onlyvisible"]
        args += ["--name", name] if name is not None else ["--class", cls]

        def probe():
            out = self.xdotool(*args).stdout.split()
            return [int(w) for w in out]

        return wait_until(f"an X window {name or cls!r}", probe, timeout)

    def x_focus(self):
        """The X window that has the keyboard's focus (its id), or None."""
        focus = self.xdotool("getwindowfocus").stdout.strip()
        return int(focus) if focus.isdigit() else None

    def wait_x_focus(self, window_ids, timeout=30):
        """Waits until the keyboard's focus is on one of these X windows (keys
        sent before then go elsewhere); returns that window's id."""
        def probe():
            focus = self.x_focus()
            return focus if focus in window_ids else None

        return wait_until(f"the keyboard's focus on one of the X windows {window_ids}", probe,
                          timeout)

    def windows(self):
        """The top-level windows as Windows sees them (EnumWindows in this prefix)."""
        result = self.run([paths.program("list_windows")], timeout=60)
        found = []
        for line in result.stdout.splitlines():
            f = line.rstrip("\r").split("\t")
            if len(f) < 13:
                continue
            alpha = None if f[10] == "-" else int(f[10])
            found.append(WinWindow(int(f[0], 16), int(f[1]), f[2] == "1", int(f[3], 16),
                                   int(f[4], 16), int(f[5]), int(f[6]), int(f[7]), int(f[8]),
                                   int(f[9], 16), alpha, f[11], f[12]))
        return found

    def find_windows(self, title=None, cls=None, visible=None):
        """Top-level windows with this exact title and/or class name."""
        return [w for w in self.windows()
                if (title is None or w.title == title) and (cls is None or w.cls == cls)
                and (visible is None or w.visible == visible)]

    def wait_window(self, title=None, cls=None, visible=True, timeout=30):
        """Waits until a top-level window of this title and/or class exists
        (and is visible, unless visible=None); returns the matching windows."""
        what = f"a window title={title!r} class={cls!r}"
        return wait_until(what, lambda: self.find_windows(title, cls, visible), timeout, 0.3)

    def wait_no_window(self, title=None, cls=None, timeout=30):
        """Waits until no top-level window of this title and/or class is left
        (the wineserver removes those of a killed program once it notices)."""
        what = f"no window title={title!r} class={cls!r}"
        wait_until(what, lambda: not self.find_windows(title, cls), timeout, 0.3)

    def _artifact(self, name):
        path = Path(name)
        return path if path.is_absolute() else self.artifacts / path
