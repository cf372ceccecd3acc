#!/usr/bin/python3
"""Times the saver of the 32-bit Windows build under Wine, as a user meets it:
from its start to its window shown and to full opacity, on virtual displays
of the given sizes, over a sample desktop, N runs a size, with the share the
blur takes of it.

The window counts as shown once the X server maps it, full opacity once
Wine's call trace shows the last opacity step; both are clocked here, from
the moment wine is started, as scripts/run does. The blur is timed inside
the saver's own run from the same trace, each call clocked as Wine writes it
(Wine's own timestamps come in steps of 16 ms): from the end of the screen
capture (the desktop's DC released after the copy) to the blurred picture in
the form's image, where the form's setup begins (the application window's
style read), so that what handing the picture over costs counts too. Each
run ends with a click on the saver.

Needs the win32 preset built (nebulo.scr and the Wine test programs).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PACKAGE = ROOT / "python"

# Started by hand, the script finds the project's Python package as ctest and
# scripts/run have theirs find it: on PYTHONPATH, set here for a second start.
if str(PACKAGE) not in os.environ.get("PYTHONPATH", "").split(os.pathsep):
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(PACKAGE),
                                                             os.environ.get("PYTHONPATH")]))
    os.execv(sys.executable, [sys.executable, str(Path(__file__).resolve()), *sys.argv[1:]])

# The Wine test bench (Xvfb, a private prefix, screenshots, the saver watched
# from outside), imported in main() once the build's folders are set.
testbench = desktop = watch = None

# The calls that mark the steps; with a filter, Wine traces nothing else.
TRACED = [
    "gdi32.BitBlt",
    "user32.ReleaseDC",
    "gdi32.DeleteDC",
    "user32.GetWindowLongA",
    "user32.SetLayeredWindowAttributes",
]


class Failure(Exception):
    """Ends the run with this message."""


def parse_size(text):
    m = re.fullmatch(r"(\d+)x(\d+)", text)
    if not m or int(m.group(1)) <= 0 or int(m.group(2)) <= 0:
        raise argparse.ArgumentTypeError("not a size WIDTHxHEIGHT: %r" % text)
    return int(m.group(1)), int(m.group(2))


@dataclass
class Spans:
    capture: float = None
    blur: float = None
    conversion: float = None


def spans(steps):
    """The steps' lengths in seconds, None where the trace lacks a mark: the
    capture, from the first BitBlt to the Ret of the desktop's ReleaseDC; the
    blur, from there to the next GetWindowLongA (the form's setup, which
    follows the blurred picture handed to the form's image); and within the
    blur, the conversion of the captured picture to 24 bits, up to the first
    DeleteDC (the captured bitmap's canvas, which goes with its pixels)."""

    def find(kind, function, start=0, end=None):
        return [
            i
            for i in range(start, len(steps) if end is None else end)
            if steps[i].kind == kind and steps[i].function == function
        ]

    def seconds(a, b):
        return steps[b].time - steps[a].time

    found = Spans()
    copies = find("Call", "gdi32.BitBlt")
    released = copies and find("Ret", "user32.ReleaseDC", copies[0])
    if not released:
        return found
    released = released[0]
    found.capture = seconds(copies[0], released)
    setup = find("Call", "user32.GetWindowLongA", released)
    if not setup:
        return found
    found.blur = seconds(released, setup[0])
    converted = find("Ret", "gdi32.DeleteDC", released, setup[0])
    if converted:
        found.conversion = seconds(released, converted[0])
    return found


@dataclass
class RunTimes:
    shown: float
    opaque: float
    spans: Spans


def one_run(session, saver):
    """Starts the saver over the desktop on screen, waits for its window and
    full opacity, ends it with a click and returns the times."""
    process, trace, start = watch.start(session, saver)
    window = watch.wait_for("its window to appear", lambda: watch.saver_window(session), process,
                            interval=0.01)
    shown = time.monotonic() - start
    watch.wait_for("full opacity", trace.opaque.is_set, process, interval=0.01)
    opaque = trace.opaque_at - start
    watch.end_with_click(session, window, process)
    trace.reader.join(10)
    return RunTimes(shown, opaque, spans(trace.steps))


def time_size(saver, width, height, runs, progress):
    """Runs the saver `runs` times on a fresh display of this size and Wine
    prefix, over the sample desktop; the first run (a cold start of the
    prefix's programs) is left out of the figures."""
    session = testbench.Session(width, height, 24, name="saver-timing-%dx%d" % (width, height))
    try:
        with session:
            picture = session.artifacts / "desktop.bmp"
            desktop.draw_desktop(width, height).save(picture)
            session.show_picture(picture, timeout=watch.WAIT_SECONDS)
            before = session.screenshot()
            session.set_relay_filter(TRACED)
            times = []
            for run in range(runs + 1):
                result = one_run(session, saver)
                progress(
                    "  %dx%d run %d%s: shown %.2f s, opaque %.2f s, capture %s, blur %s"
                    % (width, height, run, " (warm-up, not counted)" if run == 0 else "",
                       result.shown, result.opaque, milliseconds(result.spans.capture),
                       milliseconds(result.spans.blur))
                )
                if run > 0:
                    times.append(result)
                # The next capture must see the desktop again, not the saver.
                session.wait_screen("the desktop again", lambda shot: shot == before,
                                    timeout=watch.WAIT_SECONDS)
            return times
    finally:
        shutil.rmtree(session.artifacts, ignore_errors=True)


def milliseconds(seconds):
    return "%.0f ms" % (seconds * 1e3) if seconds is not None else "not in the trace"


def summary(width, height, times):
    def figures(values, unit=1, suffix=" s", digits=2):
        if not values:
            return "not in the trace"
        return "median %7.*f%s  min %7.*f%s" % (digits, statistics.median(values) * unit, suffix,
                                              digits, min(values) * unit, suffix)

    def spans(name):
        return [getattr(t.spans, name) for t in times if getattr(t.spans, name) is not None]

    lines = ["%dx%d, %d runs:" % (width, height, len(times))]
    lines.append("  start to window shown:   " + figures([t.shown for t in times]))
    lines.append("  start to full opacity:   " + figures([t.opaque for t in times]))
    lines.append("  screen capture:          " + figures(spans("capture"), 1e3, " ms", 0))
    blur = figures(spans("blur"), 1e3, " ms", 0)
    shares = [t.spans.blur / t.shown for t in times if t.spans.blur is not None]
    if shares:
        blur += "  (median %.0f %% of the time to the window shown)" % (
            100 * statistics.median(shares))
    lines.append("  blur:                    " + blur)
    lines.append("    of it, to 24 bits:     " + figures(spans("conversion"), 1e3, " ms", 0))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0].replace("\n", " "),
        epilog="The saver runs on private Xvfb displays and Wine prefixes, one a size, "
        "as the Wine tests do; nothing of the user's own display or prefix is touched.",
    )
    parser.add_argument("sizes", nargs="*", type=parse_size, metavar="WIDTHxHEIGHT",
                        help="display sizes (default 1920x1080 3840x2160)")
    parser.add_argument("--runs", type=int, default=5,
                        help="counted runs a size, after one warm-up run (default 5)")
    parser.add_argument("--build", type=Path,
                        default=Path(os.environ.get("NEBULO_WIN32_BUILD") or ROOT / "build/win32"),
                        help="the win32 build folder (default build/win32, or $NEBULO_WIN32_BUILD)")
    parser.add_argument("-q", "--quiet", action="store_true", help="no line for each run")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    build = args.build if args.build.is_absolute() else Path.cwd() / args.build
    saver = build / "nebulo.scr"
    sizes = args.sizes or [(1920, 1080), (3840, 2160)]

    # The bench reads the folders of the build when it is imported.
    os.environ["NEBULO_WIN32_BUILD"] = str(build)
    global testbench, desktop, watch
    import testbench
    from testbench import desktop, watch

    def progress(line):
        if not args.quiet:
            print(line, flush=True)

    try:
        if not saver.exists():
            raise Failure("the Windows build has no saver at %s: build the win32 preset" % saver)
        results = []
        for width, height in sizes:
            progress("saver_timing: %dx%d, %d runs" % (width, height, args.runs))
            times = time_size(saver, width, height, args.runs, progress)
            results.append(summary(width, height, times))
        print("Nebulo under %s on %s, Xvfb at depth 24, over the sample desktop"
              % (wine_version(), processor_name()))
        print("\n".join(results))
    except (Failure, watch.SaverFailed, testbench.Timeout) as failure:
        print("saver_timing: " + str(failure), file=sys.stderr)
        return 1
    except (RuntimeError, FileNotFoundError, subprocess.SubprocessError) as error:
        print("saver_timing: the virtual display or Wine could not be set up: %s" % error,
              file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("saver_timing: interrupted", file=sys.stderr)
        return 130
    return 0


def processor_name():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "an unknown processor"


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()


if __name__ == "__main__":
    sys.exit(main())
