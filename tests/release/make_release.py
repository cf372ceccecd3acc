"""The release tests' fixture: a throwaway certificate authority and
code-signing certificate, and a signed release made with them from this
checkout (a build from scratch), its archive's files unpacked beside it.
Everything goes into a fresh WORK folder (release_bench.py)."""

import shutil
import sys

from release_bench import PKI, PROGRAMS, RELEASE, WORK, make_pki, release, unpack


def main():
    if WORK.exists():
        shutil.rmtree(WORK)  # this fixture's own folder, from an earlier run
    WORK.mkdir(parents=True)
    make_pki(PKI)
    result = release(RELEASE)
    (WORK / "release.out").write_text(result.stdout)
    (WORK / "release.err").write_text(result.stderr)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if result.returncode != 0:
        print(f"make_release: scripts/release failed with exit code {result.returncode}",
              file=sys.stderr)
        return 1
    [archive] = RELEASE.glob("nebulo-*-win32.zip")
    unpack(archive, PROGRAMS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
