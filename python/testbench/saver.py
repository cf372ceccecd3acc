"""The saver seen from outside: started with its call trace on, the calls of
its own that tell what it did, read from the trace while it runs."""

import time

from . import paths, relay
from .session import Timeout

# The calls of interest; prepare() limits the trace to them.
SAVER_CALLS = [
    "gdi32.BitBlt", "user32.GetWindowLongA", "user32.SetWindowLongA", "user32.CreateWindowExA",
    "user32.CreateWindowExW", "user32.ShowWindow", "user32.SetLayeredWindowAttributes",
    "user32.ShowCursor", "kernel32.Sleep", "user32.MessageBoxA",
]
# The opacity of each step of the fade.
OPACITIES = [10, 20, 31, 41, 51, 61, 71, 82, 92, 102, 112, 122, 133, 143, 153, 163, 173, 184, 194,
             204, 214, 224, 235, 245, 255]
# The title of the application window and of its message boxes.
TITLE = "Nebulo Bildschirmschoner"
SRCCOPY = 0x00CC0020
GWL_EXSTYLE = 0xFFFFFFEC


def prepare(session):
    """Traces the saver's calls of interest in the session's later runs."""
    session.set_relay_filter(SAVER_CALLS)


def string_arg(raw):
    """The text of a string argument as the trace prints it: 0032f0 "text"."""
    return raw.split(" ", 1)[1].strip('"') if " " in raw else None


class Trace:
    """The saver's own calls, read from a live trace file."""

    def __init__(self, path, saver):
        self.path = path
        self.image = relay.image_range(saver)

    def calls(self):
        return relay.calls(self.path, caller_range=self.image)

    def events(self):
        """The calls that tell the story, as tuples; window handles as they are."""
        found = []
        for c in self.calls():
            a = c.args
            if c.name == "BitBlt" and a[8] == SRCCOPY:
                found.append(("capture", a[3], a[4]))
            elif c.name == "SetWindowLongA" and a[1] == GWL_EXSTYLE:
                found.append(("exstyle", a[0], a[2]))
            elif c.name.startswith("CreateWindowEx"):
                found.append(("create", string_arg(c.raw_args[1]), a[0], a[3], c.retval))
            elif c.name == "SetLayeredWindowAttributes":
                found.append(("opacity", a[0], a[2], a[3]))
            elif c.name == "ShowWindow":
                found.append(("show", a[0], a[1]))
            elif c.name == "ShowCursor":
                found.append(("cursor", a[0]))
            elif c.name == "Sleep":
                found.append(("sleep", a[0]))
            elif c.name == "MessageBoxA":
                found.append(("message", string_arg(c.raw_args[1]), string_arg(c.raw_args[2]),
                              a[3]))
        return found

    def wait(self, what, check, process, timeout=60):
        """Polls the trace until check(events) holds."""
        deadline = time.monotonic() + timeout
        while True:
            events = self.events()
            if check(events):
                return events
            if process.poll() is not None:
                raise AssertionError(f"the saver ended ({process.returncode}) before {what}")
            if time.monotonic() > deadline:
                raise Timeout(f"no {what} within {timeout} s: {events[-5:]}")
            time.sleep(0.05)


def fade_done(events):
    return sum(1 for e in events if e[0] == "sleep") >= len(OPACITIES)


def start_saver(session, args, name, env=None):
    """Starts a program of the saver's with the call trace on; (process, Trace)."""
    trace_path = session.artifacts / f"trace-{name}.txt"
    with open(trace_path, "w") as err:
        process = session.start(args, debug="-all,+relay", stderr=err, env=env)
    return process, Trace(trace_path, paths.saver())
