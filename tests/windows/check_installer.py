"""installer: the NSIS installer and its uninstaller, silently (/S): the
program, its Start-menu entry and its one uninstall entry are there and the
installed program starts; while it runs, the installer and the uninstaller end
with an error and change nothing; installing again over the install leaves one
entry; the uninstaller removes all of it, and the folder of per-user programs
only if the installer made it."""
import glob
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

from check_program import close_program, start_program
from wine_session import CheckFailed, check, log, wait_for

APP_ID = "net.morvane.RomSimpleHacker"
NAME = "MORVANE GB ROM Simple Hacker"


def inputs(tree, args):
    # Built the same from the same sources, the installer stands for itself.
    here = os.path.dirname(os.path.realpath(__file__))
    return (glob.glob(os.path.join(tree, "morvane-rom-hacker-*-setup.exe"))
            + [os.path.realpath(__file__), os.path.join(here, "check_program.py")])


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


def uninstaller_copies_running():
    """The uninstaller runs from a copy of itself in ~nsuN.tmp in the
    temporary folder; Wine's processes carry the Windows command line."""
    running = []
    for cmdline in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            if b"~nsu" in open(cmdline, "rb").read():
                running.append(cmdline)
        except OSError:
            pass
    return running


def run_command_line(session, line, timeout):
    """Runs LINE as it is, from a batch file: Wine quotes an argument with a
    space in it, and the uninstaller's _?= takes the rest of its command line
    unquoted. The exit code is that of the program LINE starts."""
    batch = os.path.join(session.folder, "command.bat")
    with open(batch, "w", newline="\r\n") as f:
        f.write(f"@{line}\n@exit %ERRORLEVEL%\n")
    return session.wine(["cmd", "/c", session.windows_path(batch)], timeout=timeout)


def run_uninstaller(session, folder):
    """uninstall.exe /S as Settings runs it: its first copy exits at once; done
    when the copy it starts has ended."""
    session.wine([os.path.join(folder, "uninstall.exe"), "/S"], timeout=300)
    wait_for("the uninstaller's copy to end", lambda: not uninstaller_copies_running(), 120)


def older_installer(session, tree):
    """An installer of version 0.9.0, made as this one is, of its files and
    OLD.txt."""
    older = os.path.join(session.folder, "older")
    shutil.rmtree(older, ignore_errors=True)
    windows = os.path.join(tree, "windows")
    script = open(os.path.join(windows, "installer.nsi"), encoding="utf-8").read()
    stage = re.search(r'^!define FILES "(.*)"$', script, re.M).group(1)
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
    made = subprocess.run(["makensis", "-V2", "-NOCD", "-INPUTCHARSET", "UTF8", "installer.nsi"], cwd=older)
    check(made.returncode == 0 and os.path.isfile(setup), "an installer of version 0.9.0 was made")
    return setup


