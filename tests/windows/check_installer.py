"""installer: the NSIS installer and its uninstaller, silently (/S), in a
fresh prefix. Installed, the program, its Start-menu entry and its one
uninstall entry are there; an upgrade removes the earlier version through its
own uninstaller and leaves one entry; the uninstaller removes all of it, and
the folder of per-user programs only if the installer made it. Each refusal
ends with exit code 2 and changes no file, entry or shortcut: while the program
runs (also as another user, whose mutex this user may not open), while
another installer runs, and while another process holds the installed
program, which the upgrade then leaves whole. An install cut short can still
be removed. wine_helper.c stands in for the other processes."""
import contextlib
import glob
import os
import re
import select
import shutil
import subprocess
import sys
import time
import zipfile

from check_program import close_program, start_program
from wine_session import CheckFailed, check, in_root, log, wait_for

APP_ID = "net.morvane.RomSimpleHacker"
NAME = "MORVANE GB ROM Simple Hacker"
EXE = "morvane-rom-hacker.exe"
HERE = os.path.dirname(os.path.realpath(__file__))
HELPER_SOURCE = os.path.join(HERE, "wine_helper.c")
MINGW_CC = "x86_64-w64-mingw32-gcc-posix"
# Every refusal of the installer and the uninstaller (docs/windows.md).
REFUSED = 2


def inputs(tree, args):
    # Built the same from the same sources, the installer stands for itself.
    return (glob.glob(os.path.join(tree, "morvane-rom-hacker-*-setup.exe"))
            + [os.path.realpath(__file__), os.path.join(HERE, "check_program.py"), HELPER_SOURCE])


def user_folder(session):
    users = [u for u in glob.glob(os.path.join(session.prefix, "drive_c", "users", "*"))
             if os.path.basename(u) != "Public"]
    check(len(users) == 1, f"the Wine prefix has one user ({users})")
    return users[0]


def everything_in(folder):
    """Every file and folder under FOLDER, relative to it."""
    found = set()
    for here, folders, files in os.walk(folder):
        found.update(os.path.relpath(os.path.join(here, name), folder) for name in folders + files)
    return found


UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def uninstall_entry(session):
    result = session.wine(["reg", "query", rf"{UNINSTALL}\{APP_ID}"],
                          timeout=60, capture_output=True, text=True, errors="replace")
    return result.stdout if result.returncode == 0 else None


def entries_named(session, name):
    """How many uninstall entries Settings, Apps lists under NAME."""
    result = session.wine(["reg", "query", UNINSTALL, "/s"], timeout=60, capture_output=True, text=True,
                          errors="replace")
    return sum(1 for line in result.stdout.splitlines() if line.split() == ["DisplayName", "REG_SZ"] + name.split())


def installed_state(session, folder, shortcut):
    """The installed files with their contents, the Start-menu entry and the uninstall entry."""
    files = {}
    for path in sorted(everything_in(folder)) if os.path.isdir(folder) else []:
        full = os.path.join(folder, path)
        if os.path.isfile(full):
            files[path] = open(full, "rb").read()
    return files, os.path.isfile(shortcut), uninstall_entry(session)


def changes(before, after):
    """What differs between two installed_state()s, for a failure's message."""
    (files, shortcut, entry), (files_after, shortcut_after, entry_after) = before, after
    found = [f"{name} {'removed' if name not in files_after else 'added' if name not in files else 'changed'}"
             for name in sorted(set(files) | set(files_after)) if files.get(name) != files_after.get(name)]
    if shortcut != shortcut_after:
        found.append(f"the Start-menu entry {'added' if shortcut_after else 'removed'}")
    if entry != entry_after and None in (entry, entry_after):
        found.append(f"the uninstall entry {'added' if entry is None else 'removed'}")
    elif entry != entry_after:
        values, values_after = entry_values(entry), entry_values(entry_after)
        found += [f"the entry's {name} {values.get(name)!r} -> {values_after.get(name)!r}"
                  for name in sorted(set(values) | set(values_after)) if values.get(name) != values_after.get(name)]
    return found


def entry_values(entry):
    """reg query's lines "    NAME    TYPE    VALUE", as {NAME: VALUE}."""
    return {fields[0]: fields[2] if len(fields) > 2 else "" for fields in
            (line.strip().split("    ") for line in entry.splitlines() if line.startswith("    "))}


def run_command_line(session, line, timeout):
    """Runs LINE as it is, from a batch file: Wine quotes an argument with a
    space in it, and the uninstaller's _?= takes the rest of its command line
    unquoted. The exit code is that of the program LINE starts."""
    batch = os.path.join(session.folder, "command.bat")
    with open(batch, "w", newline="\r\n") as f:
        f.write(f"@{line}\n@exit %ERRORLEVEL%\n")
    return session.wine(["cmd", "/c", session.windows_path(batch)], timeout=timeout)


