#!/usr/bin/python3
"""The second half of scripts/run, once both presets are built; scripts/run
puts the project's package, python/testbench, on PYTHONPATH.

With a display (DISPLAY set) it starts the saver on it, under Wine, as a user
would see it. Without one it runs the saver on a virtual display over a sample
desktop, writes out/before.png and out/after.png and says how long the saver
took to show its window and to become fully opaque.

The saver logs nothing, so the times are taken from outside: the window from
the X server (the saver's X window mapped), the opacity from Wine's call trace
of the layered-window calls, read as it is written.
"""

import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import testbench  # the Wine test bench: Xvfb, a private prefix, screenshots, clicks
from testbench import desktop, watch

ROOT = Path(__file__).resolve().parents[1]
OUT = ROOT / "out"
WIDTH, HEIGHT = 1280, 800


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
    desktop.draw_desktop(WIDTH, HEIGHT).save(path)
    return path


def on_user_display():
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    print("run: starting the saver on display %s; click anywhere to end it" % env["DISPLAY"])
    code = subprocess.call(["wine", str(SAVER), "/S"], env=env, stdin=subprocess.DEVNULL)
    if code != 0:
        raise Failure("the saver ended with exit code %d" % code)
    print("run: the saver ended normally")


def settled_screen(session, before):
    """The screen once it differs from before and two shots in a row agree: the
    last fade step may still be on its way to the X server."""
    shots = [before]

    def settled(shot):
        shots.append(shot)
        return shot != before and shot == shots[-2]

    return session.wait_screen("the screen to settle", settled, timeout=watch.WAIT_SECONDS)


def on_virtual_display():
    print("run: no DISPLAY; running the saver on a virtual %dx%d display" % (WIDTH, HEIGHT))
    picture = sample_desktop("desktop.bmp")
    try:
        run_in_session(picture)
    except (testbench.Timeout, watch.SaverFailed) as failure:
        raise Failure(str(failure))
    except (RuntimeError, FileNotFoundError, subprocess.SubprocessError) as error:
        raise Failure("the virtual display or Wine could not be set up: %s" % error)
    finally:
        picture.unlink(missing_ok=True)


def run_in_session(picture):
    """Everything started here is stopped, and the display and the Wine prefix
    are removed, when the session ends, on every path out of it."""
    session = testbench.Session(WIDTH, HEIGHT, 24, name="run")
    try:
        with session:
            trace, window_at, start = show_and_end(session, picture)
    finally:
        shutil.rmtree(session.artifacts, ignore_errors=True)
    print("run: the saver faded in and ended with exit code 0 on a click")
    print("  before: " + shown(OUT / "before.png"))
    print("  after:  " + shown(OUT / "after.png"))
    print("  from the start to the window shown: %.2f s" % (window_at - start))
    print("  from the start to full opacity:     %.2f s" % (trace.opaque_at - start))


def show_and_end(session, picture):
    """Shows the desktop, runs the saver over it, takes the two pictures and
    ends the saver with a click. Returns the trace and the times."""
    session.show_picture(picture, timeout=watch.WAIT_SECONDS)
    before = session.screenshot(save=OUT / "before.png")
    session.set_relay_filter(["user32.SetLayeredWindowAttributes"])

    process, trace, start = watch.start(session, SAVER)
    window = watch.wait_for("its window to appear", lambda: watch.saver_window(session), process)
    window_at = time.monotonic()
    watch.wait_for("full opacity", trace.opaque.is_set, process)
    after = settled_screen(session, before)
    after.save(OUT / "after.png")

    if (window.x, window.y, window.width, window.height) != (0, 0, WIDTH, HEIGHT):
        print(
            "run: note: the saver's window covers %dx%d at (%d, %d), not the whole display"
            % (window.width, window.height, window.x, window.y)
        )
    watch.end_with_click(session, window, process)
    return trace, window_at, start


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
