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
# FILE lists for its test class (test_program_runs.sh).
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/test_program_runs.sh"
source "$here/../desktops/common.sh"  # the private X server, bus and KWin
expected_skips=""
if [ "${1:-}" = --expected-skips ]; then
    expected_skips=$2
    shift 2
fi
fail() {
    echo "run_under_kwin: $*" >&2
    [ -f "$work/kwin.log" ] && { echo "--- KWin's log ---" >&2; tail -n 30 "$work/kwin.log" >&2; }
    exit 1
}
make_work kwin-test
start_x_server 1280x1024x24
export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=wayland-test
unset WAYLAND_SOCKET
start_session_bus
kwin=$(copy_of_kwin) || fail "could not copy kwin_wayland"
"$kwin" --x11-display "$DISPLAY" --socket "$WAYLAND_DISPLAY" --width 1024 --height 768 \
    --no-lockscreen >"$work/kwin.log" 2>&1 &
pids+=($!)
until_true 30 test -S "$work/$WAYLAND_DISPLAY" || fail "KWin did not start"

QT_QPA_PLATFORM=wayland QT_IM_MODULE=none MORVANE_TEST_FIXED_SIZE_NOT_MAXIMIZED=1 "$@" >"$work/client.out" 2>&1 &
client=$!
pids+=("$client")
watch_test_program "$client" "$work/client.out"
wait "$client"
status=$?
cat "$work/client.out"
((stuck == 0)) || fail "the program did not end within 20 seconds of its last test (stuck on its way out): killed"
[ -z "$expected_skips" ] || skips_as_expected "$expected_skips" "$work/client.out" || status=1
((status == 0)) || fail "the program failed (status $status)"
