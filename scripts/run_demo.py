#!/usr/bin/python3
"""The second half of scripts/run, once both presets are built.

With a display (DISPLAY set) it starts the saver on it, under Wine, as a user
would see it. Without one it runs the saver on a virtual display over a sample
desktop, writes out/before.png and out/after.png and says how long the saver
took to show its window and to become fully opaque.

The saver logs nothing, so the times are taken from outside: the window from
the X server (the saver's X window mapped), the opacity from Wine's call trace
of the layered-window calls, read as it is written.
"""

import os
import re
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
OUT = ROOT / "out"
WIDTH, HEIGHT = 1280, 800
WAIT_SECONDS = 120  # for each step; a cold Wine prefix alone may take 30 s
END_SECONDS = 30  # from the click to the saver's end

sys.path.insert(0, str(ROOT / "resources" / "demo"))
import make_desktop  # noqa: E402


def build_dir(variable, default):
    path = Path(os.environ.get(variable) or default)
    return path if path.is_absolute() else ROOT / path


WIN32 = build_dir("NEBULO_WIN32_BUILD", "build/win32")
SAVER = WIN32 / "nebulo.scr"


class Failure(Exception):
    """Ends the run with this message."""


def shown(path):
    try:
        return str(path.relative_to(Path.cwd()))
    except ValueError:
        return str(path)


def sample_desktop(name):
    path = OUT / name
    picture = make_desktop.draw_desktop(WIDTH, HEIGHT)
    picture.save(path)
    return path


def on_user_display():
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    print("run: starting the saver on display %s; click anywhere to end it" % env["DISPLAY"])
    code = subprocess.call(["wine", str(SAVER), "/S"], env=env, stdin=subprocess.DEVNULL)
    if code != 0:
        raise Failure("the saver ended with exit code %d" % code)
    print("run: the saver ended normally")


class OpacityWatch:
    """Reads the saver's call trace as Wine writes it, noting when the window's
    opacity was last set and when it reached 255."""

    CALL = re.compile(r"Call user32\.SetLayeredWindowAttributes\(\w+,\w+,(\w+),(\w+)\)")

    def __init__(self, stream):
        self.steps = []  # (time, alpha)
        self.opaque_at = None
        self.opaque = threading.Event()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in iter(stream.readline, b""):
            m = self.CALL.search(line.decode("ascii", "replace"))
            if not m or not int(m.group(2), 16) & 2:  # LWA_ALPHA
                continue
            now = time.monotonic()
            alpha = int(m.group(1), 16) & 0xFF
            self.steps.append((now, alpha))
            if alpha == 255 and self.opaque_at is None:
                self.opaque_at = now
                self.opaque.set()


def wait_for(what, check, process, timeout=WAIT_SECONDS, interval=0.02):
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if process.poll() is not None:
            raise Failure(
                "the saver ended (exit code %d) while waiting for %s" % (process.returncode, what)
            )
        if time.monotonic() > deadline:
            raise Failure("gave up after %d s waiting for %s" % (timeout, what))
        time.sleep(interval)


def end_with_click(session, window, process):
    """Clicks where a user would, on the saver's window, and waits for the
    saver to end with exit code 0."""
    session.click(window.x + window.width // 2, window.y + window.height // 2)
    try:
        code = process.wait(END_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure("the saver did not end within %d s of the click" % END_SECONDS)
    if code != 0:
        raise Failure("the saver ended with exit code %d after the click" % code)


def saver_window(session):
    """The saver's window, once the X server shows it. The application's own
    window is mapped too, as a 1x1 stub; the saver's window is the other one."""
    found = session.xdotool("search", "--onlyvisible", "--class", r"^nebulo\.scr$").stdout
    ids = {int(w) for w in found.split()}
    return next((w for w in session.x_windows() if w.id in ids and w.width * w.height > 1), None)


def settled_screen(session, before):
    """The screen once it differs from before and two shots in a row agree: the
    last fade step may still be on its way to the X server."""
    shots = [before]

    def settled(shot):
        shots.append(shot)
        return shot != before and shot == shots[-2]

    return session.wait_screen("the screen to settle", settled, timeout=WAIT_SECONDS)


def on_virtual_display():
    sys.path.insert(0, str(ROOT / "tests" / "support"))
    os.environ["NEBULO_WIN32_BUILD"] = str(WIN32)
    import testbench  # the Wine test bench: Xvfb, a private prefix, screenshots, clicks

    print("run: no DISPLAY; running the saver on a virtual %dx%d display" % (WIDTH, HEIGHT))
    desktop = sample_desktop("desktop.bmp")
    try:
        run_in_session(testbench, desktop)
    except testbench.Timeout as timeout:
        raise Failure(str(timeout))
    except (RuntimeError, FileNotFoundError, subprocess.SubprocessError) as error:
        raise Failure("the virtual display or Wine could not be set up: %s" % error)
    finally:
        desktop.unlink(missing_ok=True)


def run_in_session(testbench, desktop):
    """Everything started here is stopped, and the display and the Wine prefix
    are removed, when the session ends, on every path out of it."""
    session = testbench.Session(WIDTH, HEIGHT, 24, name="run")
    try:
        with session:
            watch, window_at, start = show_and_end(session, desktop)
    finally:
        shutil.rmtree(session.artifacts, ignore_errors=True)
    print("run: the saver faded in and ended with exit code 0 on a click")
    print("  before: " + shown(OUT / "before.png"))
    print("  after:  " + shown(OUT / "after.png"))
    print("  from the start to the window shown: %.2f s" % (window_at - start))
    print("  from the start to full opacity:     %.2f s" % (watch.opaque_at - start))


def show_and_end(session, desktop):
    """Shows the desktop, runs the saver over it, takes the two pictures and
    ends the saver with a click. Returns the opacity watch and the times."""
    session.show_picture(desktop, timeout=WAIT_SECONDS)
    before = session.screenshot(save=OUT / "before.png")
    session.set_relay_filter(["user32.SetLayeredWindowAttributes"])

    start = time.monotonic()
    process = session.start([SAVER, "/S"], debug="-all,+relay", stderr=subprocess.PIPE)
    watch = OpacityWatch(process.stderr)
    window = wait_for("its window to appear", lambda: saver_window(session), process)
    window_at = time.monotonic()
    wait_for("full opacity", watch.opaque.is_set, process)
    after = settled_screen(session, before)
    after.save(OUT / "after.png")

    if (window.x, window.y, window.width, window.height) != (0, 0, WIDTH, HEIGHT):
        print(
            "run: note: the saver's window covers %dx%d at (%d, %d), not the whole display"
            % (window.width, window.height, window.x, window.y)
        )
    end_with_click(session, window, process)
    return watch, window_at, start


def main():
    OUT.mkdir(exist_ok=True)
    try:
        if not SAVER.exists():
            raise Failure("the Windows build has no saver at " + shown(SAVER))
        if os.environ.get("DISPLAY"):
            on_user_display()
        else:
            on_virtual_display()
    except Failure as failure:
        print("run: " + str(failure), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("run: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
