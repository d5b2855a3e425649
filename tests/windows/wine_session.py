"""What every check under Wine runs in: a private X server (Xvfb), a Wine
prefix of its own, the Wine processes started there and the keys sent to their
windows (xdotool), and the heavy checks' rule for skipping a check when
nothing it tests changed since it last passed."""
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

SKIPPED = 77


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
            # Wine's own Tahoma and Marlett (the root's package fonts-wine), which
            # Wine does not load from /usr/share/wine/fonts by itself: without
            # them captions and caption buttons are drawn in a stand-in font.
            fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
            wine_fonts = os.path.join(WINDOWS_ROOT, "usr", "share", "wine", "fonts")
            for font in glob.glob(os.path.join(wine_fonts, "*.ttf")) + glob.glob(os.path.join(wine_fonts, "*.ttc")):
                shutil.copy(font, fonts)
            # With no window manager Wine leaves windows without a title bar
            # unless it draws them itself: screenshots show the window whole.
            self.wine(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                      timeout=120, check_exit=True, capture_output=True)
            self.settle()
            log(f"made the Wine prefix {self.prefix} in {time.monotonic() - started:.1f} s")

    def set_look(self, version, dark):
        """Windows' version as Wine reports it (win10, win11), and whether
        programs are asked for dark mode, as Windows' Settings sets it."""
        self.wine(["winecfg", "/v", version], timeout=120, check_exit=True, capture_output=True)
        self.wine(["reg", "add", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize",
                   "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0" if dark else "1", "/f"],
                  timeout=120, check_exit=True, capture_output=True)
        self.settle()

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


ROOT_SCRIPT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "scripts", "debian-root.sh")
# The Debian 13 root that Wine and the Windows tools come from.
WINDOWS_ROOT = subprocess.run(["bash", ROOT_SCRIPT, "trixie", "where"], capture_output=True, text=True).stdout.strip()


def in_root(command, *folders):
    """COMMAND as the Debian 13 root runs it, with FOLDERS bound in."""
    binds = [arg for folder in folders for arg in ("--bind", folder)]
    return ["bash", ROOT_SCRIPT, "trixie", "run", *binds, "--", *command]


def skip_rule(*args, env=None):
    """Runs the heavy checks' rule for skipping (digest, check, record)."""
    return subprocess.run(["bash", SKIP_RULE, *args], env=env, stdout=subprocess.PIPE, text=True)

