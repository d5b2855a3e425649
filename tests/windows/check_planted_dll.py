"""planted_dll: a version.dll beside the program is not loaded. The .zip is
unpacked into the user's Downloads folder, where a web page can leave a DLL;
a version.dll that leaves a file in the user's temporary folder once loaded
(planted_version.dll, PlantedVersionDll.cpp) is put beside the program, and
Wine is told to prefer a native version.dll to its own, as Windows does with
a DLL in the program's folder. The program starts, its window appears, it
ends on a close request, and the version.dll is never loaded. A program left
as programs are by default (version_dll_user.exe, beside it) does load it:
the placement and Wine's setting do lead to a load."""
import glob
import os
import re
import shutil
import zipfile

from check_program import TITLE, close_program
from wine_session import check, log

EXE = "morvane-rom-hacker.exe"


def inputs(tree, args):
    return glob.glob(os.path.join(tree, "morvane-rom-hacker-*-windows-x64.zip")) + [
        os.path.join(tree, "tests", name) for name in ("planted_version.dll", "version_dll_user.exe")] + [
        os.path.realpath(__file__)]


def marks(session):
    return glob.glob(os.path.join(session.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp",
                                  "loaded-version.dll.txt"))


def clear_marks(session):
    for path in marks(session):
        os.remove(path)


def run(session, tree, args):
    session.make_prefix(fresh=True)
    downloads = os.path.join(session.prefix, "drive_c", "users", "Public", "Downloads")
    archive, = glob.glob(os.path.join(tree, "morvane-rom-hacker-*-windows-x64.zip"))
    with zipfile.ZipFile(archive) as unpacked:
        unpacked.extractall(downloads)
    folder = os.path.join(downloads, os.path.basename(archive)[:-len(".zip")])
    shutil.copy(os.path.join(tree, "tests", "planted_version.dll"), os.path.join(folder, "version.dll"))
    shutil.copy(os.path.join(tree, "tests", "version_dll_user.exe"), folder)
    windows_folder = "C:\\users\\Public\\Downloads\\" + os.path.basename(folder)
    log(f"{os.path.basename(archive)} unpacked into {windows_folder}, a version.dll beside the program")
    session.env["WINEDLLOVERRIDES"] += ";version=n,b"

    clear_marks(session)
    log_path = os.path.join(session.folder, "program.log")
    # Wine's loader names each DLL it loads, and from where.
    session.env["WINEDEBUG"] = "-all,+loaddll"
    process = session.start([f"{windows_folder}\\{EXE}"], open(log_path, "wb"))
    window = session.window(f"^{TITLE}$", timeout=90)
    session.focus(window)
    # Its File menu opened and closed: past the window's first paints.
    session.key("alt+f")
    session.key("Escape")
    session.screenshot("started", window)
    close_program(session, process, EXE)
    session.env["WINEDEBUG"] = "-all"
    session.settle()
    loaded = [open(path, "rb").read().decode("utf-16-le", "replace") for path in marks(session)]
    check(not loaded, f"the program started from {windows_folder} loaded no version.dll beside it (loaded: {loaded})")
    # It did load a version.dll: Windows' own, from System32.
    trace = open(log_path, encoding="utf-8", errors="replace").read()
    # (It writes each backslash twice.)
    versions = [path.replace("\\\\", "\\") for path in
                re.findall(r'Loaded L"([^"]*version\.dll)"', trace, re.IGNORECASE)]
    check([path.lower() for path in versions] == [r"c:\windows\system32\version.dll"],
          f"the version.dll it loaded is the one in System32 (loaded: {versions})")

    result = session.wine([f"{windows_folder}\\version_dll_user.exe"], timeout=120, capture_output=True)
    session.settle()
    loaded = [open(path, "rb").read().decode("utf-16-le", "replace") for path in marks(session)]
    check(result.returncode == 0 and len(loaded) == 1 and loaded[0].lower().startswith(windows_folder.lower()),
          f"a program left as programs are by default loads the version.dll beside it "
          f"(exit code {result.returncode}, loaded: {loaded})")
