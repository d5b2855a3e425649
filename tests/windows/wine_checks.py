#!/usr/bin/python3
"""The Windows program under Wine, each check in a private X server (Xvfb)
and a Wine prefix of its own.

  core       the core's tests (core_tests.exe)
  form1      the window's tests (form1_tests.exe) with Qt's Windows platform,
             at display scales 1 and 2
  program    the real morvane-rom-hacker.exe, driven by synthesized keys: it
             opens a test cartridge through Windows' file dialog, changes the
             five settings and saves; the image then holds exactly the eight
             new bytes, and the mGBA core on Linux plays it with the new settings
  installer  the NSIS installer and its uninstaller, silently (/S): the
             program, its Start-menu entry and its one uninstall entry are
             there and the installed program starts; while it runs, the
             installer and the uninstaller end with an error and change
             nothing; installing again over the install leaves one entry; the
             uninstaller removes all of it, and the folder of per-user
             programs only if the installer made it

usage: wine_checks.py CHECK --tree TREE --wine WINE [--play PLAY_CARTRIDGE]

TREE is the Windows tree tests/windows/build_program.sh built. Each check
keeps its Wine prefix, screenshots and logs in TREE/wine-CHECK/, and exits 77
(skipped) when nothing it tests changed since it last passed: the programs it
runs (whose bytes stand for the sources, Qt and the toolchain), this script,
and Wine (`wine --version` and the packages). MORVANE_RECHECK=1 runs it anyway.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

SKIPPED = 77
TITLE = "MORVANE GB ROM SIMPLE HACKER"
APP_ID = "net.morvane.RomSimpleHacker"
NAME = "MORVANE GB ROM Simple Hacker"
IMAGE_SIZE = 32 * 1024


class CheckFailed(Exception):
    pass


def log(message):
    print(f"[wine {time.strftime('%H:%M:%S')}] {message}", flush=True)


def check(condition, message):
    if not condition:
        raise CheckFailed(message)
    log(f"ok: {message}")


def wait_for(what, probe, timeout):
    """Polls PROBE until it returns something true; fails naming WHAT."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise CheckFailed(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.25)


