"""plugins: the program looks for Qt's plugins in its own folder only. Qt was
built for the prefix /opt/qt-windows, and the program with a Qt kept in the
builder's cache; on Windows such paths land on the current drive, in folders
any user may make. A marker plugin (plugin_marker.dll, PluginMarker.cpp),
which offers the styles the program asks Qt for and leaves a file in the
user's temporary folder once loaded, is put in the plugin folders those paths
and the drive's root would lead to, and the program, started with C: as its
current drive, never loads it. Put in the program's own folder, where Qt's
plugins may be, the marker is loaded: it does show a load."""
import glob
import os
import shutil
import time

from check_program import TITLE, close_program
from wine_session import check, log

EXE = "morvane-rom-hacker.exe"


def inputs(tree, args):
    return [os.path.join(tree, EXE), os.path.join(tree, "tests", "plugin_marker.dll"),
            os.path.join(tree, "qt-prefix.txt"), os.path.realpath(__file__)]


def loaded_markers(session):
    found = glob.glob(os.path.join(session.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp",
                                   "loaded-*.txt"))
    return sorted(os.path.basename(path)[len("loaded-"):-len(".txt")] for path in found)


def run_once(session, tree, name):
    """Starts the program from C:\\app with C:\\ as its current folder, waits
    for its window, and closes it; returns the markers loaded meanwhile."""
    for path in glob.glob(os.path.join(session.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp",
                                       "loaded-*.txt")):
        os.remove(path)
    output = open(os.path.join(session.folder, name + ".log"), "wb")
    process = session.start(["start", "/d", "C:\\", "/wait", "C:\\app\\" + EXE], output)
    window = session.window(f"^{TITLE}$", timeout=90)
    time.sleep(2)
    session.screenshot(name, window)
    close_program(session, process, EXE)
    time.sleep(1)
    return loaded_markers(session)


def run(session, tree, args):
    session.make_prefix(fresh=True)
    drive_c = os.path.join(session.prefix, "drive_c")
    marker = os.path.join(tree, "tests", "plugin_marker.dll")
    # Where Qt's own prefix, the builder's Qt and the drive's root lead for a
    # style plugin, on drive C:.
    builder_qt = open(os.path.join(tree, "qt-prefix.txt")).read().strip()
    places = {"marker-qt-prefix.dll": "opt/qt-windows/plugins/styles",
              "marker-builder-qt.dll": builder_qt.lstrip("/") + "/plugins/styles",
              "marker-drive-root.dll": "plugins/styles",
              "marker-drive-root-styles.dll": "styles"}
    for name, folder in places.items():
        os.makedirs(os.path.join(drive_c, folder), exist_ok=True)
        shutil.copy(marker, os.path.join(drive_c, folder, name))
        log(f"{name} in C:\\{folder.replace('/', chr(92))}")
    app = os.path.join(drive_c, "app")
    os.makedirs(app, exist_ok=True)
    shutil.copy(os.path.join(tree, EXE), app)

    loaded = run_once(session, tree, "started-from-c")
    check(loaded == [], f"the program loads none of the markers outside its folder (loaded: {loaded})")

    beside = os.path.join(app, "plugins", "styles")
    os.makedirs(beside)
    shutil.copy(marker, os.path.join(beside, "marker-beside.dll"))
    loaded = run_once(session, tree, "marker-beside")
    check(loaded == ["marker-beside.dll"],
          f"the marker in the program's own plugins folder is loaded, and only it ({loaded})")
