#!/usr/bin/python3
"""End-to-end test of the real program, driven as a person drives it.

It starts its own X server (Xvfb), a private D-Bus session and the
accessibility bus, then starts the built program and uses it only through
synthesized keys and clicks (xdotool). What the window shows is read from
outside through the accessibility tree, as a screen reader reads it; what
Save did is read from the image file. A screenshot of each step is kept.

usage: /usr/bin/python3 e2e_test.py --app PATH --out DIR [--timeout SECONDS] [--play PATH]
                                   [--stamp FILE --built PROGRAM...]

With --stamp it exits 77 (skipped) when the programs it starts (their bytes
as built, each given with --built), the harness and its tools, and the
installed packages are those of the pass recorded in FILE.
MORVANE_RECHECK=1 runs it anyway.
"""
import argparse
import os
import signal
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support")]
from cartridge import SIZE as IMAGE_SIZE, cells, make_image  # noqa: E402
from harness import Deadline, E2EError, Session, add_skip_options, record_pass, skip_if_passed  # noqa: E402

TITLE = "MORVANE GB ROM SIMPLE HACKER"
# How long a closed window's program may take to end.
CLOSE_SECONDS = 5
PLAY_CARTRIDGE = None  # tests/emulator/play_cartridge: plays an image's eight cells on the mGBA core


def log(msg):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {msg}", flush=True)


def check(cond, msg):
    if not cond:
        raise E2EError(msg)
    log(f"ok: {msg}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--out", required=True, help="folder for screenshots and logs")
    ap.add_argument("--timeout", type=float, default=180, help="overall deadline in seconds")
    ap.add_argument("--play", help="play_cartridge program, to play the saved image on the emulator")
    add_skip_options(ap)
    args = ap.parse_args()
    inputs = skip_if_passed(args)
    global PLAY_CARTRIDGE
    PLAY_CARTRIDGE = args.play
    app_path = os.path.abspath(args.app)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    for f in os.listdir(out):
        if f.endswith((".png", ".log", ".txt")):
            os.remove(os.path.join(out, f))
    if not os.access(app_path, os.X_OK):
        print(f"E2E FAIL: program not found or not executable: {app_path}", file=sys.stderr)
        return 1

    deadline = Deadline(args.timeout)
    sess = Session(out, deadline, log)

    # Even a hung D-Bus call cannot outlive the deadline.
    def on_alarm(signum, frame):
        raise E2EError(f"overall deadline of {args.timeout}s exceeded")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(int(args.timeout) + 5)

    # CTest's timeout or Ctrl+C: still tear everything down.
    def on_term(signum, frame):
        raise E2EError(f"interrupted by signal {signum}")
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)

    failed = None
    try:
        sess.start()
        Scenario(sess, app_path, out, deadline).run()
    except E2EError as e:
        failed = str(e)
    except Exception as e:  # noqa: BLE001
        failed = f"{type(e).__name__}: {e}\n{traceback.format_exc()}"
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        if failed:
            signal.alarm(20)  # diagnostics talk to a possibly hung program
            try:
                sess.screenshot("failure")
                dump_tree(sess, out)
            except Exception:  # noqa: BLE001
                pass
            signal.alarm(0)
        try:
            sess.stop()
        except Exception as e:  # noqa: BLE001
            failed = (failed + "; " if failed else "") + f"teardown: {e}"
    if failed:
        print(f"E2E FAIL: {failed}", file=sys.stderr)
        print(f"(screenshots and logs in {out})", file=sys.stderr)
        return 1
    record_pass(args, inputs)
    print(f"E2E PASS (screenshots in {out})")
    return 0


def dump_tree(sess, out):
    proc = getattr(sess, "app_proc", None)
    if proc is None or proc.poll() is not None:
        return
    import a11y
    app = a11y.find_app(proc.pid)
    if app is not None:
        with open(os.path.join(out, "a11y-tree-at-failure.txt"), "w") as f:
            f.write("\n".join(a11y.dump(app)) + "\n")