class Session:
    """Xvfb, a Wine prefix, and the Wine processes started in them."""

    def __init__(self, folder, wine):
        self.folder = folder
        self.wine_program = wine
        self.prefix = os.path.join(folder, "wineprefix")
        here = os.path.dirname(os.path.realpath(wine))
        self.wineserver = next((p for p in (os.path.join(here, "wineserver64"), os.path.join(here, "wineserver"))
                                if os.access(p, os.X_OK)), shutil.which("wineserver") or "wineserver")
        self.xvfb = None
        self.env = dict(os.environ)
        for variable in ("WAYLAND_DISPLAY", "DISPLAY"):
            self.env.pop(variable, None)
        # No debug output, and no offer to install Wine's .NET or HTML engines.
        # Wine names files in the encoding of the Unix locale.
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LC_ALL="C.UTF-8")

    def __enter__(self):
        try:
            self.xvfb, self.env["DISPLAY"] = xsession.start_xvfb(os.path.join(self.folder, "xvfb.log"))
        except xsession.HelperFailed as failure:
            raise CheckFailed(str(failure)) from None
        log(f"Xvfb on display {self.env['DISPLAY']}")
        return self

    def __exit__(self, *exc):
        subprocess.run([self.wineserver, "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=10)

    def make_prefix(self, fresh=False):
        if fresh:
            shutil.rmtree(self.prefix, ignore_errors=True)
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            started = time.monotonic()
            self.wine(["wineboot", "--init"], timeout=300)
            # Wine's own Tahoma and Marlett (package fonts-wine), which Wine
            # does not load from /usr/share/wine/fonts by itself here: without
            # them captions and caption buttons are drawn in a stand-in font.
            fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
            for font in glob.glob("/usr/share/wine/fonts/*.ttf") + glob.glob("/usr/share/wine/fonts/*.ttc"):
                shutil.copy(font, fonts)
            # With no window manager Wine leaves windows without a title bar
            # unless it draws them itself: screenshots show the window whole.
            self.wine(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                      timeout=120, check_exit=True, capture_output=True)
            self.settle()
            log(f"made the Wine prefix {self.prefix} in {time.monotonic() - started:.1f} s")

    def settle(self, timeout=120):
        """Waits until every Wine process of the prefix has ended."""
        subprocess.run([self.wineserver, "-w"], env=self.env, timeout=timeout)

    def wine(self, args, timeout, check_exit=False, **kwargs):
        result = subprocess.run([self.wine_program] + args, env=self.env, timeout=timeout, **kwargs)
        if check_exit and result.returncode != 0:
            raise CheckFailed(f"wine {' '.join(args)} exited {result.returncode}")
        return result

    def start(self, args, output):
        return subprocess.Popen([self.wine_program] + args, env=self.env, stdout=output, stderr=subprocess.STDOUT)

    def windows_named(self, pattern):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=self.env,
                               capture_output=True, text=True)
        return [int(w) for w in found.stdout.split()]

    def window(self, pattern, timeout=60):
        return wait_for(f"a window named {pattern!r}", lambda: self.windows_named(pattern), timeout)[0]

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=self.env,
                             capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, window):
        """Sends the keys to WINDOW. With no window manager the X server's
        focus follows the pointer, so the pointer goes there (to the window's
        lower right corner, clear of its controls); Wine itself keeps the
        keyboard with the control that has it (setting the X focus directly
        takes it from the file dialog's text field)."""
        x, y, width, height = self.geometry(window)
        subprocess.run(["xdotool", "mousemove", str(x + width - 4), str(y + height - 4)], env=self.env, timeout=10)
        time.sleep(0.5)

    def key(self, *keys):
        for key in keys:
            subprocess.run(["xdotool", "key", "--delay", "60", key], env=self.env, check=True)
            time.sleep(0.15)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.env, check=True)

    def screenshot(self, name, window="root"):
        path = os.path.join(self.folder, f"{name}.png")
        subprocess.run(["import", "-window", str(window), path], env=self.env, check=True, timeout=30)
        log(f"screenshot {path}")
        return path

    def windows_path(self, path):
        """A Linux path as Wine's programs see it, on drive Z:."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- Skipping when nothing changed -----------------------------------------------

SKIP_RULE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support", "unchanged_since_pass.sh")


def skip_rule(*args, env=None):
    """Runs the heavy checks' rule for skipping (digest, check, record)."""
    return subprocess.run(["bash", SKIP_RULE, *args], env=env, stdout=subprocess.PIPE, text=True)


def digest(check, tree, wine, play, env):
    """What the check's result depends on. The programs carry no time stamp,
    so their bytes stand for the sources, Qt and the toolchain they are built
    from; the rest is this script, its X server starter, and what runs them."""
    files = {"core": [os.path.join(tree, "tests", "core_tests.exe")],
             "form1": [os.path.join(tree, "tests", "form1_tests.exe")],
             "program": [os.path.join(tree, "morvane-rom-hacker.exe")] + ([play] if play else []),
             # Built the same from the same sources, the installer stands for itself.
             "installer": glob.glob(os.path.join(tree, "morvane-rom-hacker-*-setup.exe"))}[check]
    result = skip_rule("digest", "--no-sources", *files, os.path.realpath(__file__), xsession.__file__,
                       "--", wine, env=env)
    if result.returncode != 0:
        raise CheckFailed(f"no digest of {files}")
    return result.stdout.strip()


# --- The checks --------------------------------------------------------------------

# The window's tests that skip themselves under Wine, each for its reason
# (given in Form1Test.cpp); any other skip fails the check.
FORM1_SKIPS = [
    "maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize(maximized)",  # Windows' own rule
    "runsUnderTheLocaleAskedFor()",  # runs only in the German run on Linux
    "runsWithTheFontsHidden()",  # runs only with fontconfig's fonts hidden, on Linux
]


