"""Headless X11 + private D-Bus + AT-SPI harness for driving a Qt 6 Widgets
program with xdotool and reading its state through the accessibility tree.

Run with Debian's interpreter (/usr/bin/python3): pyatspi is a Debian package
(python3-pyatspi) and is not visible to pyenv/venv interpreters.

Everything the harness starts runs in its own session (setsid); teardown sends
SIGTERM and then SIGKILL to every process whose session id is one that the
harness created (this also catches D-Bus-activated helpers such as
at-spi2-registryd), and reaps them (the harness makes itself a child
subreaper so orphaned helpers are re-parented to it instead of to pid 1).
"""
import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
sys.path.insert(0, SUPPORT)
import unchanged  # noqa: E402
from xsession import HelperFailed, exited, read_line, start_xvfb  # noqa: E402

SYS_PATH = "/usr/bin:/bin:/usr/sbin:/sbin"


# A failure of the test, or of a helper it starts (Xvfb, the buses): one kind.
E2EError = HelperFailed


# --- Skipping when nothing changed ---------------------------------------------
# A run's result depends on the programs it starts, these scripts and the tools
# they run in a private session, with the installed packages (Qt, the fonts,
# Xvfb, the accessibility bus): when none of them changed since its last pass,
# a run with --stamp skips itself.

def add_skip_options(parser):
    parser.add_argument("--stamp", help="skip (exit 77) when nothing the run depends on changed since "
                                        "the pass recorded in this file")
    parser.add_argument("--built", action="append", default=[],
                        help="a program the run starts, as it was built (not the script that starts it "
                             "under an emulator): its bytes stand for its sources")


def skip_if_passed(args, *files):
    """Exits with unchanged.SKIPPED when the pass recorded in args.stamp was
    made with the same programs (args.built), harness and FILES; returns
    what to record once this run passes, or None without --stamp."""
    if not args.stamp:
        return None
    scripts = sorted(glob.glob(os.path.join(HERE, "*.py")) + glob.glob(os.path.join(SUPPORT, "*.py")))
    tools = ["Xvfb", "xdotool", "import", "compare", "identify", "dbus-daemon", "dbus-send",
             "/usr/libexec/at-spi-bus-launcher", sys.executable]
    # Each tool as the harness finds it.
    inputs = unchanged.digest([*args.built, *scripts, *files], tools, env=dict(os.environ, PATH=SYS_PATH))
    if unchanged.passed_with(args.stamp, inputs):
        sys.exit(unchanged.SKIPPED)
    return inputs


def record_pass(args, inputs):
    if inputs:
        unchanged.record_pass(args.stamp, inputs)


# What the session needs to the end: each of them exiting fails the test at once.
HELPERS = ("xvfb", "dbus", "atspi-launcher")


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def remaining(self):
        return self.end - time.monotonic()

    def check(self, what=""):
        if self.remaining() <= 0:
            raise E2EError("overall deadline exceeded" + (f" while {what}" if what else ""))


def _which(name):
    p = shutil.which(name, path=SYS_PATH + ":/usr/libexec")
    if not p:
        raise E2EError(f"required program '{name}' not found (install the Debian package that provides it)")
    return p


