"""form1: the window's tests (form1_layout_tests.exe, form1_files_tests.exe,
form1_keyboard_tests.exe, form1_drawing_tests.exe) with Qt's Windows
platform, in Wine's windows on Xvfb, in three looks of Windows: Windows 11
light and dark at display scale 1, and Windows 10 at display scale 2. Each
run tells the tests which style and colour scheme Qt must have taken
(Form1DrawingTest::followsWindowsLook)."""
import os
import re
import subprocess
import time

from wine_session import check, log

PROGRAMS = ["form1_layout_tests", "form1_files_tests", "form1_keyboard_tests", "form1_drawing_tests"]

# Each run: its name, the display scale, Windows' version as Wine reports it,
# dark mode, and the style Qt takes there (Windows 11's, or the Vista one
# before Windows 11).
RUNS = [("windows11-light", "1", "win11", False, "windows11"),
        ("windows11-dark", "1", "win11", True, "windows11"),
        ("windows10-scale-2", "2", "win10", False, "windowsvista")]

# The window's tests that skip themselves under Wine, each for its reason
# (given in the test); any other skip fails the check.
SKIPS = [
    "Form1DrawingTest::runsWithTheFontsHidden()",  # runs only with fontconfig's fonts hidden, on Linux
    "Form1FilesTest::runsUnderTheLocaleAskedFor()",  # runs only in the German run on Linux
    "Form1LayoutTest::maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize(maximized)",  # Windows' own rule
]


def inputs(tree, args):
    return [os.path.join(tree, "tests", program + ".exe") for program in PROGRAMS] + [os.path.realpath(__file__)]


def run_program(session, tree, program, run_name, env):
    """Runs PROGRAM; returns the tests it skipped and what it reported as expected of the run."""
    report = os.path.join(session.folder, f"{program}-{run_name}.txt")
    if os.path.exists(report):
        os.remove(report)
    started = time.monotonic()
    # -o twice: the whole report to a file, and to this log.
    result = subprocess.run([session.wine_program, os.path.join(tree, "tests", program + ".exe"),
                             "-platform", "windows", "-o", session.windows_path(report) + ",txt", "-o", "-,txt"],
                            env=env, timeout=900)
    log(f"{program}.exe in {run_name} ran for {time.monotonic() - started:.1f} s, exit code {result.returncode}")
    text = open(report, encoding="utf-8", errors="replace").read() if os.path.exists(report) else ""
    totals = [line for line in text.splitlines() if line.startswith("Totals:")]
    check(totals, f"{program}.exe wrote its report in {run_name}")
    skipped, expected = [], []
    for line in text.splitlines():
        if line.startswith(("FAIL!", "SKIP", "QINFO")):
            print(line)
        skip = re.match(r"SKIP\s*: (\w+::\w+\(.*?\))", line)  # SKIP   : Class::test(row) reason
        if skip:
            skipped.append(skip.group(1))
        if line.startswith("QINFO") and "as expected here" in line:
            expected.append(line)
    check(result.returncode == 0 and " 0 failed" in totals[0], f"{program}.exe passes in {run_name}: {totals[0]}")
    return skipped, expected


def run(session, tree, args):
    session.make_prefix()
    for run_name, scale, version, dark, style in RUNS:
        session.set_look(version, dark)
        env = dict(session.env)
        env.update(MORVANE_TEST_STYLE=style, MORVANE_TEST_COLOR_SCHEME="dark" if dark else "light")
        # Wine 10 set to Windows 10 takes the keyboard from the program as the
        # keyboard test opens the level list, which closes with it: the test
        # fails unless it sees that happen, and reports it, once per run.
        list_closes = version == "win10"
        if list_closes:
            env["MORVANE_TEST_SYSTEM_CLOSES_THE_LIST"] = "1"
        # Wine hands a program WINEQT_X as QT_X (and no QT_ variable of its own).
        if scale != "1":
            env["WINEQT_SCALE_FACTOR"] = scale
        skipped, expected = [], []
        for program in PROGRAMS:
            program_skipped, program_expected = run_program(session, tree, program, run_name, env)
            skipped += program_skipped
            expected += [f"{program}: {line}" for line in program_expected]
        if list_closes:
            check(len(expected) == 1, f"the system closed the level list once in {run_name}, as expected there: {expected}")
        skipped.sort()
        check(skipped == SKIPS, f"the window's tests skip exactly {SKIPS} in {run_name}"
              + ("" if skipped == SKIPS else f", not {skipped}"))