class Helper:
    """wine_helper.exe, built for this run: another process that holds a file
    or the program's mutex, or follows the processes a command line starts."""

    def __init__(self, session):
        self.session = session
        self.exe = os.path.join(session.folder, "wine_helper.exe")
        built = subprocess.run(in_root([MINGW_CC, "-std=c11", "-O2", "-Wall", "-Wextra", "-Werror", "-municode",
                                        "-static", "-o", self.exe, HELPER_SOURCE], session.folder),
                               capture_output=True, text=True)
        check(built.returncode == 0, f"wine_helper.exe was built {built.stderr.strip()}")

    @contextlib.contextmanager
    def holding(self, what, target, said):
        """Runs the helper's WHAT (hold, deny-mutex) on TARGET for as long as
        the block lasts, once it has said SAID."""
        process = subprocess.Popen([self.session.wine_program, self.exe, what, target], env=self.session.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, errors="replace")
        try:
            ready, _, _ = select.select([process.stdout], [], [], 120)
            line = process.stdout.readline().strip() if ready else "(nothing)"
            if line != said:
                raise CheckFailed(f"wine_helper {what} {target} said {line!r}, not {said!r}")
            yield
        finally:
            process.stdin.close()
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                raise CheckFailed(f"wine_helper {what} did not end")

    def trace(self, program, *arguments):
        """Runs "PROGRAM" ARGUMENTS...; returns each process it started, its
        own first: [(path, exit code)]."""
        result = self.session.wine([self.exe, "trace", program, *arguments], timeout=300, capture_output=True,
                                   text=True, errors="replace")
        started, exited = {}, {}
        for line in result.stdout.splitlines():
            event = re.fullmatch(r"(started|exited) (\d+) (.*)", line.strip())
            if event and event[1] == "started":
                started[event[2]] = event[3]
            elif event:
                exited[event[2]] = int(event[3])
        if result.returncode != 0 or not started:
            raise CheckFailed(f"wine_helper could not follow {program} (exit code {result.returncode}): "
                              f"{result.stdout.strip()}")
        return [(path, exited.get(process)) for process, path in started.items()]


def uninstall_as_settings_does(session, helper):
    r"""Runs the entry's QuietUninstallString, as Settings, Apps does: the
    uninstaller copies itself to the temporary folder (~nsuN.tmp\Un.exe),
    starts the copy and exits 0 at once; the copy does the work. Returns the
    copy's exit code, once it has ended."""
    entry = uninstall_entry(session) or ""
    line = re.search(r"QuietUninstallString\s+REG_SZ\s+(.*)", entry)
    command = re.fullmatch(r'"([^"]+)"\s*(.*)', line[1].strip()) if line else None
    if command is None:
        raise CheckFailed(f"the uninstall entry has no QuietUninstallString: {entry}")
    processes = helper.trace(command[1], *command[2].split())
    copies = [(path, code) for path, code in processes
              if re.search(r"\\~nsu[0-9A-F]+\.tmp\\Un[^\\]*\.exe$", path, re.I)]
    if processes[0][1] != 0 or len(copies) != 1 or copies[0][1] is None:
        raise CheckFailed(f"the uninstaller run as Settings runs it did not start one copy of itself that "
                          f"ran to its end: {processes}")
    log(f"the uninstaller run as Settings runs it: {processes}")
    return copies[0][1]


def ended(process, failure):
    try:
        return process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        raise CheckFailed(failure)


def staged_files(tree):
    """The folder the installer was made of (installer.nsi's FILES)."""
    script = open(os.path.join(tree, "windows", "installer.nsi"), encoding="utf-8").read()
    return re.search(r'^!define FILES "(.*)"$', script, re.M)[1]


