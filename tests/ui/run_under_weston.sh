#!/bin/sh
# Runs a test program as a client of a headless Weston of its own, with
# QT_QPA_PLATFORM=wayland and no OpenGL, and stops Weston afterwards. Weston's
# log is shown when the program fails.
#
# A program that printed QtTest's last line and has not ended 20 seconds
# later is stuck on its way out (Qt's Wayland teardown, which the test
# programs skip as the program does, app/QtTeardown.cpp): it is killed, its
# threads' stacks shown, and the run fails.
#
# With --expected-skips FILE, the tests the program skipped must be exactly
# those FILE lists for its test class (lines Class::test(row)).
#
#   run_under_weston.sh [--expected-skips FILE] PROGRAM [ARGUMENT]...
. "$(dirname "$0")/test_program_runs.sh"
set -u
client="" weston="" runtime="" expected_skips=""
if [ "${1:-}" = --expected-skips ]; then
    expected_skips=$2
    shift 2
fi

# The client draws into shared memory, which Weston's pixman renderer takes,
# and loads no OpenGL. Qt 6.4 would otherwise load its wayland-egl buffer
# integration at the first window, and with it Mesa's software driver, which
# keeps 128 bytes it never frees when it reads the L3 cache layout of an AMD
# Zen processor (on hosts that report it) and is unloaded when the window
# closes, before LeakSanitizer looks: a leak without names to suppress.
run() {
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/weston-test.XXXXXX") || exit 1
    chmod 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --socket=wayland-test \
        --width=1024 --height=768 --idle-time=0 --log="$runtime/weston.log" &
    weston=$!
    tries=0
    until [ -S "$runtime/wayland-test" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ] || ! kill -0 "$weston" 2>/dev/null; then
            echo "Weston did not start:" >&2
            cat "$runtime/weston.log" >&2
            stop
            exit 1
        fi
        sleep 0.05
    done

    XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland \
        QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none MORVANE_TEST_NO_SEAT=1 "$@" >"$runtime/client.out" 2>&1 &
    client=$!
    watch_test_program "$client" "$runtime/client.out"
    wait "$client"
    status=$?
    cat "$runtime/client.out"
    [ -z "$expected_skips" ] || skips_as_expected "$expected_skips" "$runtime/client.out" || status=1
    if [ "$status" -ne 0 ] && [ "$stuck" -eq 0 ]; then
        echo "--- Weston's log ---" >&2
        cat "$runtime/weston.log" >&2
    fi
    stop
}

# Weston gets five seconds to end, then is killed: a compositor stuck on its
# way out must not hold up the run.
stop() {
    kill "$weston" 2>/dev/null
    tries=0
    while kill -0 "$weston" 2>/dev/null && [ "$tries" -lt 50 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    if kill -0 "$weston" 2>/dev/null; then
        echo "Weston did not end within five seconds of SIGTERM: killed" >&2
        kill -9 "$weston" 2>/dev/null
    fi
    wait "$weston" 2>/dev/null
    rm -rf "$runtime"
}
# Interrupted (CTest's time limit), the client and Weston end with the script.
trap 'kill -9 $client $weston 2>/dev/null; [ -z "$runtime" ] || rm -rf "$runtime"; exit 1' INT TERM

run "$@"
if [ "$stuck" -eq 1 ]; then
    echo "The program did not end within 20 seconds of its last test (stuck on its way out): killed, failed" >&2
    exit 1
fi
exit "$status"
