"""Makes a fresh Wine prefix for the tool's tests, or stops its wineserver.

    wine_prefix.py setup PREFIX
    wine_prefix.py stop PREFIX
"""

import os
import shutil
import subprocess
import sys


def wine_environment(prefix):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all',
               WINEDLLOVERRIDES='mscoree,mshtml=')  # no Mono or Gecko installer
    env.pop('DISPLAY', None)  # a console program needs no X display
    return env


def main(action, prefix):
    env = wine_environment(prefix)
    if action == 'setup':
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(['wineboot', '-i'], env=env, check=True, timeout=240)
        subprocess.run(['wineserver', '-w'], env=env, check=True, timeout=120)
    elif action == 'stop':
        subprocess.run(['wineserver', '-k'], env=env, check=False, timeout=60)
    else:
        sys.exit(f'unknown action {action!r}')


class PersistentServer:
    """Keeps the prefix's wineserver and Wine's own background services up for
    the many short runs of one test, which would otherwise each start them
    anew. They are started here with their output going nowhere: started by a
    run whose output is read, they would hold its pipe open until they end."""

    def __init__(self, prefix, program):
        self.env = wine_environment(prefix)
        self.program = program

    def __enter__(self):
        quiet = dict(env=self.env, timeout=120, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['wineserver', '-p'], check=True, **quiet)
        subprocess.run(['wine', self.program, '--help'], check=False, **quiet)
        return self

    def __exit__(self, *exc):
        subprocess.run(['wineserver', '-k'], env=self.env, check=False, timeout=60)


if __name__ == '__main__':
    main(*sys.argv[1:])
