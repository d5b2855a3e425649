#!/usr/bin/env bash
# Runs a window test program as a Wayland client of KDE's compositor, KWin,
# nested in a private X server, whose keyboard and pointer make KWin's seat:
# there a new window becomes active, so the tests that need one run, which
# headless Weston has to skip. Fails, with KWin's log, when the program does;
# a program that printed QtTest's last line and has not ended 20 seconds later
# is stuck on its way out: killed, its threads' stacks shown, failed.
#
#   run_under_kwin.sh [--expected-skips FILE] PROGRAM [ARGUMENT]...
# With --expected-skips, the tests the program skipped must be exactly those
# FILE lists for its test class (expected_skips.sh).
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/expected_skips.sh"
expected_skips=""
if [ "${1:-}" = --expected-skips ]; then
    expected_skips=$2
    shift 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kwin-test.XXXXXX") || exit 1
chmod 700 "$work"
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "run_under_kwin: $*" >&2
    [ -f "$work/kwin.log" ] && { echo "--- KWin's log ---" >&2; tail -n 30 "$work/kwin.log" >&2; }
    exit 1
}

read -r xvfb DISPLAY < <(python3 "$here/../support/xsession.py" "$work/xvfb.log" 1280x1024x24) ||
    fail "Xvfb did not start"
pids+=("$xvfb")
export DISPLAY XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=wayland-test
unset WAYLAND_SOCKET
dbus-daemon --session --fork --nopidfile --address="unix:path=$work/bus" --print-pid=4 4>"$work/bus.pid" ||
    fail "dbus-daemon did not start"
pids+=("$(cat "$work/bus.pid")")
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
# Debian's kwin_wayland carries a file capability (cap_sys_resource) that a
# container refuses to exec; a copy has none.
cp "$(command -v kwin_wayland)" "$work/kwin_wayland" || fail "could not copy kwin_wayland"
"$work/kwin_wayland" --x11-display "$DISPLAY" --socket "$WAYLAND_DISPLAY" --width 1024 --height 768 \
    --no-lockscreen >"$work/kwin.log" 2>&1 &
pids+=($!)
for ((tries = 0; ; tries++)); do
    [ -S "$work/$WAYLAND_DISPLAY" ] && break
    ((tries < 600)) && kill -0 "${pids[-1]}" 2>/dev/null || fail "KWin did not start"
    sleep 0.05
done

QT_QPA_PLATFORM=wayland QT_IM_MODULE=none MORVANE_TEST_FIXED_SIZE_NOT_MAXIMIZED=1 "$@" >"$work/client.out" 2>&1 &
client=$!
pids+=("$client")
stuck=0 after_last_test=0
while kill -0 "$client" 2>/dev/null; do
    if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$work/client.out"; then
        if ((++after_last_test >= 200)); then
            stuck=1
            command -v gdb >/dev/null &&
                gdb -p "$client" -batch -ex 'thread apply all bt 8' 2>/dev/null | grep -E '^(Thread|#)' >&2
            kill -9 "$client" 2>/dev/null
            break
        fi
    fi
    sleep 0.1
done
wait "$client"
status=$?
cat "$work/client.out"
((stuck == 0)) || fail "the program did not end within 20 seconds of its last test (stuck on its way out): killed"
[ -z "$expected_skips" ] || skips_as_expected "$expected_skips" "$work/client.out" || status=1
((status == 0)) || fail "the program failed (status $status)"