def run(session, tree, args):
    """Installs, upgrades and uninstalls in a fresh prefix, and with
    the program running, finds the installer and the uninstaller refusing
    and changing nothing."""
    session.make_prefix(fresh=True)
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

    def install(what, setup=installer, expected=files, version=None):
        started = time.monotonic()
        result = session.wine([setup, "/S"], timeout=300)
        session.settle()
        log(f"{what} in {time.monotonic() - started:.1f} s, exit code {result.returncode}")
        # The files are what count: a 32-bit installer that a 64-bit Wine
        # cannot run exits 0 too.
        present, has_shortcut, entry = installed_state(session, folder, shortcut)
        check(result.returncode == 0 and sorted(present) == expected,
              f"{what}: the program's files are installed for the user in {folder} ({sorted(present)})")
        check(has_shortcut, f"{what}: the Start menu has {NAME}")
        check(entry is not None and "DisplayIcon" in entry and "uninstall.exe" in entry
              and (version is None or re.search(rf"DisplayVersion\s+REG_SZ\s+{re.escape(version)}\s", entry))
              and entries_named(session, NAME) == 1,
              f"{what}: Settings, Apps lists it once, with its icon, its uninstaller"
              + (f" and version {version}" if version else ""))

    # An earlier version first, with a file this one does not have: the
    # upgrade removes it through the earlier version's own uninstaller.
    install("an earlier version installed", older_installer(session, tree), sorted(files + ["OLD.txt"]), "0.9.0")
    install("upgraded", version=re.search(r"morvane-rom-hacker-(.+)-windows-", installer).group(1))
    link = open(shortcut, "rb").read()
    check("morvane-rom-hacker.exe".encode("utf-16-le") in link or b"morvane-rom-hacker.exe" in link,
          "the Start-menu entry starts morvane-rom-hacker.exe")

    # The installed program running: the installer (an upgrade) and the
    # uninstaller end with an error and change nothing.
    installed = "C:" + folder[len(os.path.join(session.prefix, "drive_c")):].replace("/", "\\") \
                + "\\morvane-rom-hacker.exe"
    process, window = start_program(session, installed, "installed.log")
    session.screenshot("installed-program", window)
    state = installed_state(session, folder, shortcut)
    result = session.wine([installer, "/S"], timeout=300)
    check(result.returncode != 0 and installed_state(session, folder, shortcut) == state,
          f"with the program running, the installer ends with exit code {result.returncode} "
          f"and changes nothing")
    # In place (_?=) the uninstaller is waited for and its status seen; run
    # as Settings runs it, its first copy exits 0 at once.
    windows_folder = installed.rsplit("\\", 1)[0]
    result = run_command_line(session, f'"{windows_folder}\\uninstall.exe" /S _?={windows_folder}', timeout=300)
    check(result.returncode != 0 and installed_state(session, folder, shortcut) == state,
          f"with the program running, the uninstaller ends with exit code {result.returncode} "
          f"and changes nothing")
    run_uninstaller(session, folder)
    check(installed_state(session, folder, shortcut) == state,
          "with the program running, the uninstaller run as Settings runs it changes nothing")
    # Interactively the installer says so and offers Retry; Cancel ends it.
    asking = session.start([installer], open(os.path.join(session.folder, "asking.log"), "wb"))
    box = session.window("Setup$", timeout=60)
    time.sleep(1)
    session.screenshot("installer-asks", "root")
    session.focus(box)
    session.key("Escape")
    try:
        code = asking.wait(timeout=60)
    except subprocess.TimeoutExpired:
        asking.kill()
        raise CheckFailed("the installer did not end on Cancel")
    check(code == 2 and installed_state(session, folder, shortcut) == state,
          f"with the program running, the installer asks for it to be closed, and on Cancel ends with "
          f"exit code {code} and changes nothing")
    check(process.poll() is None, "the program still runs")
    close_program(session, process, "morvane-rom-hacker.exe")

    install("installed again over the same version")

    run_uninstaller(session, folder)
    check(not os.path.exists(folder), "the program's folder is gone")
    check(not os.path.exists(shortcut), "the Start-menu entry is gone")
    check(uninstall_entry(session) is None, "the uninstall entry is gone")
    check(not os.path.exists(programs), "the folder of per-user programs, made by the installer, is gone")
    # The uninstaller's copies of itself in the temporary folder
    # (~nsuN.tmp\Un.exe), which NSIS marks for Windows to remove at the next
    # restart: the one thing allowed to stay.
    left = sorted(path for path in everything_in(home) - before
                  if not re.fullmatch(r"Temp/~nsu[0-9A-F]+\.tmp(/Un[^/]*\.exe)?", path))
    check(not left, f"nothing else is left in the user's folder ({left})")

    # A folder of per-user programs that was there before stays.
    os.makedirs(programs)
    install("installed where the folder of per-user programs was there before")
    run_uninstaller(session, folder)
    check(not os.path.exists(folder) and os.path.isdir(programs),
          "the uninstaller removes the program's folder and leaves the folder of per-user programs it did not make")