def check_form1(session, tree):
    """The window's tests with Qt's Windows platform, in Wine's windows on
    Xvfb, at display scales 1 and 2."""
    session.make_prefix()
    program = os.path.join(tree, "tests", "form1_tests.exe")
    for scale in ("1", "2"):
        report = os.path.join(session.folder, f"form1_tests-scale-{scale}.txt")
        if os.path.exists(report):
            os.remove(report)
        env = dict(session.env)
        # Wine hands a program WINEQT_X as QT_X (and no QT_ variable of its own).
        if scale != "1":
            env["WINEQT_SCALE_FACTOR"] = scale
        started = time.monotonic()
        # -o twice: the whole report to a file, and to this log.
        result = subprocess.run([session.wine_program, program, "-platform", "windows",
                                 "-o", session.windows_path(report) + ",txt", "-o", "-,txt"],
                                env=env, timeout=900)
        log(f"form1_tests.exe at scale {scale} ran for {time.monotonic() - started:.1f} s, "
            f"exit code {result.returncode}")
        text = open(report, encoding="utf-8", errors="replace").read() if os.path.exists(report) else ""
        totals = [line for line in text.splitlines() if line.startswith("Totals:")]
        check(totals, f"form1_tests.exe wrote its report at scale {scale}")
        skipped = []
        for line in text.splitlines():
            if line.startswith(("FAIL!", "SKIP")):
                print(line)
            skip = re.match(r"SKIP\s*: Form1Test::(\w+\(.*?\))", line)  # SKIP   : Form1Test::test(row) reason
            if skip:
                skipped.append(skip.group(1))
        check(result.returncode == 0 and " 0 failed" in totals[0],
              f"the window's tests pass under Wine at display scale {scale}: {totals[0]}")
        check(skipped == FORM1_SKIPS, f"the window's tests skip exactly {FORM1_SKIPS} at display scale {scale}"
              + ("" if skipped == FORM1_SKIPS else f", not {skipped}"))


def make_image(path, cells):
    """A 32 KiB image of filler bytes with the given bytes at the given offsets."""
    data = bytearray(((i * 7 + 13) ^ (i >> 8)) & 0xFF for i in range(IMAGE_SIZE))
    for offset, value in cells.items():
        data[offset] = value
    with open(path, "wb") as f:
        f.write(data)
    return bytes(data)


def cells(hook_site, vector, level, lives, energy_first, energy_later, lives_decrement):
    return {0x3BA: hook_site, 0x38: vector, 0x39: level, 0x3A: 0x77,
            0x53D5: lives, 0x53D0: energy_first, 0x21CF: energy_later, 0x696A: lives_decrement}


def start_program(session, exe, log_name):
    output = open(os.path.join(session.folder, log_name), "wb")
    process = session.start([exe], output)
    window = session.window(f"^{TITLE}$", timeout=90)
    # The first start in a prefix shows a black window for a while: wait
    # until the window has its size and has been drawn.
    time.sleep(2)
    return process, window


def close_program(session, process, exe_name):
    # A close request, as the window's close button makes.
    session.wine(["taskkill", "/IM", exe_name], timeout=60, capture_output=True)
    try:
        code = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        raise CheckFailed(f"{exe_name} did not end on a close request")
    check(code == 0, f"{exe_name} ended on a close request (exit code {code})")


