#!/usr/bin/python3
"""Takes the README's picture of the window from the built program.

In the end-to-end test's private X server it opens a cartridge image made the
way that test makes them, through File, Open as that test does, and saves the
window alone as a PNG. With --like, it then fails if the picture's size is not
that of the given one (the committed docs/window.png): the window changed, and
the README's picture with it.

usage: /usr/bin/python3 window_screenshot.py --app PATH --png OUT [--like PNG]
                                           [--stamp FILE --built PROGRAM...]
With --stamp it skips itself as e2e_test.py does, the picture given with
--like counted among what it depends on.
    to renew the README's picture, from the source folder:
    /usr/bin/python3 tests/e2e/window_screenshot.py --app build/test/morvane-rom-hacker --png docs/window.png
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support")]
from cartridge import cells, make_image  # noqa: E402
from e2e_test import Scenario, log  # noqa: E402
from harness import Deadline, E2EError, Session, _which, add_skip_options, record_pass, skip_if_passed  # noqa: E402


def size_of(session, png):
    return session.run([_which("identify"), "-format", "%wx%h", png]).strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--png", required=True, help="where to save the picture")
    ap.add_argument("--like", help="a picture the new one must be the same size as")
    add_skip_options(ap)
    args = ap.parse_args()
    inputs = skip_if_passed(args, *([args.like] if args.like else []))
    png = os.path.abspath(args.png)
    os.makedirs(os.path.dirname(png), exist_ok=True)
    logs = tempfile.mkdtemp(prefix="window-screenshot-")
    session = Session(logs, Deadline(90), log)

    def on_term(signum, frame):  # CTest's timeout or Ctrl+C: still tear everything down
        raise E2EError(f"interrupted by signal {signum}")
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    try:
        session.start()
        scenario = Scenario(session, os.path.abspath(args.app), logs, session.deadline)
        image = os.path.join(scenario.images, "morvane.gb")
        make_image(image, cells(0xFF, 0x3E, 8, 5, 3, 2, 0x00))  # hooked at level 8, infinite lives
        scenario.launch()
        scenario.open(image)
        scenario.expect_shown(["5", "3", "2"], "Nivel 3 Bonus", ["Yes"], "the image opened")
        session.run([_which("import"), "-window", scenario.wid, png], timeout=30)
        log(f"saved {png} ({size_of(session, png)})")
        if args.like:
            new, old = size_of(session, png), size_of(session, args.like)
            if new != old:
                raise E2EError(f"the window is {new} now, the picture in {args.like} is {old}: "
                               f"renew it from {png}")
            # Other Qt versions draw the controls a little differently: only told.
            differ = subprocess.run([_which("compare"), "-metric", "AE", png, args.like, "null:"],
                                    capture_output=True, text=True, timeout=30)
            log(f"{differ.stderr.strip()} pixels differ from {args.like}")
    except E2EError as e:
        print(f"FAIL: {e} (logs in {logs})", file=sys.stderr)
        return 1
    finally:
        session.stop()
    shutil.rmtree(logs)
    record_pass(args, inputs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
