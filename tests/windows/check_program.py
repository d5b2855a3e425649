"""program: the real morvane-rom-hacker.exe, driven by synthesized keys, with
Wine set to Windows 11 in light mode, then in dark mode: File, Save with no
image shows its message box; it opens a test cartridge through Windows' file
dialog, changes the five settings and saves; the image then holds exactly the
eight new bytes, and the mGBA core on Linux plays it with the new settings.
In dark mode the window is dark and the game's picture the same as in light
mode. Screenshots of each step, named after the mode, stay in the check's
folder."""
import os
import shutil
import subprocess
import time

from wine_session import CheckFailed, check, log, wait_for  # noqa: I001 (puts tests/support on the path)
import cartridge  # noqa: E402

TITLE = "MORVANE GB ROM SIMPLE HACKER"
IMAGE_SIZE = cartridge.SIZE


def inputs(tree, args):
    return ([os.path.join(tree, "morvane-rom-hacker.exe"), os.path.realpath(__file__), cartridge.__file__]
            + ([args.play] if args.play else []))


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


def one_pass(session, tree, play, look):
    """The real program, opened, edited and saved through the keyboard, in
    Windows 11's LOOK (light or dark); its screenshots are named after it."""
    session.set_look("win11", dark=look == "dark")
    images = os.path.join(session.folder, "images-" + look)
    shutil.rmtree(images, ignore_errors=True)
    os.makedirs(images)
    image = os.path.join(images, "pristine.gb")
    before = cartridge.make_image(image, cartridge.cells(0xAF, 0x00, 0x11, 3, 4, 5, 0x35))

    exe = os.path.join(tree, "morvane-rom-hacker.exe")
    process, window = start_program(session, exe, f"program-{look}.log")
    x, y, width, height = session.geometry(window)
    log(f"the window is {width}x{height} at {x},{y}")
    session.focus(window)
    shot = session.screenshot(f"{look}-started", window)

    # File, Save with no image open: the program's message box says why.
    session.key("alt+f")
    session.key("s")
    message = session.window("^Error$", timeout=30)
    time.sleep(1)
    session.screenshot(f"{look}-message", "root")
    session.key("Return")
    wait_for("the message box to close", lambda: not session.windows_named("^Error$"), 30)
    session.focus(window)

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
    session.screenshot(f"{look}-file-dialog", "root")
    # It opens over the window, under the pointer, with the keyboard in its
    # File name field.
    session.type(session.windows_path(image))
    session.key("Return")
    wait_for("the file dialog to close", lambda: not file_dialog(), 30)
    check(not session.windows_named("^Error$"), "the image opened with no message")
    session.focus(window)
    time.sleep(1)
    opened = session.screenshot(f"{look}-opened", window)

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
    session.screenshot(f"{look}-edited", window)

    session.key("alt+f")
    session.key("s")
    expected = bytearray(before)
    for offset, value in {0x3BA: 0xFF, 0x38: 0x3E, 0x39: 0x08, 0x3A: 0xC9,
                          0x53D5: 5, 0x53D0: 3, 0x21CF: 2, 0x696A: 0x00}.items():
        expected[offset] = value
    try:
        wait_for("the saved image", lambda: open(image, "rb").read() == bytes(expected), 30)
    except CheckFailed:
        session.screenshot(f"{look}-save-failed", "root")
        after = open(image, "rb").read()
        changed = {hex(i): after[i] for i in range(min(len(after), len(before))) if after[i] != before[i]}
        raise CheckFailed(f"Save did not write the eight cells as expected; changed: {changed}")
    time.sleep(1)
    check(not session.windows_named("^Error$"), "Save reported no error")
    session.screenshot(f"{look}-saved", window)
    session.screenshot(f"{look}-saved-screen", "root")
    close_program(session, process, "morvane-rom-hacker.exe")

    after = open(image, "rb").read()
    changed = [hex(i) for i in range(len(after)) if after[i] != before[i]]
    check(len(after) == IMAGE_SIZE and after == bytes(expected),
          f"the image kept its length and Save changed exactly the eight cells ({changed})")
    if play and look == "light":
        played = subprocess.run([play, image], capture_output=True, text=True, timeout=120)
        check(played.returncode == 0 and played.stdout.strip()
              == "finished, start level 8, lives 5, energy of the first life 3, energy of later lives 2, "
                 "lives left 5, lives lost 0",
              f"the mGBA core plays the image the Windows program saved: "
              f"{played.stdout.strip() or played.stderr.strip()}")

    return opened


def gray_mean(shot, box):
    """The mean brightness (0 to 1) of the BOX (x, y, width, height) of a
    screenshot, counted from the bottom right when negative."""
    info = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True, check=True)
    width, height = map(int, info.stdout.split())
    x, y, w, h = box
    x, y = (x + width if x < 0 else x), (y + height if y < 0 else y)
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "Gray",
                          "-format", "%[fx:mean]", "info:"], capture_output=True, text=True, check=True)
    return float(out.stdout)


def pixels(shot, box):
    info = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True, check=True)
    width, height = map(int, info.stdout.split())
    x, y, w, h = box
    x, y = (x + width if x < 0 else x), (y + height if y < 0 else y)
    return subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "rgb:-"],
                          capture_output=True, check=True).stdout


# In the window as opened: the settings' side, left of the picture, and the
# inside of the picture (256 by 160 at the window's right, 5 pixels in from
# its bottom), counted from the window's bottom edge, below the menu bar
# whatever its height.
SETTINGS_SIDE = (4, -160, 150, 150)
INSIDE_PICTURE = (-250, -150, 240, 130)


def run(session, tree, args):
    session.make_prefix()
    shots = {look: one_pass(session, tree, args.play, look) for look in ("light", "dark")}
    light, dark = (gray_mean(shots[look], SETTINGS_SIDE) for look in ("light", "dark"))
    log(f"the settings' side is {light:.2f} bright in light mode, {dark:.2f} in dark mode")
    check(light > 0.6 and dark < 0.4, "Windows 11's dark mode makes the window dark, its light mode light")
    check(pixels(shots["light"], INSIDE_PICTURE) == pixels(shots["dark"], INSIDE_PICTURE),
          "the game's picture is drawn the same in dark mode as in light mode")
