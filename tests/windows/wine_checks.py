#!/usr/bin/python3
"""The Windows program under Wine, each check in a private X server (Xvfb)
and a Wine prefix of its own.

  core       the core's tests (core_tests.exe)         check_core.py
  form1      the window's tests (form1_tests.exe)      check_form1.py
  program    the real program, end to end, light and dark   check_program.py
  planted_dll  no version.dll loaded from beside the program  check_planted_dll.py
  installer  the installer and its uninstaller         check_installer.py

Each file says what its check does; wine_session.py holds what they share.

usage: wine_checks.py CHECK --tree TREE --wine WINE [--play PLAY_CARTRIDGE]

TREE is the Windows tree tests/windows/build_program.sh built; WINE is a wine
program with its wineserver in the same folder. Each check keeps its Wine
prefix, screenshots and logs in TREE/wine-CHECK/, and exits 77 (skipped) when
nothing it tests changed since it last passed: the programs it runs (whose
bytes stand for the sources, Qt and the toolchain), its scripts (this one,
wine_session.py and check_CHECK.py), and Wine (`wine --version` and the
packages). MORVANE_RECHECK=1 runs it anyway.
"""
import argparse
import os
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing left in the source tree
import check_core  # noqa: E402
import check_form1  # noqa: E402
import check_installer  # noqa: E402
import check_planted_dll  # noqa: E402
import check_program  # noqa: E402
import wine_session  # noqa: E402
from wine_session import SKIPPED, CheckFailed, Session, log, skip_rule, xsession  # noqa: E402

CHECKS = {"core": check_core, "form1": check_form1, "program": check_program,
          "planted_dll": check_planted_dll, "installer": check_installer}


def digest(module, tree, args, env):
    """What the check's result depends on. The programs carry no time stamp,
    so their bytes stand for the sources, Qt and the toolchain they are built
    from; the rest is the check's scripts, its X server starter, and what runs them."""
    files = module.inputs(tree, args)
    result = skip_rule("digest", "--no-sources", *files, os.path.realpath(__file__),
                       os.path.realpath(wine_session.__file__), xsession.__file__,
                       "--", args.wine, *getattr(module, "TOOLS", []), env=env)
    if result.returncode != 0:
        raise CheckFailed(f"no digest of {files}")
    return result.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--tree", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--play", help="play_cartridge, which plays a saved image on the mGBA core")
    args = parser.parse_args()
    tree = os.path.abspath(args.tree)
    folder = os.path.join(tree, "wine-" + args.check)
    os.makedirs(folder, exist_ok=True)
    session = Session(folder, args.wine)

    stamp = os.path.join(folder, "passed.sha256")
    inputs = digest(CHECKS[args.check], tree, args, session.env)
    unchanged = skip_rule("check", stamp, inputs)
    print(unchanged.stdout, end="", flush=True)
    if unchanged.returncode == SKIPPED:
        return SKIPPED

    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated (CTest's timeout?)"))
    try:
        with session:
            try:
                CHECKS[args.check].run(session, tree, args)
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
