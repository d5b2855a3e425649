"""plugins: the program loads no plugin from any folder. Qt was built for the
prefix /opt/qt-windows, and the program with a Qt kept in the builder's
cache; on Windows such paths land on the current drive, in folders any user
may make. A marker plugin (plugin_marker.dll, PluginMarker.cpp), which offers
the styles the program asks Qt for and leaves a file in the user's temporary
folder once loaded, is put in the plugin folders those paths, the drive's
root and the program's own folder would lead to, and the program, started
with C: as its current drive, loads none of them (its Qt, a static one,
loads no plugin from files; its qt.conf would keep it in the program's folder
otherwise). Loaded by Windows' rundll32, the marker leaves its file: a load
is seen."""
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
    # Where Qt's own prefix, the builder's Qt, the drive's root and the
    # program's own folder lead for a style plugin, on drive C:.
    builder_qt = open(os.path.join(tree, "qt-prefix.txt")).read().strip()
    places = {"marker-qt-prefix.dll": "opt/qt-windows/plugins/styles",
              "marker-builder-qt.dll": builder_qt.lstrip("/") + "/plugins/styles",
              "marker-drive-root.dll": "plugins/styles",
              "marker-drive-root-styles.dll": "styles",
              "marker-beside.dll": "app/plugins/styles",
              "marker-beside-styles.dll": "app/styles"}
    for name, folder in places.items():
        os.makedirs(os.path.join(drive_c, folder), exist_ok=True)
        shutil.copy(marker, os.path.join(drive_c, folder, name))
        log(f"{name} in C:\\{folder.replace('/', chr(92))}")
    shutil.copy(os.path.join(tree, EXE), os.path.join(drive_c, "app"))

    loaded = run_once(session, tree, "started-from-c")
    check(loaded == [], f"the program loads none of the markers (loaded: {loaded})")

    # The marker does show a load: Windows' rundll32 loads it.
    session.wine(["rundll32", "C:\\app\\plugins\\styles\\marker-beside.dll,Marker"], timeout=120,
                 capture_output=True)
    session.settle()
    check(loaded_markers(session) == ["marker-beside.dll"], "a marker that is loaded leaves its file "
          f"({loaded_markers(session)})")