def _set_subreaper():
    PR_SET_CHILD_SUBREAPER = 36
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _proc_stat(pid):
    """(state, ppid, pgid, sid) of pid, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            data = f.read()
    except OSError:
        return None
    rest = data[data.rindex(")") + 2:].split()
    return rest[0], int(rest[1]), int(rest[2]), int(rest[3])


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class Session:
    """Owns Xvfb, a private session bus, the AT-SPI bus launcher and the app."""

    def __init__(self, out_dir, deadline, log=print):
        self.out_dir = out_dir
        self.deadline = deadline
        self.log = log
        self.procs = []          # (name, Popen) started by us, each a session leader
        self.logs = {}           # pid: its log file
        self.sids = set()
        self.tmp = tempfile.mkdtemp(prefix="e2e-")
        self.env = None
        self.shot_no = 0

    # ---------------------------------------------------------------- start
    def _spawn(self, name, argv, **kw):
        log_path = os.path.join(self.out_dir, f"{name}.log")
        with open(log_path, "wb") as logf:
            p = subprocess.Popen(argv, env=kw.pop("env", self.env), stdin=subprocess.DEVNULL,
                                 stdout=kw.pop("stdout", logf), stderr=logf,
                                 start_new_session=True, close_fds=True, **kw)
        return self._track(name, p, log_path)

    def _track(self, name, process, log_path):
        self.procs.append((name, process))
        self.logs[process.pid] = log_path
        self.sids.add(process.pid)
        self.log(f"started {name} pid {process.pid}")
        return process

    def check_alive(self, *others):
        """Fails at once, with its log, when a helper (Xvfb, the session bus,
        the accessibility bus) or one of OTHERS (the program) has exited."""
        for name, p in self.procs:
            if (name in HELPERS or p in others) and p.poll() is not None:
                raise exited(name, p, self.logs[p.pid])

    def start(self):
        _set_subreaper()
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        # Minimal, fully private environment: nothing inherited from the caller.
        self.env = {
            "PATH": SYS_PATH,
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,          # at-spi bus socket goes here; Qt wants it too
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),   # QFileDialog history, dconf
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        }
        # A sanitized program's checks at exit, as the test run sets them.
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

        # 1. Xvfb on a free display.
        log_path = os.path.join(self.out_dir, "xvfb.log")
        xvfb, self.env["DISPLAY"] = start_xvfb(log_path, timeout=min(20, self.deadline.remaining()),
                                               env=self.env, start_new_session=True)
        self._track("xvfb", xvfb, log_path)
        self.log(f"Xvfb ready on {self.env['DISPLAY']}")

        # 2. Private session bus (no --fork: we keep its pid). DISPLAY and
        #    XDG_RUNTIME_DIR are already in its environment, so services it
        #    activates (at-spi) inherit them.
        r, w = os.pipe()
        bus = self._spawn("dbus", [_which("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                                   f"--address=unix:dir={self.tmp}", f"--print-address={w}"],
                          pass_fds=(w,))
        os.close(w)
        try:
            addr = read_line(r, "dbus", bus, self.logs[bus.pid], min(20, self.deadline.remaining()))
        finally:
            os.close(r)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = addr
        self.log(f"session bus {addr}")

        # 3. AT-SPI bus launcher, started by us (it would also be D-Bus-activated
        #    on first use of org.a11y.Bus). It owns org.a11y.Bus on the session bus,
        #    starts the accessibility dbus-daemon and publishes AT_SPI_BUS on the
        #    X root window. at-spi2-registryd is activated on the a11y bus later.
        #    Accessibility is switched on through the launcher's org.a11y.Status
        #    property below, as a desktop's settings do: every at-spi2-core takes
        #    that, while its --a11y=1 option is gone from 2.62 (Debian testing),
        #    which prints its usage and aborts when given it.
        self._spawn("atspi-launcher", [_which("at-spi-bus-launcher"), "--launch-immediately"])
        a11y_addr = None
        while True:
            self.deadline.check("waiting for org.a11y.Bus")
            self.check_alive()
            owner = subprocess.run([_which("dbus-send"), "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.a11y.Bus"], env=self.env, capture_output=True, text=True, timeout=10)
            if "boolean true" in owner.stdout:
                res = subprocess.run([_which("dbus-send"), "--session", "--print-reply", "--dest=org.a11y.Bus",
                                      "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                     env=self.env, capture_output=True, text=True, timeout=10)
                if res.returncode == 0 and "string" in res.stdout:
                    a11y_addr = res.stdout.split("string", 1)[1].strip().strip('"')
                    if a11y_addr:
                        break
            time.sleep(0.05)
        self.run([_which("dbus-send"), "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                  "variant:boolean:true"])
        self.log(f"a11y bus {a11y_addr}")

        # pyatspi (libatspi) reads DISPLAY / DBUS_SESSION_BUS_ADDRESS from this
        # process' environment on first use: set them before importing it.
        os.environ.clear()
        os.environ.update(self.env)

    def start_app(self, argv, name="app", cwd=None):
        # Own working directory: QFileDialog starts in the cwd.
        return self._spawn(name, argv, cwd=cwd or self.env["HOME"])

    # ------------------------------------------------------------- helpers
    def run(self, argv, timeout=10, check=True):
        res = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and res.returncode != 0:
            raise E2EError(f"{argv[0]} failed ({res.returncode}): {res.stderr.strip()}")
        return res.stdout

    def xdotool(self, *args):
        return self.run([_which("xdotool"), *[str(a) for a in args]])

    def screenshot(self, label):
        self.shot_no += 1
        path = os.path.join(self.out_dir, f"{self.shot_no:02d}-{label}.png")
        self.run([_which("import"), "-window", "root", path], timeout=30)
        self.log(f"screenshot {path}")
        return path

    def wait_window(self, name_regex, pid=None, timeout=30):
        end = min(time.monotonic() + timeout, self.deadline.end)
        while time.monotonic() < end:
            args = [_which("xdotool"), "search", "--onlyvisible"]
            if pid:
                args += ["--pid", str(pid)]
            args += ["--name", name_regex]
            res = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=10)
            ids = res.stdout.split()
            if ids:
                return ids[0]
            self.check_alive(*(p for _, p in self.procs if p.pid == pid))
            time.sleep(0.05)
        raise E2EError(f"no visible window matching {name_regex!r} within {timeout}s")

    def close_window(self, wid):
        """What a window manager does when the user closes a window (Alt+F4,
        the title bar's button): sends it WM_DELETE_WINDOW."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            raise E2EError(f"cannot open the X display {self.env['DISPLAY']}")
        try:
            event = _XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = int(wid)
            event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.xclient.data[1] = 0  # CurrentTime
            if not x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event)):
                raise E2EError(f"could not send WM_DELETE_WINDOW to window {wid}")
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)
        self.log(f"sent WM_DELETE_WINDOW to window {wid}")

    # ------------------------------------------------------------ teardown
    def _session_members(self):
        members = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            st = _proc_stat(int(entry))
            if st and st[3] in self.sids and st[0] != "Z":
                members.append(int(entry))
        return members

    def _reap(self):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    def stop(self):
        # App first (so it does not complain about the bus going away), then the rest.
        for name, p in reversed(self.procs):
            if p.poll() is None:
                try:
                    p.terminate()
                except ProcessLookupError:
                    pass
        for sig, wait in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0)):
            for pid in self._session_members():
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            end = time.monotonic() + wait
            while time.monotonic() < end:
                self._reap()
                for _, p in self.procs:
                    p.poll()
                if not self._session_members():
                    break
                time.sleep(0.05)
        self._reap()
        left = self._session_members()
        shutil.rmtree(self.tmp, ignore_errors=True)
        if left:
            raise E2EError(f"processes still alive after teardown: {left}")
