"""installer: the NSIS installer and its uninstaller, silently (/S), in a
fresh prefix. Installed, the program, its Start-menu entry and its one
uninstall entry are there; an upgrade removes the earlier version through its
own uninstaller and leaves one entry; the uninstaller removes all of it, and
the folder of per-user programs only if the installer made it. Each refusal
ends with exit code 2 and changes no file, entry or shortcut: while the program
runs (also as another user, whose mutex this user may not open), while
another installer or uninstaller runs, and while another process holds any
installed file, which the upgrade then leaves whole. A folder holding files
of the user's, given with /D= or typed on the directory page, gets the
program's own folder inside it, and the user's files are as they were after
the install and the uninstall. An install cut short can still be removed.
wine_helper.c stands in for the other processes."""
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


def linux_path(session, path):
    r"""C:\FOLDER\NAME of the prefix, as a Linux path."""
    return os.path.join(session.prefix, "drive_c", *path[len("C:\\"):].split("\\"))


def install_typed(session, installer, folder, refused=False):
    """Runs the installer as a user does: agrees to the licence, types FOLDER
    on the directory page, installs, and closes it when it has completed.
    REFUSED: FOLDER is not to be installed into, and the installer says so
    and stays on the page, where the user cancels. Returns its exit code."""
    process = session.start([installer], open(os.path.join(session.folder, "typed.log"), "wb"))
    page = session.window("Setup: License", timeout=60)
    time.sleep(1)
    session.focus(page)
    session.key("Return")
    session.window("Setup: Installation Folder", timeout=60)
    time.sleep(1)
    # The folder's field has the keyboard.
    session.key("ctrl+a")
    session.type(folder)
    time.sleep(0.5)
    session.screenshot("typed-folder", "root")
    session.key("Return")
    if refused:
        box = session.window("Setup$", timeout=60)
        time.sleep(1)
        session.screenshot("typed-folder-refused", "root")
        session.focus(box)
        session.key("Return")
        page = session.window("Setup: Installation Folder", timeout=60)
        check(process.poll() is None, f"with {folder} typed, the installer says why and stays on its directory page")
        session.focus(page)
        session.key("Escape")
        code = ended(process, "the installer did not end on Cancel")
        session.settle()
        return code
    done = session.window("Setup: Completed", timeout=300)
    time.sleep(1)
    session.focus(done)
    session.key("Return")
    code = ended(process, "the installer did not end on Close")
    session.settle()
    check(code == 0, f"the installer run as a user does, with {folder} typed, ended with exit code {code}")
    return code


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
    # Any of its files held by another process (the program, the notices
    # open in an editor, a licence in a subfolder, the file only it has):
    # the upgrade and its uninstaller stop before removing any, with the
    # earlier version whole: its files, its uninstaller, its entry of version
    # 0.9.0.
    earlier = state()
    for held in (EXE, "THIRD-PARTY-NOTICES.txt", r"licences\GPL-3.0-only.txt", "OLD.txt"):
        with helper.holding("hold", f"{windows_folder}\\{held}", "holding"):
            refused(f"with the installed {held} held open by another process", earlier)
            # The installer finds it itself, whatever the earlier
            # uninstaller would do: it does not start that.
            processes = helper.trace(session.windows_path(installer), "/S")
            check(processes[0][1] == REFUSED and not [path for path, _ in processes[1:]
                                                      if re.search(r"\\(uninstall|Un[^\\]*)\.exe$", path, re.I)],
                  f"with the installed {held} held, the installer ends with exit code {REFUSED} before it starts "
                  f"the earlier version's uninstaller ({processes})")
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
    # Nor does an uninstaller, in place or started from Settings.
    result = run_command_line(session, f'"{windows_folder}\\uninstall.exe" /S _?={windows_folder}', timeout=300)
    check_refused("with an installer running, the uninstaller", result.returncode, upgraded)
    check_refused("with an installer running, the uninstaller run as Settings runs it",
                  uninstall_as_settings_does(session, helper), upgraded)
    session.focus(page)
    session.key("Escape")
    code = ended(first, "the first installer did not end on Cancel")
    check(not changes(upgraded, state()), f"the first installer, cancelled, ended (exit code {code}) and changed nothing")

    # An uninstaller at its first page: no installer runs meanwhile.
    uninstalling = session.start([f"{windows_folder}\\uninstall.exe"],
                                 open(os.path.join(session.folder, "uninstaller.log"), "wb"))
    page = session.window("Uninstall: ", timeout=60)
    time.sleep(1)
    result = session.wine([installer, "/S"], timeout=300)
    check_refused("with an uninstaller running, the installer", result.returncode, upgraded)
    session.focus(page)
    session.key("Escape")
    session.settle()
    check(not changes(upgraded, state()), f"the uninstaller, cancelled, ended (exit code {uninstalling.wait()}) "
          "and changed nothing")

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

    # An install cut short: over an earlier install whose licences folder
    # the user replaced with a file of that name, the install cannot make
    # the folder. The uninstaller and its entry are there already, and
    # remove what was installed, and only that.
    install("installed to be cut short next")
    shutil.rmtree(os.path.join(folder, "licences"))
    open(os.path.join(folder, "licences"), "w").write("The user's own.\r\n")
    result = session.wine([installer, "/S"], timeout=300)
    present, _, entry = state()
    check(result.returncode == REFUSED and "uninstall.exe" in present and entry is not None
          and "uninstall.exe" in entry,
          f"an install cut short ends with exit code {result.returncode}, its uninstaller and "
          f"uninstall entry already there ({sorted(present)})")
    uninstall()
    check(everything_in(folder) == {"licences"} and uninstall_entry(session) is None and not os.path.exists(shortcut),
          f"the uninstaller removes what the install cut short left, and leaves the user's file "
          f"({sorted(everything_in(folder))})")
    shutil.rmtree(folder)

    # A folder of per-user programs that was there before (made above) stays.
    install("installed where the folder of per-user programs was there before")
    uninstall()
    check(not os.path.exists(folder) and os.path.isdir(programs),
          "the uninstaller removes the program's folder and leaves the folder of per-user programs it did not make")

    # A folder chosen that holds files of the user's, with names the
    # program's files have too: the program goes to a folder of its own
    # inside it, and the user's files are as they were, installed and
    # uninstalled. An empty folder or one not there yet is used as it is.
    # Neither the folder nor one of the program's name inside it free: the
    # installer ends with exit code 2 and changes nothing.
    own = {"README.txt": b"My notes on the games.\r\n", "LICENSE.txt": b"Not a licence: a shopping list.\r\n",
           "licences/notes.txt": b"The user's own file in a folder the program has too.\r\n"}
    crowded = {**own, f"{NAME}/notes.txt": b"A folder of the program's name, made by the user.\r\n"}
    for how, chosen, fixture, goes_to in (
            ("/D=", r"C:\Games", own, rf"C:\Games\{NAME}"),
            ("typed", r"C:\Typed Games", own, rf"C:\Typed Games\{NAME}"),
            ("/D=", r"C:\Empty", {}, r"C:\Empty"),
            ("/D=", r"C:\New\Games", None, r"C:\New\Games"),
            ("/D=", r"C:\Crowded", crowded, None),
            ("typed", r"C:\Typed Crowded", crowded, None)):
        what = f"into {chosen} ({how}, {'not there' if fixture is None else f'holding {sorted(fixture)}'})"
        where = linux_path(session, chosen)
        if fixture is not None:
            os.makedirs(where)
        for name, content in (fixture or {}).items():
            os.makedirs(os.path.dirname(os.path.join(where, name)), exist_ok=True)
            open(os.path.join(where, name), "wb").write(content)
        users = everything_in(where) if fixture is not None else None

        def users_files_kept(when):
            found = {name: open(os.path.join(where, name), "rb").read() if os.path.isfile(os.path.join(where, name))
                     else None for name in fixture or {}}
            check(found == (fixture or {}), f"{what}, {when}: the user's files are as they were ({found})")

        if goes_to is None:
            if how == "typed":
                code = install_typed(session, installer, chosen, refused=True)
            else:
                code = session.wine([installer, "/S", f"/D={chosen}"], timeout=300).returncode
            check(code == (1 if how == "typed" else REFUSED) and uninstall_entry(session) is None and not os.path.exists(shortcut)
                  and everything_in(where) == users,
                  f"installing {what} ends with exit code {code} and changes nothing "
                  f"({sorted(everything_in(where) - users)} added)")
            users_files_kept("refused")
            continue
        if how == "typed":
            install_typed(session, installer, chosen)
        else:
            result = session.wine([installer, "/S", f"/D={chosen}"], timeout=300)
            session.settle()
            check(result.returncode == 0, f"installing {what}: exit code {result.returncode}")
        location = entry_values(uninstall_entry(session) or "").get("InstallLocation")
        target = linux_path(session, goes_to)
        present = sorted(p for p in everything_in(target) if os.path.isfile(os.path.join(target, p)))
        users_files_kept("installed")
        check(location == goes_to and present == files,
              f"installed {what}: the program is in {goes_to} (the entry has {location}; {present})")
        uninstall()
        users_files_kept("uninstalled")
        # The folder given goes if the installer made it, or it was empty
        # (and the one above it, C:\New, made by the installer too).
        left = everything_in(where) if os.path.exists(where) else None
        check(uninstall_entry(session) is None and left == (users or None)
              and os.path.exists(os.path.dirname(where)) == (fixture is not None),
              f"uninstalled {what}: only the user's files are left ({sorted(left or [])})")
