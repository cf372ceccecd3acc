"""A virtual X display of our own (Xvfb), on a display number nobody uses."""

import ctypes
import os
import random
import select
import signal
import subprocess
import time
from pathlib import Path

# Numbers the bench takes for its displays; :20 to :29 stay free for runs by hand.
DISPLAY_NUMBERS = range(60, 100)


def _die_with_parent():
    # If the test is killed outright (a ctest timeout), the server goes too.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Display:
    """`with Display(1024, 768, 24) as d:` starts Xvfb; d.name is ":61" etc.

    It stops the server it started on leaving the block, whatever the reason."""

    def __init__(self, width=1024, height=768, depth=24, numbers=DISPLAY_NUMBERS, log=None):
        self.width, self.height, self.depth = width, height, depth
        self.numbers = list(numbers)
        self.log = Path(log) if log else None
        self.number = None
        self.process = None

    @property
    def name(self):
        return f":{self.number}"

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self, timeout=20):
        candidates = self.numbers[:]
        random.Random(os.getpid() ^ time.monotonic_ns()).shuffle(candidates)
        errors = []
        for n in candidates:
            if Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
                continue
            error = self._try(n, timeout)
            if error is None:
                return
            errors.append(f":{n}: {error}")
        raise RuntimeError("no X display could be started: " + "; ".join(errors[-3:] or
                                                                          ["all numbers busy"]))

    def _try(self, n, timeout):
        read_end, write_end = os.pipe()
        log = open(self.log, "ab") if self.log else subprocess.DEVNULL
        try:
            process = subprocess.Popen(
                ["Xvfb", f":{n}", "-screen", "0", f"{self.width}x{self.height}x{self.depth}",
                 "-nolisten", "tcp", "-noreset", "-displayfd", str(write_end)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,),
                preexec_fn=_die_with_parent)
        finally:
            os.close(write_end)
            if log is not subprocess.DEVNULL:
                log.close()
        try:
            # Xvfb writes its display number to the pipe once it takes clients;
            # it closes the pipe without a word when it cannot have that number.
            deadline = time.monotonic() + timeout
            answer = b""
            while not answer.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    process.kill()
                    process.wait()
                    return "Xvfb did not come up in time"
                chunk = os.read(read_end, 64)
                if not chunk:
                    process.wait()
                    return f"Xvfb ended with {process.returncode}"
                answer += chunk
        finally:
            os.close(read_end)
        self.number, self.process = n, process
        return None

    def stop(self):
        if self.process is None:
            return
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None