def check_program(session, tree, play):
    """The real program, opened, edited and saved through the keyboard."""
    session.make_prefix()
    images = os.path.join(session.folder, "images")
    shutil.rmtree(images, ignore_errors=True)
    os.makedirs(images)
    image = os.path.join(images, "pristine.gb")
    before = make_image(image, cells(0xAF, 0x00, 0x11, 3, 4, 5, 0x35))

    exe = os.path.join(tree, "morvane-rom-hacker.exe")
    process, window = start_program(session, exe, "program.log")
    x, y, width, height = session.geometry(window)
    log(f"the window is {width}x{height} at {x},{y}")
    session.focus(window)
    session.screenshot("started", window)

    # File, Open: Windows' own file dialog (Wine's), where the file's name is typed.
    session.key("alt+f")
    session.key("o")
    # Wine's file dialog has no title: it is the new window of dialog size.
    def file_dialog():
        return [w for w in session.windows_named(".*")
                if w != window and 300 < session.geometry(w)[2] < 1000 and session.geometry(w)[3] > 200]
    dialog = wait_for("the file dialog", file_dialog, 60)[0]
    log(f"the file dialog is {session.geometry(dialog)[2]}x{session.geometry(dialog)[3]}")
    time.sleep(1)
    session.screenshot("file-dialog", "root")
    # It opens over the window, under the pointer, with the keyboard in its
    # File name field.
    session.type(session.windows_path(image))
    session.key("Return")
    wait_for("the file dialog to close", lambda: not file_dialog(), 30)
    check(not session.windows_named("^Error$"), "the image opened with no message")
    session.focus(window)
    time.sleep(1)
    session.screenshot("opened", window)

    # The five settings, by the keyboard: the level list has it after Open
    # (the pristine image shows its first level); Tab moves on through the
    # three numbers (each selected whole as Tab lands on it) to the chosen
    # "No", and Left chooses "Yes".
    session.key(*["Down"] * 8)                  # Nivel 3 Bonus, level byte 8
    session.key("Tab")
    session.type("5")                          # lives in game
    session.key("Tab")
    session.type("3")                          # energy of the first life
    session.key("Tab")
    session.type("2")                          # energy of later lives
    session.key("Tab", "Left")                 # infinite lives: Yes
    time.sleep(1)
    session.screenshot("edited", window)

    session.key("alt+f")
    session.key("s")
    expected = bytearray(before)
    for offset, value in {0x3BA: 0xFF, 0x38: 0x3E, 0x39: 0x08, 0x3A: 0xC9,
                          0x53D5: 5, 0x53D0: 3, 0x21CF: 2, 0x696A: 0x00}.items():
        expected[offset] = value
    try:
        wait_for("the saved image", lambda: open(image, "rb").read() == bytes(expected), 30)
    except CheckFailed:
        session.screenshot("save-failed", "root")
        after = open(image, "rb").read()
        changed = {hex(i): after[i] for i in range(min(len(after), len(before))) if after[i] != before[i]}
        raise CheckFailed(f"Save did not write the eight cells as expected; changed: {changed}")
    time.sleep(1)
    check(not session.windows_named("^Error$"), "Save reported no error")
    session.screenshot("saved", window)
    session.screenshot("saved-screen", "root")
    close_program(session, process, "morvane-rom-hacker.exe")

    after = open(image, "rb").read()
    changed = [hex(i) for i in range(len(after)) if after[i] != before[i]]
    check(len(after) == IMAGE_SIZE and after == bytes(expected),
          f"the image kept its length and Save changed exactly the eight cells ({changed})")
    if play:
        played = subprocess.run([play, image], capture_output=True, text=True, timeout=120)
        check(played.returncode == 0 and played.stdout.strip()
              == "finished, start level 8, lives 5, energy of the first life 3, energy of later lives 2, "
                 "lives left 5, lives lost 0",
              f"the mGBA core plays the image the Windows program saved: "
              f"{played.stdout.strip() or played.stderr.strip()}")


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


def check_installer(session, tree):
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


def check_core(session, tree):
    """The core's tests (GoogleTest), with no window."""
    session.make_prefix()
    program = os.path.join(tree, "tests", "core_tests.exe")
    result = session.wine([program], timeout=600)
    check(result.returncode == 0, f"core_tests.exe passes under Wine (exit code {result.returncode})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["core", "form1", "program", "installer"])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--play", help="play_cartridge, which plays a saved image on the mGBA core")
    args = parser.parse_args()
    tree = os.path.abspath(args.tree)
    folder = os.path.join(tree, "wine-" + args.check)
    os.makedirs(folder, exist_ok=True)
    session = Session(folder, args.wine)

    stamp = os.path.join(folder, "passed.sha256")
    inputs = digest(args.check, tree, args.wine, args.play, session.env)
    unchanged = skip_rule("check", stamp, inputs)
    print(unchanged.stdout, end="", flush=True)
    if unchanged.returncode == SKIPPED:
        return SKIPPED

    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated (CTest's timeout?)"))
    try:
        with session:
            try:
                {"core": lambda: check_core(session, tree),
                 "form1": lambda: check_form1(session, tree),
                 "program": lambda: check_program(session, tree, args.play),
                 "installer": lambda: check_installer(session, tree)}[args.check]()
            except CheckFailed:
                # What the screen showed, and which windows were up.
                session.screenshot("failure", "root")
                names = [subprocess.run(["xdotool", "getwindowname", str(w)], env=session.env,
                                        capture_output=True, text=True).stdout.strip()
                         for w in session.windows_named(".")]
                log(f"windows on the screen: {names}")
                raise
    except CheckFailed as failure:
        print(f"FAILED: {failure}", flush=True)
        return 1
    skip_rule("record", stamp, inputs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
