"""A private X server (Xvfb) for the harnesses, and the waits on the helpers
they start: each fails at once, with the helper's log, when the helper dies,
instead of running into its time limit.

The shell checks start their X server here too:

    read -r xvfb_pid DISPLAY < <(python3 xsession.py LOG [SCREEN]) || fail "Xvfb did not start"

prints the pid of an Xvfb on a free display and that display, and leaves
it running for the script to end."""
import os
import select
import shutil
import subprocess
import sys
import time


class HelperFailed(Exception):
    pass


def log_tail(path, lines=20):
    """The last lines of a helper's log, to quote in a failure."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode(errors="replace").rstrip()
    except OSError:
        return f"(no log at {path})"
    return "\n".join(text.splitlines()[-lines:]) or "(its log is empty)"


def exited(name, process, log_path):
    """The failure of a helper that exited: its status and its log."""
    return HelperFailed(f"{name} (pid {process.pid}) exited with status {process.returncode}; "
                        f"its log {log_path}:\n{log_tail(log_path)}")


def read_line(fd, name, process, log_path, timeout):
    """The first line PROCESS writes to the pipe FD, within TIMEOUT seconds."""
    data = b""
    end = time.monotonic() + timeout
    while b"\n" not in data:
        if process.poll() is not None:
            raise exited(name, process, log_path)
        left = end - time.monotonic()
        if left <= 0:
            raise HelperFailed(f"{name} said nothing within {timeout:.0f} s; its log {log_path}:\n"
                               f"{log_tail(log_path)}")
        if select.select([fd], [], [], min(left, 0.25))[0]:
            chunk = os.read(fd, 4096)
            if not chunk:
                process.wait(timeout=5)
                raise exited(name, process, log_path)
            data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


def start_xvfb(log_path, timeout=20, screen="1024x768x24", **popen_args):
    """Starts Xvfb on a free display with one SCREEN and returns the process
    and its DISPLAY. POPEN_ARGS go to subprocess.Popen (env,
    start_new_session…)."""
    xvfb = shutil.which("Xvfb", path=os.environ.get("PATH", "") + ":/usr/bin")
    if not xvfb:
        raise HelperFailed("Xvfb not found (Debian package xvfb)")
    read_end, write_end = os.pipe()
    # -noreset: without it the server resets (and rebuilds its keymap)
    # whenever its last client leaves, which slows the next start and can
    # refuse its connection.
    with open(log_path, "wb") as log:
        process = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", screen,
                                    "-nolisten", "tcp", "-noreset"],
                                   pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   **popen_args)
    os.close(write_end)
    try:
        number = read_line(read_end, "Xvfb", process, log_path, timeout)
    except HelperFailed:
        process.kill()
        process.wait()
        raise
    finally:
        os.close(read_end)
    return process, f":{number}"


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(f"usage: {sys.argv[0]} LOG [SCREEN]")
    try:
        xvfb, display = start_xvfb(sys.argv[1], **({"screen": sys.argv[2]} if len(sys.argv) == 3 else {}))
    except HelperFailed as failure:
        sys.exit(str(failure))
    print(xvfb.pid, display)