def older_installer(session, tree):
    """An installer of version 0.9.0, made as this one is, of its files and
    OLD.txt."""
    older = os.path.join(session.folder, "older")
    shutil.rmtree(older, ignore_errors=True)
    script = open(os.path.join(tree, "windows", "installer.nsi"), encoding="utf-8").read()
    stage = staged_files(tree)
    files = os.path.join(older, os.path.basename(stage))
    shutil.copytree(stage, files)
    open(os.path.join(files, "OLD.txt"), "w").write("A file of version 0.9.0 only.\r\n")
    setup = os.path.join(older, "setup-0.9.0.exe")
    for line, replacement in ((r'^!define FILES ".*"$', f'!define FILES "{files}"'),
                              (r'^OutFile ".*"$', f'OutFile "{setup}"'),
                              (r'"DisplayVersion" "[^"]*"', '"DisplayVersion" "0.9.0"')):
        script, count = re.subn(line, lambda _: replacement, script, flags=re.M)
        check(count == 1, f"the earlier version's installer script has {replacement}")
    open(os.path.join(older, "installer.nsi"), "w", encoding="utf-8").write(script)
    package = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "packaging", "windows",
                           "package.py")
    subprocess.run([sys.executable, package, "nsis", files, os.path.join(older, "files.nsh")], check=True)
    made = subprocess.run(in_root(["sh", "-c", 'cd "$1" && makensis -V2 -NOCD -INPUTCHARSET UTF8 installer.nsi',
                                   "sh", older], older, tree))
    check(made.returncode == 0 and os.path.isfile(setup), "an installer of version 0.9.0 was made")
    return setup


