"""The saver watched as a user meets it, as scripts/run and
bench/saver_timing.py clock it: started over whatever the session's screen
shows, its window seen as the X server maps it, its call trace read line by
line while Wine writes it, and a click on its window to end it.

The saver logs nothing, so every time is taken from outside, on this
process's clock (Wine's own timestamps come in steps of 16 ms)."""

import re
import subprocess
import threading
import time
from dataclasses import dataclass, field

from .session import Timeout

WAIT_SECONDS = 120  # for each step; a cold Wine prefix alone may take 30 s
END_SECONDS = 30  # from the click to the saver's end
LWA_ALPHA = 2

# "0024:Call user32.ReleaseDC(00010020,01010043) ret=0040153a"
TRACE_LINE = re.compile(r"^[0-9a-f]+:(Call|Ret)\s+(\w+\.\w+)\((.*?)\)")


class SaverFailed(Exception):
    """The saver ended before what was awaited, or not as a click should end it."""


@dataclass
class TraceStep:
    time: float  # when it was read, on time.monotonic()
    kind: str  # "Call" or "Ret"
    function: str  # "user32.ReleaseDC"
    args: str


@dataclass
class LiveTrace:
    """The saver's call trace as Wine writes it, read on a thread of its own;
    notes when the opacity first reached 255."""

    steps: list = field(default_factory=list)
    opaque_at: float = None
    opaque: threading.Event = field(default_factory=threading.Event)
    reader: threading.Thread = None  # join it to have every line of an ended saver

    def follow(self, stream):
        self.reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            now = time.monotonic()
            m = TRACE_LINE.match(raw.decode("ascii", "replace"))
            if not m:
                continue
            step = TraceStep(now, m.group(1), m.group(2), m.group(3))
            self.steps.append(step)
            if step.kind == "Call" and step.function == "user32.SetLayeredWindowAttributes":
                args = step.args.split(",")
                alpha = len(args) == 4 and int(args[3], 16) & LWA_ALPHA
                if alpha and int(args[2], 16) & 0xFF == 255 and self.opaque_at is None:
                    self.opaque_at = now
                    self.opaque.set()


def start(session, saver):
    """Starts `saver /S` traced, with the session's relay filter (set it
    first); returns (process, LiveTrace, the start on time.monotonic())."""
    trace = LiveTrace()
    started = time.monotonic()
    process = session.start([saver, "/S"], debug="-all,+relay", stderr=subprocess.PIPE)
    trace.follow(process.stderr)
    return process, trace, started


def wait_for(what, check, process, timeout=WAIT_SECONDS, interval=0.02):
    """Polls check() until it gives something true and returns that; raises
    SaverFailed if the saver ends first, Timeout after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if process.poll() is not None:
            raise SaverFailed(
                "the saver ended (exit code %d) while waiting for %s" % (process.returncode, what)
            )
        if time.monotonic() > deadline:
            raise Timeout("gave up after %d s waiting for %s" % (timeout, what))
        time.sleep(interval)


def saver_window(session):
    """The saver's window, once the X server shows it, or None. The
    application's own window is mapped too, as a 1x1 stub; the saver's window
    is the other one."""
    found = session.xdotool("search", "--onlyvisible", "--class", r"^nebulo\.scr$").stdout
    ids = {int(w) for w in found.split()}
    return next((w for w in session.x_windows() if w.id in ids and w.width * w.height > 1), None)


def end_with_click(session, window, process):
    """Clicks where a user would, on the saver's window, and waits for the
    saver to end with exit code 0."""
    session.click(window.x + window.width // 2, window.y + window.height // 2)
    try:
        code = process.wait(END_SECONDS)
    except subprocess.TimeoutExpired:
        raise SaverFailed("the saver did not end within %d s of the click" % END_SECONDS)
    if code != 0:
        raise SaverFailed("the saver ended with exit code %d after the click" % code)
