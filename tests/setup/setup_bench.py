"""What the setup program's tests share: running the setup program and its
uninstaller in a bench session, reading the registry back with `wine reg`,
and the files as the build made them. Each session is a fresh prefix and
display of its own (see python/README.md)."""

import fcntl
import os
import re
import subprocess
import zipfile
from pathlib import Path

import testbench


def _built(pattern):
    # For runs by hand: the build's one file of that name (CMake passes them in).
    found = sorted(testbench.paths.WIN32_BUILD.glob(pattern))
    return found[-1] if found else testbench.paths.WIN32_BUILD / pattern


SETUP = Path(os.environ.get("NEBULO_SETUP") or _built("nebulo-*-setup.exe"))
ARCHIVE = Path(os.environ.get("NEBULO_ARCHIVE") or _built("nebulo-*-win32.zip"))
VERSION = os.environ.get("NEBULO_VERSION") or SETUP.name.split("-")[1]

UNINSTALL_KEYS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = UNINSTALL_KEYS + r"\Nebulo"
# Where another program has taken that key, the setup program's own second name.
SECOND_KEY = UNINSTALL_KEYS + r"\Nebulo.ScreenSaver"
# The value that makes an entry Nebulo's (packaging/nebulo.nsi).
MARK_VALUE = "NebuloSetup"
MARK = "Nebulo screen saver {6B1D2F0E-7C43-4E0A-9A55-3E8F1C2D4B67}"
# The exit codes of the setup program and of the uninstaller run in place,
# with what winget's manifest maps each to.
EXIT = {"done": 0, "cancelled": 1, "failed": 2, "in use": 3, "running": 4, "no space": 5,
        "invalid": 6, "not ours": 7}
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
SAVER_VALUE = "SCRNSAVE.EXE"
FILES = ("nebulo.scr", "LIESMICH.txt", "README.txt", "LICENSE.txt")
UNINSTALLER = "uninstall.exe"
SHORTCUTS = ("Nebulo als Bildschirmschoner wählen.lnk", "Choose Nebulo as screen saver.lnk")


def archive_files():
    """The files the setup program must install, as the release archive holds
    them (all but the tool, which is for the portable Nebulo only)."""
    with zipfile.ZipFile(ARCHIVE) as z:
        return {name: z.read(name) for name in z.namelist() if name != "nebulo-blur.exe"}


def wait_idle(session, timeout=120):
    """Waits until every program in the session's prefix has ended: the
    uninstaller goes on in a copy of itself after the one started returns.
    `wineserver -w` returns when the prefix's own server has gone."""
    subprocess.run(["wineserver", "-w"], env=session.env, timeout=timeout, check=True)


def run_setup(session, *args, env=None, timeout=180):
    """Runs the setup program with these switches to its end (and that of
    everything it started); returns its exit code. /D= goes on the command
    line as an administrator types it, unquoted even with blanks (wine would
    quote a single argument with blanks, and the setup program would not
    take it)."""
    words = [w for a in args for w in (a.split(" ") if a.upper().startswith("/D=") else [a])]
    result = session.run([SETUP, *words], env=env, timeout=timeout)
    wait_idle(session)
    return result.returncode


def uninstall(session, folder, *args, timeout=180):
    """Runs the installed uninstaller (a Windows folder) and waits for its copy."""
    result = session.run([folder + "\\" + UNINSTALLER, *args], timeout=timeout)
    wait_idle(session)
    return result.returncode


_LINE = re.compile(r"^ {4}(.+?) {4}(REG_[A-Z_]+) {4}(.*)$")


def reg_values(session, key):
    """The values of a registry key as {name: data} (DWORDs as ints), read
    with `wine reg query`; None when the key does not exist."""
    result = session.run(["reg", "query", key])
    if result.returncode != 0:
        return None
    values = {}
    lines = result.stdout.replace("\r", "").split("\n")
    header = key.replace("HKCU", "HKEY_CURRENT_USER")
    # Only the key's own values, not those of its subkeys listed after them.
    inside = False
    for line in lines:
        if not line.startswith(" "):
            inside = line.strip().lower() == header.lower()
            continue
        m = _LINE.match(line)
        if inside and m:
            name, kind, data = m.groups()
            values[name] = int(data, 16) if kind == "REG_DWORD" else data
    return values


