"""form1: the window's tests (form1_tests.exe) with Qt's Windows platform,
in Wine's windows on Xvfb, at display scales 1 and 2."""
import os
import re
import subprocess
import time

from wine_session import check, log


def inputs(tree, args):
    return [os.path.join(tree, "tests", "form1_tests.exe"), os.path.realpath(__file__)]


# The window's tests that skip themselves under Wine, each for its reason
# (given in Form1Test.cpp); any other skip fails the check.
FORM1_SKIPS = [
    "maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize(maximized)",  # Windows' own rule
    "runsUnderTheLocaleAskedFor()",  # runs only in the German run on Linux
    "runsWithTheFontsHidden()",  # runs only with fontconfig's fonts hidden, on Linux
]


def run(session, tree, args):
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