def run(session, tree, args):
    """Installs, upgrades and uninstalls in a fresh prefix, and finds every
    refusal ending with exit code 2 and changing nothing."""
    session.make_prefix(fresh=True)
    helper = Helper(session)
    installers = glob.glob(os.path.join(tree, "morvane-rom-hacker-*-setup.exe"))
    check(len(installers) == 1, f"one installer was built ({installers})")
    installer = installers[0]
    zips = glob.glob(os.path.join(tree, "morvane-rom-hacker-*-windows-*.zip"))
    check(len(zips) == 1, f"one .zip was built ({zips})")
    # What it installs: the files of the .zip, and the uninstaller.
    top = os.path.basename(zips[0])[:-len(".zip")] + "/"
    files = sorted([n[len(top):] for n in zipfile.ZipFile(zips[0]).namelist() if not n.endswith("/")]
                   + ["uninstall.exe"])

    home = user_folder(session)
    programs = os.path.join(home, "AppData", "Local", "Programs")
    folder = os.path.join(programs, NAME)
    shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                            f"{NAME}.lnk")
    check(not os.path.exists(programs), "a fresh prefix has no folder of per-user programs")
    before = everything_in(home)
    windows_folder = "C:" + folder[len(os.path.join(session.prefix, "drive_c")):].replace("/", "\\")
    installed = f"{windows_folder}\\{EXE}"

    def state():
        return installed_state(session, folder, shortcut)

    def install(what, setup=installer, expected=files, version=None):
        started = time.monotonic()
        result = session.wine([setup, "/S"], timeout=300)
        session.settle()
        log(f"{what} in {time.monotonic() - started:.1f} s, exit code {result.returncode}")
        # The files are what count: a 32-bit installer that a 64-bit Wine
        # cannot run exits 0 too.
        present, has_shortcut, entry = state()
        check(result.returncode == 0 and sorted(present) == expected,
              f"{what}: the program's files are installed for the user in {folder} ({sorted(present)})")
        check(has_shortcut, f"{what}: the Start menu has {NAME}")
        check(entry is not None and "DisplayIcon" in entry and "uninstall.exe" in entry
              and (version is None or re.search(rf"DisplayVersion\s+REG_SZ\s+{re.escape(version)}\s", entry))
              and entries_named(session, NAME) == 1,
              f"{what}: Settings, Apps lists it once, with its icon, its uninstaller"
              + (f" and version {version}" if version else ""))

    def check_refused(what, code, unchanged):
        """WHAT ended with exit code 2 and changed nothing."""
        changed = changes(unchanged, state())
        check(code == REFUSED and not changed,
              f"{what} ends with exit code {REFUSED} and changes nothing (exit code {code}"
              + (f", changed: {changed})" if changed else ")"))

    def refused(why, unchanged):
        """The installer run silently and the uninstaller run in place, then as
        Settings runs it: each ends with exit code 2 and changes nothing."""
        result = session.wine([installer, "/S"], timeout=300)
        check_refused(f"{why}, the installer", result.returncode, unchanged)
        # In place (_?=) the uninstaller is waited for and its status seen.
        result = run_command_line(session, f'"{windows_folder}\\uninstall.exe" /S _?={windows_folder}', timeout=300)
        check_refused(f"{why}, the uninstaller", result.returncode, unchanged)
        check_refused(f"{why}, the uninstaller run as Settings runs it", uninstall_as_settings_does(session, helper),
                      unchanged)

    def uninstall():
        code = uninstall_as_settings_does(session, helper)
        check(code == 0, f"the uninstaller run as Settings runs it ends with exit code {code}")

    # An earlier version first, with a file this one does not have.
    install("an earlier version installed", older_installer(session, tree), sorted(files + ["OLD.txt"]), "0.9.0")
    # Its program held by another process: its uninstaller cannot remove it,
    # and the upgrade stops with the earlier version whole: its files, its
    # uninstaller, its entry of version 0.9.0.
    earlier = state()
    with helper.holding("hold", installed, "holding"):
        refused("with the installed program held open by another process", earlier)
    # Freed, the upgrade removes that file through the earlier version's own uninstaller.
    install("upgraded", version=re.search(r"morvane-rom-hacker-(.+)-windows-", installer).group(1))
    link = open(shortcut, "rb").read()
    check(EXE.encode("utf-16-le") in link or EXE.encode() in link, f"the Start-menu entry starts {EXE}")
    upgraded = state()

    # The installed program running.
    process, window = start_program(session, installed, "installed.log")
    session.screenshot("installed-program", window)
    refused("with the program running", upgraded)
    # Interactively the installer says so and offers Retry; Cancel ends it.
    asking = session.start([installer], open(os.path.join(session.folder, "asking.log"), "wb"))
    box = session.window("Setup$", timeout=60)
    time.sleep(1)
    session.screenshot("installer-asks", "root")
    session.focus(box)
    session.key("Escape")
    check_refused("with the program running, the installer asks for it to be closed, and on Cancel",
                  ended(asking, "the installer did not end on Cancel"), upgraded)
    check(process.poll() is None, "the program still runs")
    close_program(session, process, EXE)

    # The program run as administrator or as another user: its mutex is
    # there, but this user may not open it.
    with helper.holding("deny-mutex", rf"Local\{APP_ID}", "holding, denied here"):
        refused("with the program running as another user", upgraded)

    # Another installer running, here at its first page: a second one ends at once.
    first = session.start([installer], open(os.path.join(session.folder, "first-installer.log"), "wb"))
    page = session.window("Setup: ", timeout=60)
    time.sleep(1)
    result = session.wine([installer, "/S"], timeout=300)
    check_refused("with another installer running, the installer", result.returncode, upgraded)
    second = session.start([installer], open(os.path.join(session.folder, "second-installer.log"), "wb"))
    box = wait_for("the second installer's message",
                   lambda: [w for w in session.windows_named("Setup$") if w != page], 60)[0]
    time.sleep(1)
    session.screenshot("second-installer-says", "root")
    session.focus(box)
    session.key("Return")
    check_refused("with another installer running, the installer says so, and on OK",
                  ended(second, "the second installer did not end on OK"), upgraded)
    session.focus(page)
    session.key("Escape")
    code = ended(first, "the first installer did not end on Cancel")
    check(not changes(upgraded, state()), f"the first installer, cancelled, ended (exit code {code}) and changed nothing")

    install("installed again over the same version")

    uninstall()
    check(not os.path.exists(folder), "the program's folder is gone")
    check(not os.path.exists(shortcut), "the Start-menu entry is gone")
    check(uninstall_entry(session) is None, "the uninstall entry is gone")
    check(not os.path.exists(programs), "the folder of per-user programs, made by the installer, is gone")
    # The uninstaller's copies of itself in the temporary folder
    # (~nsuN.tmp\Un.exe), which NSIS marks for Windows to remove at the next
    # restart: the one thing allowed to stay.
    left = sorted(path for path in everything_in(home) - before
                  if not re.fullmatch(r"(AppData/Local/)?Temp/~nsu[0-9A-F]+\.tmp(/Un[^/]*\.exe)?", path))
    check(not left, f"nothing else is left in the user's folder ({left})")

    # An install cut short: a program file of an earlier copy that another
    # process holds cannot be replaced. The uninstaller and its entry are
    # there already, and remove what was installed.
    os.makedirs(folder)
    shutil.copy(os.path.join(staged_files(tree), EXE), folder)
    with helper.holding("hold", installed, "holding"):
        result = session.wine([installer, "/S"], timeout=300)
        present, _, entry = state()
        check(result.returncode == REFUSED and "uninstall.exe" in present and entry is not None
              and "uninstall.exe" in entry,
              f"an install cut short ends with exit code {result.returncode}, its uninstaller and "
              f"uninstall entry already there ({sorted(present)})")
    uninstall()
    check(not os.path.exists(folder) and uninstall_entry(session) is None and not os.path.exists(shortcut),
          "the uninstaller removes what the install cut short left")

    # A folder of per-user programs that was there before (made above) stays.
    install("installed where the folder of per-user programs was there before")
    uninstall()
    check(not os.path.exists(folder) and os.path.isdir(programs),
          "the uninstaller removes the program's folder and leaves the folder of per-user programs it did not make")