def saver(session):
    """The user's screen saver as Windows starts it, or None for "(None)"."""
    return reg_values(session, DESKTOP_KEY).get(SAVER_VALUE)


def set_saver(session, path):
    session.run(["reg", "add", DESKTOP_KEY, "/v", SAVER_VALUE, "/t", "REG_SZ", "/d", path, "/f"])


def windows_env(session, name):
    """A variable of the Windows environment, e.g. LOCALAPPDATA."""
    out = session.run(["cmd", "/c", "echo", f"%{name}%"]).stdout.strip()
    return out


def unix_path(session, windows_path):
    """Where a path of a drive of the session's prefix lies (C: or one that
    a test maps, each a link in dosdevices). Only for long names."""
    drive, rest = windows_path.split(":", 1)
    return (session.prefix.path / "dosdevices" / f"{drive.lower()}:"
            / rest.strip("\\").replace("\\", "/"))


def outermost_missing(session, windows_path):
    """The outermost folder of a C: path that does not exist yet ("" if it
    does): what a setup program installing there makes."""
    made = ""
    path = windows_path
    while path.count("\\") and not unix_path(session, path).exists():
        made, path = path, path.rsplit("\\", 1)[0]
    return made


def start_menu(session):
    return unix_path(session, windows_env(session, "APPDATA")
                     + r"\Microsoft\Windows\Start Menu\Programs")


def german_locale():
    """Environment for a German user: Wine takes the user's language from the
    Linux locale, which must exist for file names beyond ASCII to work. It is
    compiled once per build tree (LOCPATH), under a lock."""
    folder = testbench.paths.WINE_WORK.parent / "locales"
    folder.mkdir(parents=True, exist_ok=True)
    with open(folder / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (folder / "de_DE.UTF-8" / "LC_CTYPE").exists():
            subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                            str(folder / "de_DE.UTF-8")], check=True, timeout=120,
                           capture_output=True)
    return {"LOCPATH": str(folder), "LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"}


ENGLISH = {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}


def idle_state(session):
    """Every file and folder under C: and every key of the user's registry,
    as the prefix holds them once idle (the registry reaches user.reg when
    the wineserver ends). A first run lets Wine finish setting up the copy."""
    session.run(["cmd", "/c", "exit"])
    wait_idle(session)
    drive = session.prefix.path / "drive_c"
    files = {str(p.relative_to(drive)) for p in drive.rglob("*")}
    text = (session.prefix.path / "user.reg").read_text(errors="replace")
    keys = set(re.findall(r"^\[(.+?)\] \d+", text, re.M))
    return files, keys


# What an uninstallation leaves on purpose: the parent of all uninstall keys,
# and the uninstaller's copy of itself in the temporary folder (NSIS marks it
# for deletion at the next start of Windows).
LEFT_ON_PURPOSE = [
    re.compile(r"^users/[^/]+/Temp/~nsu\w*\.tmp(/Un\.exe)?$"),
    re.compile(r"^Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall$"),
]


def left_behind(before, after):
    """What is in `after` but not in `before` (idle_state), less LEFT_ON_PURPOSE."""
    new = (after[0] - before[0]) | (after[1] - before[1])
    return sorted(p for p in new if not any(r.match(p) for r in LEFT_ON_PURPOSE))


def version_strings(path):
    """The string tables of a program's version block, read with pefile:
    {"0409": {"FileDescription": ..., ...}, "0407": {...}} (by language)."""
    import pefile

    pe = pefile.PE(str(path))
    tables = {}
    for info in (entry for group in pe.FileInfo for entry in group):
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode()[:4]] = {
                    k.decode(): v.decode() for k, v in table.entries.items()}
    return tables