class Scenario:
    def __init__(self, sess, app_path, out, deadline):
        import pyatspi
        import a11y
        self.R = pyatspi
        self.a11y = a11y
        self.sess = sess
        self.app_path = app_path
        self.out = out
        self.deadline = deadline
        self.images = os.path.join(sess.tmp, "images")
        os.makedirs(self.images)

    # ------------------------------------------------------------ helpers
    def wait_for(self, fn, what, timeout=15, actual=None):
        return self.a11y.wait_for(fn, what, self.deadline, timeout, actual=actual)

    def state(self, acc, st):
        return self.a11y.has_state(self.a11y.fresh(acc), st)

    def text(self, acc):
        return self.a11y.text_of(self.a11y.fresh(acc))

    def key(self, *keys):
        self.sess.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.sess.xdotool("type", "--delay", "10", "--clearmodifiers", "--", text)

    def click(self, acc):
        x, y = self.a11y.center(acc)
        self.sess.xdotool("mousemove", "--sync", x, y, "click", "1")

    def launch(self):
        """Starts the program and finds its window and controls in the accessibility tree."""
        R, a11y = self.R, self.a11y
        proc = self.sess.start_app([self.app_path], name=f"program-{len(self.sess.procs)}")
        self.sess.app_proc = proc
        self.proc = proc
        a11y.ALIVE_CHECK = lambda: self.sess.check_alive(proc)

        self.wid = self.sess.wait_window(f"^{TITLE}$", pid=proc.pid)
        # With no window manager nobody gives the new window the keyboard focus.
        self.sess.xdotool("windowfocus", "--sync", self.wid)
        self.app = self.wait_for(lambda: a11y.find_app(proc.pid), "the program in the accessibility tree", 30)
        self.frame = self.wait_for(lambda: a11y.toplevel(self.app, R.ROLE_FRAME, TITLE), "the main window")
        self.wait_for(lambda: self.state(self.frame, R.STATE_ACTIVE), "the main window to be active")

        # Text boxes are named by their labels, as a screen reader announces them.
        self.lives = a11y.find_one(self.frame, R.ROLE_TEXT, "Lives in game")
        self.energy_first = a11y.find_one(self.frame, R.ROLE_TEXT, "Energy first live")
        self.energy_later = a11y.find_one(self.frame, R.ROLE_TEXT, "Energy subsequent lives")
        self.combo = a11y.find_labelled(self.frame, R.ROLE_COMBO_BOX, "Level")
        self.combo_list = a11y.find_one(self.combo, R.ROLE_LIST)
        self.combo_text = a11y.find_one(self.combo, R.ROLE_TEXT)
        frame1 = a11y.find_one(self.frame, R.ROLE_PANEL, "Infinite lives")
        self.yes = a11y.find_one(frame1, R.ROLE_RADIO_BUTTON, "Yes")
        self.no = a11y.find_one(frame1, R.ROLE_RADIO_BUTTON, "No")
        self.file_menu = a11y.find_one(self.frame, R.ROLE_MENU_ITEM, "File")
        # What a screen reader says for the level box and the File menu.
        check(self.combo.name == "Level", f"the level box is named Level ({self.combo.name!r})")
        popup = a11y.find_one(self.file_menu, R.ROLE_POPUP_MENU)
        check(popup.name == "File", f"the File menu's popup is named File ({popup.name!r})")

    def shown(self):
        """What the window shows: the three texts, the level text and the chosen radio button."""
        R = self.R
        chosen = [name for name, acc in (("Yes", self.yes), ("No", self.no)) if self.state(acc, R.STATE_CHECKED)]
        return ([self.text(self.lives), self.text(self.energy_first), self.text(self.energy_later)],
                self.text(self.combo_text), chosen)

    def expect_shown(self, texts, level, chosen, what):
        expected = (texts, level, chosen)
        self.wait_for(lambda: self.shown() == expected, f"{what}: the window to show {expected}",
                      actual=self.shown)
        log(f"ok: {what}: the window shows {expected}")

    def menu(self, key, item):
        """Alt+F, then the item's access key, once the menu is showing."""
        R, a11y = self.R, self.a11y
        self.key("alt+f")
        popup = a11y.find_one(self.file_menu, R.ROLE_POPUP_MENU)
        self.wait_for(lambda: self.state(popup, R.STATE_SHOWING), "the File menu to open")
        a11y.find_one(popup, R.ROLE_MENU_ITEM, item)
        self.sess.screenshot(f"menu-{item.lower()}")
        self.key(key)
        return popup

    def refocus(self):
        # With no window manager the focus falls to the root window when a dialog closes.
        self.sess.xdotool("windowfocus", "--sync", self.wid)
        self.wait_for(lambda: self.state(self.frame, self.R.STATE_ACTIVE), "the main window to be active again")

    def message_box(self, expected_text, label):
        R, a11y = self.R, self.a11y
        box = self.wait_for(lambda: a11y.toplevel(self.app, R.ROLE_ALERT, "Error"), "a message box titled Error")
        self.wait_for(lambda: self.state(box, R.STATE_ACTIVE), "the message box to be active")
        texts = [lab.name for lab in a11y.find_all(box, R.ROLE_LABEL) if lab.name]
        self.sess.screenshot(label)
        check(any(expected_text in t for t in texts), f"the message box says {expected_text!r} (it says {texts})")
        buttons = [b.name for b in a11y.find_all(box, R.ROLE_PUSH_BUTTON)]
        check(buttons == ["OK"], f"the message box has one OK button ({buttons})")
        self.key("Return")
        self.wait_for(lambda: a11y.toplevel(self.app, R.ROLE_ALERT, "Error") is None, "the message box to close")
        self.refocus()
        return texts

    def file_dialog(self):
        R, a11y = self.R, self.a11y
        self.menu("o", "Open")
        dialog = self.wait_for(lambda: a11y.toplevel(self.app, R.ROLE_DIALOG, "Open"), "the Open dialog")
        name_field = a11y.find_one(dialog, R.ROLE_TEXT, "File name:")
        self.wait_for(lambda: self.state(name_field, R.STATE_FOCUSED), "the file name field to have the focus")
        return dialog, name_field

    def open(self, path, message=None, label="open"):
        R, a11y = self.R, self.a11y
        _, name_field = self.file_dialog()
        self.type(path)
        self.wait_for(lambda: self.text(name_field) == path, f"the file name field to read {path}",
                      actual=lambda: self.text(name_field))
        self.sess.screenshot(f"{label}-dialog")
        self.key("Return")
        self.wait_for(lambda: a11y.toplevel(self.app, R.ROLE_DIALOG, "Open") is None, "the Open dialog to close")
        if message:
            self.message_box(message, f"{label}-message")
        else:
            self.refocus()

    def focused(self):
        """The name and role of the control of the window that has the keyboard, if any."""
        R, a11y = self.R, self.a11y
        for acc in a11y.walk(a11y.fresh(self.frame)):
            if a11y.has_state(acc, R.STATE_FOCUSED):
                return f"{acc.getRoleName()} {acc.name!r}"
        return "nothing"

    def digit_lands_in(self, field, what):
        """The next keystroke lands in field: it has the keyboard, a typed digit
        appears in it, and BackSpace takes it away again."""
        self.wait_for(lambda: self.state(field, self.R.STATE_FOCUSED), f"{what}: {field.name} to have the keyboard",
                      actual=self.focused)
        before = self.text(field)
        self.type("7")
        self.wait_for(lambda: sorted(self.text(field)) == sorted(before + "7"),
                      f"{what}: a typed 7 to land in {field.name} ({before!r} before)",
                      actual=lambda: self.text(field))
        self.key("BackSpace")
        self.wait_for(lambda: self.text(field) == before, f"{what}: BackSpace to take the 7 away",
                      actual=lambda: self.text(field))
        log(f"ok: {what}: the keyboard is in {field.name}")

    def escape_from_menu(self):
        R, a11y = self.R, self.a11y
        self.key("alt+f")
        popup = a11y.find_one(self.file_menu, R.ROLE_POPUP_MENU)
        self.wait_for(lambda: self.state(popup, R.STATE_SHOWING), "the File menu to open")
        self.key("Escape")
        self.wait_for(lambda: not self.state(popup, R.STATE_SHOWING), "Escape to close the File menu")

    def replace_text(self, acc, text):
        if not self.state(acc, self.R.STATE_FOCUSED):  # xdotool's mousemove --sync hangs if the pointer is there
            self.click(acc)
        self.wait_for(lambda: self.state(acc, self.R.STATE_FOCUSED), f"{acc.name} to have the focus")
        self.key("ctrl+a")
        self.type(text)
        self.wait_for(lambda: self.text(acc) == text, f"{acc.name} to read {text!r}", actual=lambda: self.text(acc))

    # ----------------------------------------------------------- scenario
    def run(self):
        R = self.R
        pristine = os.path.join(self.images, "pristine.gb")
        incorrect = os.path.join(self.images, "incorrect.gb")
        pristine_bytes = make_image(pristine, cells(0xAF, 0x00, 0x11, 3, 4, 5, 0x35))
        incorrect_bytes = make_image(incorrect, cells(0xAF, 0x01, 0x02, 9, 8, 7, 0x00))

        self.launch()
        check(self.combo_list.childCount == 17, "the level list holds 17 levels")
        self.expect_shown(["", "", ""], "Level", [], "at start")
        self.sess.screenshot("start")

        # The keyboard stays in the field the user chose, through the menu,
        # dialogs and messages: a typed digit lands there each time.
        self.click(self.lives)
        self.digit_lands_in(self.lives, "at start")
        self.escape_from_menu()
        self.digit_lands_in(self.lives, "after Escape closed the menu")

        # Save with no image open: told so, nothing written anywhere.
        self.menu("s", "Save")
        self.message_box("Nothing was written: no image is open.", "save-without-image")
        check(open(pristine, "rb").read() == pristine_bytes, "Save with no image open wrote nothing")
        self.digit_lands_in(self.lives, "after the message")

        # Cancel the Open dialog: the window shows the empty record.
        self.file_dialog()
        self.sess.screenshot("cancel-dialog")
        self.key("Escape")
        self.wait_for(lambda: self.a11y.toplevel(self.app, R.ROLE_DIALOG, "Open") is None, "the Open dialog to close")
        self.refocus()
        self.expect_shown(["0", "0", "0"], "Level", ["Yes"], "after Cancel")
        self.sess.screenshot("cancelled")
        self.digit_lands_in(self.lives, "after Cancel")

        # A wrong image: "Rom Incorrecto", then its values are shown anyway.
        self.open(incorrect, message="Rom Incorrecto", label="incorrect")
        self.expect_shown(["9", "8", "7"], "Level", ["Yes"], "after the incorrect image")
        check(open(incorrect, "rb").read() == incorrect_bytes, "opening changed nothing")
        self.digit_lands_in(self.lives, "after Rom Incorrecto")

        # A pristine image: first level, its values.
        self.open(pristine, label="pristine")
        self.expect_shown(["3", "4", "5"], "Nivel 1 Part 1", ["No"], "after the pristine image")
        self.sess.screenshot("pristine-opened")
        self.digit_lands_in(self.lives, "after Open")

        # Editing inside a number: the cursor stays where the keys put it, and undo works.
        self.replace_text(self.lives, "12")
        self.key("Home", "Right", "BackSpace")
        self.type("3")
        self.wait_for(lambda: self.text(self.lives) == "32", "Lives in game to read 32 after editing between 1 and 2",
                      actual=lambda: self.text(self.lives))
        self.sess.screenshot("edited-in-the-middle")
        self.key("ctrl+z", "ctrl+z")
        self.wait_for(lambda: self.text(self.lives) == "12", "Ctrl+Z twice to bring back 12",
                      actual=lambda: self.text(self.lives))

        # Set all five settings with the mouse and the keyboard.
        self.replace_text(self.lives, "5")
        self.replace_text(self.energy_first, "3")
        self.replace_text(self.energy_later, "2")
        self.click(self.combo_text)
        self.wait_for(lambda: self.state(self.combo, R.STATE_FOCUSED), "the level list to have the focus")
        self.key(*["Down"] * 8)
        self.wait_for(lambda: self.text(self.combo_text) == "Nivel 3 Bonus", "the level to read Nivel 3 Bonus",
                      actual=lambda: self.text(self.combo_text))
        self.click(self.yes)
        self.expect_shown(["5", "3", "2"], "Nivel 3 Bonus", ["Yes"], "after editing")
        self.sess.screenshot("edited")
        name = self.a11y.fresh(self.combo).name
        check(name == "Level", f"the level box is still named Level with a level picked ({name!r})")

        # Save, and kill the program the moment it answers again: the bytes must be in the file.
        popup = self.menu("s", "Save")
        self.wait_for(lambda: not self.state(popup, R.STATE_SHOWING), "the program to finish saving")
        check(self.a11y.toplevel(self.app, R.ROLE_ALERT, "Error") is None, "Save reported no error")
        self.sess.screenshot("saved")
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=10)
        log("killed the program with SIGKILL right after Save")

        after = open(pristine, "rb").read()
        expected = bytearray(pristine_bytes)
        for offset, value in {0x3BA: 0xFF, 0x38: 0x3E, 0x39: 0x08, 0x3A: 0xC9,
                              0x53D5: 5, 0x53D0: 3, 0x21CF: 2, 0x696A: 0x00}.items():
            expected[offset] = value
        changed = [hex(i) for i in range(len(after)) if i < len(pristine_bytes) and after[i] != pristine_bytes[i]]
        check(len(after) == IMAGE_SIZE, "the image kept its length")
        check(after == bytes(expected), f"Save changed exactly the eight cells ({changed})")
        if PLAY_CARTRIDGE:
            played = subprocess.run([PLAY_CARTRIDGE, pristine], capture_output=True, text=True, timeout=60)
            check(played.returncode == 0 and played.stdout.strip()
                  == "finished, start level 8, lives 5, energy of the first life 3, energy of later lives 2, "
                     "lives left 5, lives lost 0",
                  f"the saved cells play on the mGBA core: {played.stdout.strip() or played.stderr.strip()}")

        # Started again, the program shows what was saved.
        self.launch()
        self.open(pristine, label="reopen")
        self.expect_shown(["5", "3", "2"], "Nivel 3 Bonus", ["Yes"], "the saved image opened again")
        self.sess.screenshot("reopened")
        self.click(self.lives)
        self.menu("s", "Save")
        self.digit_lands_in(self.lives, "after Save")
        check(self.proc.poll() is None, "the program is still running")

        # Closed as a user closes it, the program ends at once, with status 0.
        self.sess.close_window(self.wid)
        try:
            status = self.proc.wait(timeout=CLOSE_SECONDS)
        except subprocess.TimeoutExpired:
            raise E2EError(f"the program was still running {CLOSE_SECONDS} s after its window was closed")
        check(status == 0, f"the program ended with status 0 once its window was closed (status {status})")
        log(f"ok: the window closed, the program ended with status 0")


if __name__ == "__main__":
    sys.exit(main())
